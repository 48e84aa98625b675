// The export and the mixdown as the editor runs them: button, progress, status line,
// snapshot, failure, cancel.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/export_commands.h"
#include "app/kinoroll_gui.h"
#include "audio/music_stream.h"
#include "support/window_fixture.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace kr {
namespace {

// Runs this thread's Qt events by hand until `done` holds; plain sleeping would leave everything
// queued for the window undelivered. The condition is tested before the deadline, so one that
// already holds returns true at once. False means that the time ran out, two minutes unless the
// caller says otherwise.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 120000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One more round, so that events posted together with the change that satisfied `done` are
  // handled before the caller looks at the window.
  QCoreApplication::processEvents();
  return true;
}

// Times are in seconds. Each call makes a new id, so one test can put several of these on a track.
ClipPtr shape(double start, double end) {
  return make_clip(Json{{"id", new_uuid4()}, {"type", "shape"}, {"start_time", start}, {"end_time", end},
                        {"shape_type", "四角形"}});
}

ClipPtr audio(const std::string& path, double start, double end) {
  return make_clip(Json{{"id", new_uuid4()}, {"type", "audio"}, {"file_path", path}, {"start_time", start},
                        {"end_time", end}, {"volume", 100}});
}

// Each test gets its own window, set to write a 64x36 video with the base name "t" into a
// temporary folder. The small size keeps real ffmpeg runs short; tests that need a longer render
// raise it themselves.
struct GuiExport : ::testing::Test {
  void SetUp() override {
    // The last argument 0 keeps a driver already chosen in the environment. Otherwise SDL's dummy
    // driver lets playback run without a sound card.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    gui = test::make_window();
    gui->panel.out_w_var.set(64);
    gui->panel.out_h_var.set(36);
    gui->panel.basename_var.set("t");
    kr::test::set_media(*gui, {}, dir.path().string());
  }
  void TearDown() override {
    // The window goes first, then the events it left in the queue are run, so that none spill over
    // into the next test.
    gui.reset();
    QCoreApplication::processEvents();
  }
  // An empty export_run marks the end of success, failure and cancel alike, so callers still have
  // to read the status line to tell which it was.
  bool finished() { return pump_until([&] { return !gui->exporting.export_run; }); }
  // One button both starts and cancels, so its text shows which state the window is in. Refused,
  // completed, failed and cancelled exports must all come back to this.
  void expect_idle() {
    EXPECT_EQ(gui->panel.btn_generate->text().toStdString(), "動画を生成！");
    EXPECT_TRUE(gui->panel.btn_generate->isEnabled());
    EXPECT_EQ(gui->panel.progress->value(), 0);
  }
  // Declared before `gui` and so destroyed after it: the folder outlives the window that writes
  // into it.
  test::TempDir dir;
  std::unique_ptr<KinorollGUI> gui;
};

TEST_F(GuiExport, EmptyTimelineIsRefused) {
  start_generation_thread(*gui);
  EXPECT_EQ(gui->shell.status_var.get(), "警告: タイムラインにクリップがありません");
  // Checked without pumping any events: the refusal happens inside the call itself and no run is
  // left behind.
  EXPECT_FALSE(gui->exporting.export_run);
  expect_idle();
}

TEST_F(GuiExport, ExportRendersTheSnapshotTakenAtTheStart) {
  kr::test::put_clip(*gui, "Shape 1", shape(0.0, 0.5));
  start_generation_thread(*gui);
  ASSERT_TRUE(gui->exporting.export_run);
  EXPECT_EQ(gui->panel.btn_generate->text().toStdString(), "キャンセル");
  // Edits after the start do not reach the running export.
  kr::test::put_clip(*gui, "Shape 1", shape(0.5, 30.0));
  gui->panel.out_w_var.set(640);
  ASSERT_TRUE(finished());
  expect_idle();
  // rfind with position 0 can match only at the very start, so this is a starts-with test; the
  // time that follows differs from run to run.
  EXPECT_EQ(gui->shell.status_var.get().rfind("完了！ 生成時間: ", 0), 0u) << gui->shell.status_var.get();
  ASSERT_TRUE(gui->exporting.last_export_path);
  EXPECT_EQ(fs::path(*gui->exporting.last_export_path).parent_path(), dir.path());
  // Half a second gives 15 frames, 30 for each second. Had the later clip, which ends at 30.0, got
  // into the export, there would be 900.
  EXPECT_EQ(test::count_video_frames(*gui->exporting.last_export_path), 15);
  EXPECT_EQ(test::ffprobe_value({"-select_streams", "v:0", "-show_entries", "stream=width", "-of", "csv=p=0",
                                 *gui->exporting.last_export_path}),
            "64");
}

TEST_F(GuiExport, FailingFfmpegReportsAndReEnablesTheButton) {
  const std::string bin = dir.file("bin");
  // A script named ffmpeg, put first in PATH so that it is found before the real one. It exits
  // without reading its input, which breaks the pipe the frames are written to.
  test::write_file(bin + "/ffmpeg", "#!/bin/sh\necho 'no encoder' >&2\nexit 1\n");
  fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  kr::test::put_clip(*gui, "Shape 1", shape(0.0, 5.0));
  // Larger and longer than the fixture's export, so that frames are still to be written when the
  // script has gone.
  gui->panel.out_w_var.set(320);
  gui->panel.out_h_var.set(240);
  testing::internal::CaptureStderr();
  start_generation_thread(*gui);
  // Kept in a variable and asserted only after the clean-up: an ASSERT here would leave the test
  // with stderr still captured and PATH still changed for the tests that follow.
  const bool done = finished();
  const std::string console = testing::internal::GetCapturedStderr();
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(done);
  // ffmpeg's reason, not the broken pipe it left behind.
  const std::string status = gui->shell.status_var.get();
  EXPECT_EQ(status.rfind("FFmpegエラー発生 no encoder", 0), 0u) << status;
  EXPECT_NE(console.find("FFmpeg output:"), std::string::npos) << console;
  expect_idle();
}

// The window says on its status line what the command line says, and keeps the file
// that was there.
TEST_F(GuiExport, ExportFailuresReachTheStatusLine) {
  const std::string bin = dir.file("bin");
  // The loop leaves the last argument, the output, in `out`, and ${out#file:} takes off its
  // prefix. The script reads every frame, writes a single byte and exits with 0, so the failure
  // shows only in its message and in the useless file.
  test::write_file(bin + "/ffmpeg",
                   "#!/bin/sh\nfor a; do out=$a; done\ncat >/dev/null\nprintf x > \"${out#file:}\"\n"
                   "echo 'Error writing trailer: No space left on device' >&2\nexit 0\n");
  fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH");
  const std::string not_a_folder = test::write_file(dir.file("plain"), "a file");
  const struct {
    const char* what;
    std::string path_env;
    std::string media_folder;
    const char* status;
  } cases[] = {
      {"a full disk", bin + ":" + old_path, dir.path().string(), "no space left on the disk"},
      {"a media folder that is a file", old_path, not_a_folder, "はフォルダではありません"},
      {"a media folder that is gone", old_path, dir.file("gone"), "がありません"},
  };
  kr::test::put_clip(*gui, "Shape 1", shape(0.0, 0.5));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the first case finds the script; the other two have the real ffmpeg in reach and must
    // fail because of their media folder.
    setenv("PATH", c.path_env.c_str(), 1);
    kr::test::set_media(*gui, {}, c.media_folder);
    testing::internal::CaptureStdout();
    start_generation_thread(*gui);
    const bool done = finished();
    testing::internal::GetCapturedStdout();
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(done);
    const std::string status = gui->shell.status_var.get();
    EXPECT_NE(status.find(c.status), std::string::npos) << status;
    EXPECT_EQ(status.find("完了"), std::string::npos) << status;
    // The path is set although the export failed: it names the file that was attempted, not one
    // that has to exist.
    ASSERT_TRUE(gui->exporting.last_export_path);
    EXPECT_FALSE(fs::exists(*gui->exporting.last_export_path));
    expect_idle();
  }
}

TEST_F(GuiExport, SecondClickCancelsAndRemovesTheFile) {
  // Ten minutes of video, so that the export cannot well be complete before the click arrives.
  kr::test::put_clip(*gui, "Shape 1", shape(0.0, 600.0));
  gui->panel.out_w_var.set(320);
  gui->panel.out_h_var.set(180);
  start_generation_thread(*gui);
  ASSERT_TRUE(gui->exporting.export_run);
  // Waits until frames are being rendered, so that the click stops a render under way and not one
  // still being prepared.
  ASSERT_TRUE(pump_until([&] { return gui->shell.status_var.get().rfind("映像をレンダリング中", 0) == 0; }));
  gui->panel.btn_generate->click();  // reads "キャンセル" now
  ASSERT_TRUE(finished());
  EXPECT_EQ(gui->shell.status_var.get(), "書き出しをキャンセルしました");
  ASSERT_TRUE(gui->exporting.last_export_path);
  EXPECT_FALSE(fs::exists(*gui->exporting.last_export_path));
  expect_idle();
}

TEST_F(GuiExport, ClosingTheWindowDuringAnExportStopsIt) {
  kr::test::put_clip(*gui, "Shape 1", shape(0.0, 600.0));
  start_generation_thread(*gui);
  ASSERT_TRUE(pump_until([&] { return gui->shell.status_var.get().rfind("映像をレンダリング中", 0) == 0; }));
  // Copied, because the window and the path it holds are gone after the reset.
  const std::string path = *gui->exporting.last_export_path;
  gui.reset();  // joins the worker, ends ffmpeg
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(GuiExport, ClosingTheWindowDeletesTheLastMixdown) {
  // The close button runs the close handler; "終了" ends the loop and the window is
  // simply destroyed. Neither may leave the mixdown in the temporary folder.
  const std::string tone = test::make_tone(dir.file("tone.wav"), 1.0, 0.3);
  for (const bool close_button : {true, false}) {
    SCOPED_TRACE(close_button ? "close button" : "destroyed");
    gui = test::make_window();
    // Keeps whatever session file closing may write inside the temporary folder.
    gui->shell.session_file = dir.file("session.json");
    kr::test::put_clip(*gui, "Audio 1", audio(tone, 0.0, 1.0));
    gui->toggle_playback();  // its first stretch of sound is mixed on a thread
    ASSERT_TRUE(pump_until([&] { return gui->playback.sound.has_value(); }));
    const std::string mix = gui->playback.sound->path;
    ASSERT_TRUE(fs::exists(mix));
    if (close_button) {
      gui->show();
      gui->close();
      // Looked at before the reset below, so that it is the close handler that gets tested and not
      // the destructor.
      EXPECT_FALSE(fs::exists(mix));
    }
    gui.reset();
    EXPECT_FALSE(fs::exists(mix));
  }
}

// The export mixes its own sound: playback starting, stopping and mixing anew meanwhile
// changes nothing in it.
TEST_F(GuiExport, PlaybackDuringAnExportDoesNotBreakIt) {
  const std::string tone = test::make_tone(dir.file("tone.wav"), 2.0, 0.3);
  kr::test::put_clip(*gui, "Audio 1", audio(tone, 0.0, 2.0));
  kr::test::put_clip(*gui, "Shape 1", shape(0.0, 2.0));
  start_generation_thread(*gui);
  gui->toggle_playback();
  ASSERT_TRUE(pump_until([&] { return gui->playback.sound.has_value(); }));
  gui->toggle_playback();
  // Deletes the file playback mixed while the export may still be running. An export that read
  // this file would lose its sound here.
  gui->remove_playback_mix();
  ASSERT_TRUE(finished());
  EXPECT_EQ(gui->shell.status_var.get().rfind("完了！", 0), 0u) << gui->shell.status_var.get();
  // The success line alone would not prove that the sound got in, so the streams of the file are
  // counted.
  EXPECT_EQ(test::count_audio_streams(*gui->exporting.last_export_path), 1);
}

}  // namespace
}  // namespace kr
