#pragma once
// Checks on where a video or a picture is to be written, made before any work starts,
// so that a bad place costs one clear line instead of a failed run or a lost file.
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"

namespace kr {

enum class PlaceProblem { IsFolder, NotRegular, NoFolder, ParentNotFolder, NotWritable, IsInput };

struct OutputProblem {
  PlaceProblem problem;
  std::string path;    // the output as given
  std::string detail;  // the folder or the input file concerned
  std::string reason;  // what the system said, when it said something
};

// What is wrong with writing `path`: a folder or a special file (device, pipe, socket)
// at that name, a folder that is missing, is a file or cannot be written to.
std::optional<OutputProblem> output_place_problem(const std::string& path);

// Every file the document reads: its media list and the files of its clips.
std::vector<std::string> document_inputs(const Document& doc);
// Writing over the project file or one of its media would destroy what the output is
// made from; compared by where the names really lead (links, "..", relative paths).
std::optional<OutputProblem> output_clash(const std::string& path, const std::vector<std::string>& inputs);

// Both checks; the place first.
std::optional<OutputProblem> check_output(const std::string& path, const Document& doc,
                                          const std::optional<std::string>& project_path);

// One line for the command line, and the same for the window's status line.
std::string output_problem_text(const OutputProblem& p);
std::string output_problem_text_ja(const OutputProblem& p);

}  // namespace kr
