// --export: the editor's export engine without a window, with a live progress line.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <functional>
#include <mutex>

#include "app/cli.h"
#include "app/export_words.h"
#include "app/ffmpeg_lookup.h"
#include "export/export_job.h"
#include "model/project_file.h"
#include "render/engine_context.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace kr {

namespace {

// A signal handler is handed nothing to reach an object through: what it sets has to
// live here, and signals belong to the whole process anyway.
std::atomic<bool> g_cancel{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void on_interrupt(int sig) {
  g_signal.store(sig);
  g_cancel.store(true);
}

// Ctrl+C, a kill and a closed terminal all cancel the export cleanly (ffmpeg stopped,
// nothing half-written left); the previous actions come back when the object goes.
class CancelSignals {
 public:
  CancelSignals() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &sa, &old_[i]);
  }
  ~CancelSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }
  CancelSignals(const CancelSignals&) = delete;
  CancelSignals& operator=(const CancelSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[std::size(kSignals)] {};
};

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

// "  120/300 frames  40%  28.5 fps  0:06 left", redrawn in place; messages from the
// export (and from its render thread) are written on lines of their own.
class ProgressLine {
 public:
  void update(int written, int total) {
    std::lock_guard lock(mutex_);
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
    std::lock_guard lock(mutex_);
    end_locked();
  }
  void say(const std::function<void()>& write) {
    std::lock_guard lock(mutex_);
    end_locked();
    write();
  }

 private:
  void end_locked() {
    if (shown_) std::cerr << "\n";
    shown_ = false;
  }

  std::mutex mutex_;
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
    er.snapshot = load_project_file(*req.project_path, TrackTable::standard(), false, cli_diagnostics(req.verbose));
  } catch (const std::exception& e) {
    std::cerr << "kinoroll: cannot read project " << *req.project_path << ": " << e.what() << "\n";
    return 1;
  }
  const ProjectSettings& project_settings = er.snapshot.settings;
  if (!(er.snapshot.tracks.project_end() > 0)) {
    std::cerr << "kinoroll: the timeline of " << *req.project_path << " is empty; nothing to export\n";
    return 1;
  }
  er.fps = req.fps.value_or(project_settings.fps);
  er.options.show_waveform = req.waveform || project_settings.show_waveform;
  er.options.waveform_color_hex = req.waveform_color;
  er.relocation = RelocationContext{fs::absolute(*req.project_path).string(), project_settings.media_folder_path, false,
                                    cli_diagnostics(req.verbose)};
  er.output_path = req.output_path ? *req.output_path
                                   : export_output_path(project_settings.basename, project_settings.media_folder_path,
                                                        std::chrono::system_clock::now());
  er.build_mix = true;  // no audio clips: nothing is mixed

  quiet_library_logs(req.verbose);
  ProgressLine line;
  ExportEvents events;
  events.status = [&](const ExportEvent& e) {
    // A failure is said once, in the last line, in the words of the command line.
    if (e.level == ExportLevel::Error) return;
    line.say([&] { std::cerr << export_event_text(e) << "\n"; });
  };
  events.frame_written = [&](int written, int total) { line.update(written, total); };
  er.engine = std::make_shared<EngineContext>(
      [&line, sink = cli_diagnostics(req.verbose)](Level level, const std::string& message) {
        line.say([&] { sink(level, message); });
      });

  ExportResult result;
  {
    const CancelSignals cancel_on_signals;
    result = run_export(er, events, g_cancel);
  }
  line.end();

  switch (result.outcome) {
    case ExportOutcome::Success:
      std::cout << er.output_path << std::endl;
      return 0;
    case ExportOutcome::Cancelled:
      std::cerr << "kinoroll: export cancelled; " << er.output_path << " was left as it was\n";
      return 128 + (g_signal.load() ? g_signal.load() : SIGINT);
    default:
      std::cerr << "kinoroll: export failed: " << result.error << "\n";
      return 1;
  }
}

}  // namespace kr
