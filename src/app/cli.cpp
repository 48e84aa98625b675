/*
 * Reads argv once from left to right into a CliRequest, then checks the finished request as a
 * whole, since a mode may be named after the options that belong to it. A usage mistake goes
 * through fail(), which prints it and sets exit code 2; help and version set 0. An empty exit_code
 * tells the caller to go on and run the chosen mode. The small functions beside the parser serve
 * the headless commands: their failure line and status, their message sink and the libraries' log
 * levels.
 */
#include "app/cli.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <regex>
#include <string_view>

#include <opencv2/core/utils/logger.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include "app/version.h"

namespace kr {

std::string usage_text() {
  return "Usage:\n"
         "  kinoroll [PROJECT.json]\n"
         "      start the editor, optionally opening a project\n"
         "  kinoroll --frame PROJECT.json --time SECONDS --output FILE.png [--scale S]\n"
         "           [--waveform] [--waveform-color #rrggbb] [--verbose]\n"
         "      write the frame at that time as a PNG picture\n"
         "  kinoroll --export PROJECT.json [--output FILE.mp4] [--fps 24|30]\n"
         "           [--waveform] [--waveform-color #rrggbb] [--verbose]\n"
         "      export the project as an H.264 MP4 video without opening a window\n"
         "  kinoroll --demo FOLDER\n"
         "      write a demo project (pages, music, project file) into FOLDER and print its path\n"
         "  kinoroll --panels PICTURE [--order rtl|ltr]\n"
         "      print the panels of a comic page as JSON, in reading order (right to left by default)\n"
         "  kinoroll --help | --version\n";
}

int command_failed(const std::string& message) {
  std::cerr << "kinoroll: " << message << "\n";
  return 1;
}

namespace {

// Status 2 sets a usage mistake apart from the 1 of command_failed. The request returned is a
// fresh one, so nothing parsed before the mistake is carried along in it.
CliRequest fail(const std::string& message) {
  std::cerr << "kinoroll: " << message << "\n" << usage_text();
  CliRequest r;
  r.exit_code = 2;
  return r;
}

bool parse_double(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  // The whole text has to be used up: "1.5" passes, while "1.5s" leaves `end` at the s and fails.
  // Empty text needs its own test because `end` then already points at the terminator. The finite
  // test turns away "inf", "nan" and overflows such as "1e999".
  return !s.empty() && end && *end == '\0' && std::isfinite(out);
}

// Options and the modes they belong to; any other use is a mistake worth saying.
struct OptionUse {
  const char* option;
  // The default lets a row leave out its third flag.
  bool frame, exporting, panels = false;
};
constexpr OptionUse OPTION_USES[] = {
    {"--time", true, false},     {"--scale", true, false},    {"--fps", false, true},
    {"--verbose", true, true, true}, {"--output", true, true},    {"--waveform", true, true},
    {"--waveform-color", true, true}, {"--order", false, false, true},
};

// Walks the table, so with several misplaced options the one reported is the first in table order,
// not the first typed. Words that are not in the table, such as the mode options themselves, are
// passed over.
std::optional<std::string> misplaced_option(CliMode mode, const std::set<std::string>& seen) {
  for (const OptionUse& use : OPTION_USES) {
    if (!seen.count(use.option)) continue;
    if (mode == CliMode::Frame && !use.frame) return std::string(use.option) + " does not apply to --frame";
    if (mode == CliMode::Export && !use.exporting) return std::string(use.option) + " does not apply to --export";
    if (mode == CliMode::Panels && !use.panels) return std::string(use.option) + " does not apply to --panels";
    if ((mode == CliMode::Frame || mode == CliMode::Export) && use.panels)
      return std::string(use.option) + " goes with --panels";
    if (mode == CliMode::Editor || mode == CliMode::Demo)
      return std::string(use.option) + (use.panels ? " goes with --panels" : " goes with --frame or --export");
  }
  return std::nullopt;
}

}  // namespace

void quiet_library_logs(bool verbose) {
  if (verbose) return;
  // Both levels are process-wide and are not put back afterwards. OpenCV may still log errors;
  // FFmpeg's log is silenced altogether.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  av_log_set_level(AV_LOG_QUIET);
}

DiagnosticSink cli_diagnostics(bool verbose) {
  // The flag is captured by value, so the sink may outlive this call.
  return [verbose](Level level, const std::string& message) {
    if (verbose || level == Level::Warning) report({}, level, message);
  };
}

CliRequest parse_command_line(int argc, char** argv) {
  CliRequest req;
  std::set<std::string> seen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The short form is filed under the long name, the only one the table of uses knows.
    seen.insert(arg == "-o" ? "--output" : arg);
    // Takes the next word whatever it looks like and moves `i` past it, so the loop does not read
    // it again as an argument. Thus "--time -1" reaches the range check instead of being called an
    // unknown option.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::cout << "Kinoroll " << KINOROLL_VERSION_TEXT
                << " — turns pictures and movie clips into MP4 videos.\n\n"
                << usage_text();
      req.exit_code = 0;
      return req;
    } else if (arg == "--version") {
      std::cout << "Kinoroll " << KINOROLL_VERSION_TEXT << "\n";
      req.exit_code = 0;
      return req;
    } else if (arg == "--frame" || arg == "--export") {
      // Any mode but Editor means a mode was named earlier, so a repeated --frame is turned down
      // here too.
      if (req.mode != CliMode::Editor) return fail("--frame and --export cannot be combined");
      if (!value(v)) return fail(arg + " needs a project file");
      req.mode = arg == "--frame" ? CliMode::Frame : CliMode::Export;
      req.project_path = v;
    } else if (arg == "--demo") {
      // A plain argument before --demo has already filled project_path; one that comes after it is
      // caught in the last branch.
      if (req.mode != CliMode::Editor || req.project_path) return fail("--demo goes alone");
      if (!value(v) || v.empty()) return fail("--demo needs a folder");
      req.mode = CliMode::Demo;
      req.demo_folder = v;
    } else if (arg == "--panels") {
      if (req.mode != CliMode::Editor || req.project_path) return fail("--panels goes alone");
      if (!value(v) || v.empty()) return fail("--panels needs a picture");
      req.mode = CliMode::Panels;
      req.picture_path = v;
    } else if (arg == "--order") {
      if (!value(v) || (v != "rtl" && v != "ltr")) return fail("--order must be rtl or ltr");
      req.reading_order = v;
    } else if (arg == "--time") {
      double t = 0;
      // The order matters: `t` is compared only once parse_double has filled it with a finite
      // number.
      if (!value(v) || !parse_double(v, t) || t < 0) return fail("--time needs a number of seconds (0 or more)");
      req.time = t;
    } else if (arg == "--output" || arg == "-o") {
      if (!value(v) || v.empty()) return fail("--output needs a file name");
      req.output_path = v;
    } else if (arg == "--scale") {
      double s = 0;
      if (!value(v) || !parse_double(v, s) || !(s > 0) || s > 16) return fail("--scale needs a number above 0 (at most 16)");
      req.scale = s;
    } else if (arg == "--fps") {
      if (!value(v) || (v != "24" && v != "30")) return fail("--fps must be 24 or 30");
      // Cannot throw, as the text is one of the two accepted words.
      req.fps = std::stoi(v);
    } else if (arg == "--verbose") {
      req.verbose = true;
    } else if (arg == "--waveform") {
      req.waveform = true;
    } else if (arg == "--waveform-color") {
      // Compiled once, on first use. The match covers the whole text, so "#fff" and "#ff88001"
      // both fail.
      static const std::regex hex("#[0-9a-fA-F]{6}");
      if (!value(v) || !std::regex_match(v, hex)) return fail("--waveform-color needs a colour like #ff8800");
      req.waveform_color = v;
      // Naming a colour is enough to ask for the waveform.
      req.waveform = true;
    } else if (!arg.empty() && arg[0] == '-') {
      // A project whose name starts with a dash has to be given as "./-name.json".
      return fail("unknown option " + arg);
    } else {
      if (req.mode != CliMode::Editor || req.project_path) return fail("unexpected argument " + arg);
      req.project_path = arg;
    }
  }
  // Waits for the end of the loop because "--time 3 --frame p.json" is as good as the other order.
  if (auto misplaced = misplaced_option(req.mode, seen)) return fail(*misplaced);
  // --export has no such check for its output: run_export_command works out a path when none is
  // given.
  if (req.mode == CliMode::Frame) {
    if (!req.time) return fail("--frame needs --time SECONDS");
    if (!req.output_path) return fail("--frame needs --output FILE.png");
  }
  return req;
}

}  // namespace kr
