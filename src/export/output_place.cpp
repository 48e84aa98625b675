/*
 * Decides whether an output path can be written and words the answer for the user. check_output
 * tests the place itself and, only when that raises no objection, compares the path with the files
 * the project reads, so the first problem found is the one returned. An empty optional means no
 * problem was found. The answer describes the disk at that moment, so a later write can still
 * fail.
 */
#include "export/output_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "model/book_path.h"
#include "model/clip.h"
#include "util/atomic_file.h"

namespace fs = std::filesystem;

namespace kr {

namespace {

// Creating a file needs both write and search permission on the folder, hence W_OK with X_OK. stat
// gives ENOTDIR when a name further up is a file: for /a/notes.txt/sub with notes.txt a file, sub
// is reported as not a folder rather than missing.
std::optional<OutputProblem> folder_problem(const std::string& path, const fs::path& dir) {
  struct stat st {};
  const std::string shown = dir.string();
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno == ENOTDIR) return OutputProblem{PlaceProblem::ParentNotFolder, path, shown};
    return OutputProblem{PlaceProblem::NoFolder, path, shown};
  }
  if (!S_ISDIR(st.st_mode)) return OutputProblem{PlaceProblem::ParentNotFolder, path, shown};
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return OutputProblem{PlaceProblem::NotWritable, path, shown, std::strerror(errno)};
  return std::nullopt;
}

// weakly_canonical resolves the part of the path that exists and only normalises the rest, so an
// output not yet made can still be compared.
std::string canonical_or_empty(const std::string& p) {
  if (p.empty()) return {};
  std::error_code ec;
  const fs::path c = fs::weakly_canonical(fs::absolute(fs::path(p), ec), ec);
  return ec ? std::string() : c.string();
}

}  // namespace

std::optional<OutputProblem> output_place_problem(const std::string& path) {
  const fs::path target(resolve_output_link(path));
  struct stat st {};
  // A failed stat falls through, since the output need not exist yet; the folder check then finds
  // a missing parent.
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return OutputProblem{PlaceProblem::IsFolder, path, {}};
    if (!S_ISREG(st.st_mode)) return OutputProblem{PlaceProblem::NotRegular, path, {}};
  }
  // A bare name such as out.mp4 has no parent path, so the current folder stands in.
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  return folder_problem(path, dir);
}

std::vector<std::string> document_inputs(const Document& doc) {
  std::vector<std::string> inputs;
  for (const std::string& path : doc.settings.media_paths) inputs.push_back(media_file_path(path));
  for (const auto& track : doc.tracks.tracks())
    for (const auto& clip : track.clips)
      if (clip && has(*clip, "file_path")) inputs.push_back(text(*clip, "file_path"));
  return inputs;
}

std::optional<OutputProblem> output_clash(const std::string& path, const std::vector<std::string>& inputs) {
  const std::string out = canonical_or_empty(path);
  if (out.empty()) return std::nullopt;
  // An input that cannot be resolved gives an empty string, which never equals `out`, so it is
  // passed over.
  for (const auto& input : inputs)
    if (canonical_or_empty(input) == out) return OutputProblem{PlaceProblem::IsInput, path, input};
  return std::nullopt;
}

std::optional<OutputProblem> check_output(const std::string& path, const Document& doc,
                                          const std::optional<std::string>& project_path) {
  if (auto p = output_place_problem(path)) return p;
  std::vector<std::string> inputs = document_inputs(doc);
  if (project_path) inputs.push_back(*project_path);
  return output_clash(path, inputs);
}

std::string output_problem_text(const OutputProblem& p) {
  const std::string head = "cannot write " + p.path + ": ";
  switch (p.problem) {
    case PlaceProblem::IsFolder: return head + "it is a folder";
    case PlaceProblem::NotRegular: return head + "it is not a regular file (a device, a pipe or a socket)";
    case PlaceProblem::NoFolder: return head + "the folder " + p.detail + " does not exist";
    case PlaceProblem::ParentNotFolder: return head + p.detail + " is not a folder";
    case PlaceProblem::NotWritable: return head + "the folder " + p.detail + " cannot be written to (" + p.reason + ")";
    case PlaceProblem::IsInput: return head + "the project reads this file (" + p.detail + "); choose another name";
  }
  return head;
}

std::string output_problem_text_ja(const OutputProblem& p) {
  const std::string head = "エラー: " + p.path + " に書き出せません: ";
  switch (p.problem) {
    case PlaceProblem::IsFolder: return head + "フォルダです";
    case PlaceProblem::NotRegular: return head + "通常のファイルではありません(デバイスなど)";
    case PlaceProblem::NoFolder: return head + "フォルダ " + p.detail + " がありません";
    case PlaceProblem::ParentNotFolder: return head + p.detail + " はフォルダではありません";
    case PlaceProblem::NotWritable: return head + "フォルダ " + p.detail + " に書き込めません";
    case PlaceProblem::IsInput: return head + "プロジェクトが使っているファイルです。別の名前にしてください";
  }
  return head;
}

}  // namespace kr
