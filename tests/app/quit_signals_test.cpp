// Ending the editor from outside: SIGTERM, SIGINT and SIGHUP take the road of the menu's
// "終了" (playback, export and mixdown stopped and cleaned up, status 0).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/export_commands.h"
#include "app/kinoroll_gui.h"
#include "app/quit_signals.h"
#include "audio/music_stream.h"
#include "model/project_file.h"
#include "support/kinoroll_program.h"
#include "support/qt_app.h"
#include "support/window_fixture.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace kr {
namespace {

// Polls `done` with a generous limit; this waits for slow machines, it measures nothing.
bool wait_until(const std::function<bool()>& done, bool pump_events = false) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (pump_events) QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string proc_file(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process has a handler of its own for `sig` (its "SigCgt" mask).
bool catches(pid_t pid, int sig) {
  const std::string status = proc_file(pid, "status");
  const size_t at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
  return (mask >> (sig - 1)) & 1u;
}

// Ended and not yet reaped: a zombie.
bool has_ended(pid_t pid) {
  const std::string stat = proc_file(pid, "stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) found.push_back(e.path().string());
  return found;
}

ClipPtr audio_clip(const std::string& path, double start, double end) {
  return make_clip(Json{{"id", new_uuid4()}, {"type", "audio"}, {"file_path", path}, {"start_time", start},
                        {"end_time", end}, {"volume", 100}});
}

TEST(QuitSignals, EachSignalEndsTheRunningEditorWithNothingLeftBehind) {
  const struct {
    int sig;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT (Ctrl+C)"}, {SIGHUP, "SIGHUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path tmp = dir.path() / "tmp", runtime = dir.path() / "runtime", work = dir.path() / "work",
                   state = dir.path() / "state";
    for (const auto& d : {tmp, runtime, work, state}) fs::create_directories(d);
    ::chmod(runtime.c_str(), 0700);
    TrackTable t = TrackTable::standard();
    t["Audio 1"].push_back(audio_clip(test::make_tone(dir.file("tone.wav"), 1.0), 0.0, 1.0));
    const std::string project =
        test::write_file(dir.file("p.json"), dump_project_text(build_project_json(t, ProjectSettings{})));

    PipeProcess p({"env", "-C", work.string(), "QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy",
                   "TMPDIR=" + tmp.string(), "XDG_RUNTIME_DIR=" + runtime.string(), "XDG_STATE_HOME=" + state.string(),
                   test::kinoroll_bin(), project});
    ASSERT_TRUE(wait_until([&] { return catches(p.pid(), c.sig) || has_ended(p.pid()); })) << p.error_log();
    ASSERT_FALSE(has_ended(p.pid())) << p.error_log();
    ::kill(p.pid(), c.sig);
    const bool ended = wait_until([&] { return has_ended(p.pid()); });
    if (!ended) p.kill();
    EXPECT_TRUE(ended) << "still running after the signal";
    EXPECT_EQ(p.wait(), 0) << p.error_log();
    EXPECT_EQ(files_below(tmp), std::vector<std::string>{});
    // Unlike "終了", a signal is no normal end and does not write the session file.
    EXPECT_EQ(files_below(work), std::vector<std::string>{});
  }
}

// The quit road itself, in this process: a signal arriving while the project plays and
// an export runs.
TEST(QuitSignals, QuitStopsPlaybackCancelsTheExportAndRemovesTheMixdown) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  test::ensure_qapp();
  test::TempDir dir;
  auto gui = std::make_unique<KinorollGUI>(nullptr, false);
  gui->panel.out_w_var.set(320);
  gui->panel.out_h_var.set(180);
  gui->panel.basename_var.set("t");
  kr::test::set_media(*gui, {}, dir.path().string());
  kr::test::put_clip(*gui, "Audio 1", audio_clip(test::make_tone(dir.file("tone.wav"), 2.0), 0.0, 2.0));
  kr::test::put_clip(*gui, "Shape 1",
                     make_clip(Json{{"id", new_uuid4()}, {"type", "shape"}, {"start_time", 0.0}, {"end_time", 600.0}}));
  gui->playback.audio_needs_update = true;

  gui->toggle_playback();
  ASSERT_TRUE(gui->playback.is_playing);
  // The sound of the first stretch is mixed on a thread of its own.
  ASSERT_TRUE(wait_until([&] { return gui->playback.sound.has_value(); }, true));
  const std::string mix = gui->playback.sound->path;
  ASSERT_TRUE(fs::exists(mix));
  start_generation_thread(*gui);
  ASSERT_TRUE(gui->exporting.last_export_path);
  const std::string out = *gui->exporting.last_export_path;
  // The video grows in a temporary file beside the output until it is complete.
  auto partial_exists = [&] {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().find(".tmp-") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(wait_until(partial_exists, true));

  int code = -1;
  {
    QuitSignals quit_signals([&] { gui->quit_app(); });
    ::raise(SIGTERM);
    code = kr::test::exec_with_guard();
  }
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(gui->playback.is_playing);
  EXPECT_FALSE(gui->playback.music.playing());
  EXPECT_FALSE(is_exporting(*gui));
  EXPECT_FALSE(fs::exists(out)) << "the unfinished export was kept";
  EXPECT_FALSE(partial_exists()) << "the unfinished export was kept";
  EXPECT_FALSE(fs::exists(mix)) << "the playback mixdown was kept";
  gui.reset();
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace kr
