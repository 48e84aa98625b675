#pragma once
// Command-line modes: the editor (optionally opening a project), --help, --version,
// and the headless --frame, --export, --demo and --panels commands.
#include <optional>
#include <string>
#include <vector>

#include "util/diagnostics.h"

namespace kr {

enum class CliMode { Editor, Frame, Export, Demo, Panels };

struct CliRequest {
  CliMode mode = CliMode::Editor;
  std::optional<int> exit_code;  // set when the program should end at once
  std::optional<std::string> project_path;
  std::optional<std::string> demo_folder;  // --demo
  std::optional<std::string> picture_path;  // --panels
  std::string reading_order = "rtl";        // --order
  std::optional<std::string> output_path;
  std::optional<double> time;       // --time
  double scale = 1.0;               // --scale
  std::optional<int> fps;           // --fps; else the project's
  bool waveform = false;            // --waveform; the project may show them anyway
  bool verbose = false;             // --verbose: the engine's diagnostics and ffmpeg's log on stderr
  std::string waveform_color = "#ffffff";  // --waveform-color
};

// Parses argv; prints help, version or usage errors itself and sets exit_code then.
CliRequest parse_command_line(int argc, char** argv);
std::string usage_text();

// Without --verbose, the libraries' own complaints about a broken file (OpenCV's and
// FFmpeg's logs) stay off the terminal: the program names such files itself, once.
void quiet_library_logs(bool verbose);

// Where the engine's messages go on the command line: its warnings to standard error;
// its account of a failure (and ffmpeg's log) only with --verbose, since the command
// says each failure itself, once, in its last line.
DiagnosticSink cli_diagnostics(bool verbose);

// "kinoroll: <message>" on standard error; the exit status of a failed command, 1.
int command_failed(const std::string& message);

int run_frame_command(const CliRequest& req);   // cli_frame.cpp
int run_export_command(const CliRequest& req);  // cli_export.cpp
int run_demo_command(const CliRequest& req);    // cli_demo.cpp
int run_panels_command(const CliRequest& req);  // cli_panels.cpp

}  // namespace kr
