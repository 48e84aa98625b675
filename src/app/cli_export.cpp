// --export: the editor's export engine without a window, with a live progress line.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/cli.h"
#include "app/ffmpeg_lookup.h"
#include "export/export_job.h"
#include "model/project_file.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace kr {

namespace {

std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void on_interrupt(int) { g_cancel.store(true); }

// ffmpeg on PATH, else a copy beside this program, found as the editor finds it.
bool locate_ffmpeg() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const bool is_win = false, is_mac = false;  // headless export runs where /proc exists
  return kr::locate_ffmpeg(ec ? std::string() : self.parent_path().string(), is_win, is_mac);
}

std::string clock_text(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// "  120/300 frames  40%  28.5 fps  0:06 left", redrawn in place.
class ProgressLine {
 public:
  void update(int written, int total) {
    const auto now = std::chrono::steady_clock::now();
    if (written < total && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double secs = std::chrono::duration<double>(now - start_).count();
    const double fps = secs > 0 ? written / secs : 0.0;
    const double left = fps > 0 ? (total - written) / fps : 0.0;
    char buf[160];
    std::snprintf(buf, sizeof buf, "\r  %d/%d frames  %3d%%  %.1f fps  %s left ", written, total,
                  total > 0 ? written * 100 / total : 0, fps, clock_text(left).c_str());
    std::cerr << buf << std::flush;
    shown_ = true;
  }
  void end() {
    if (shown_) std::cerr << "\n";
    shown_ = false;
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
  bool shown_ = false;
};

}  // namespace

int run_export_command(const CliRequest& req) {
  if (!req.project_path) {
    std::cerr << "kinoroll: --export needs a project file\n";
    return 2;
  }
  if (!locate_ffmpeg()) {
    std::cerr << "kinoroll: ffmpeg was not found on PATH or beside the program; it is needed to export\n";
    return 1;
  }

  ExportRequest er;
  try {
    er.snapshot = load_project_file(*req.project_path);
  } catch (const std::exception& e) {
    std::cerr << "kinoroll: cannot read project " << *req.project_path << ": " << e.what() << "\n";
    return 1;
  }
  const ProjectSettings& project_settings = er.snapshot.settings;
  if (!(er.snapshot.tracks.project_end() > 0)) {
    std::cerr << "kinoroll: the timeline of " << *req.project_path << " is empty; nothing to export\n";
    return 1;
  }
  er.fps = req.fps;
  er.options.show_waveform = req.waveform;
  er.options.waveform_color_hex = req.waveform_color;
  er.relocation = RelocationContext{fs::absolute(*req.project_path).string(), project_settings.media_folder_path, false};
  er.output_path = req.output_path ? *req.output_path
                                   : export_output_path(project_settings.basename, project_settings.media_folder_path,
                                                        std::chrono::system_clock::now());
  er.build_mix = true;  // no audio clips: nothing is mixed

  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  struct sigaction old_int {}, old_term {};
  sigaction(SIGINT, &sa, &old_int);
  sigaction(SIGTERM, &sa, &old_term);

  ProgressLine line;
  ExportEvents events;
  events.status = [&](const std::string& message, const std::string&) {
    line.end();
    std::cerr << message << "\n";
  };
  events.frame_written = [&](int written, int total) { line.update(written, total); };

  // Diagnostics the engine prints go to stderr here: stdout carries only the result.
  std::streambuf* const saved_out = std::cout.rdbuf(std::cerr.rdbuf());
  const ExportResult result = run_export(er, events, g_cancel);
  std::cout.rdbuf(saved_out);
  line.end();
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);

  switch (result.outcome) {
    case ExportOutcome::Success:
      std::cout << er.output_path << std::endl;
      return 0;
    case ExportOutcome::Cancelled:
      std::cerr << "kinoroll: export cancelled; " << er.output_path << " was not kept\n";
      return 130;
    case ExportOutcome::FfmpegFailed:
      std::cerr << "kinoroll: ffmpeg failed (exit status " << result.ffmpeg_exit << ") writing " << er.output_path
                << "\n";
      return 1;
    default:
      std::cerr << "kinoroll: export failed: " << result.error << "\n";
      return 1;
  }
}

}  // namespace kr
