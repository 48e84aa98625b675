// The window never waits on a pipe or reads a device: not for its session file, not for
// a project or its media, not at start-up with 「前回設定起動」.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "app/project_commands.h"
#include "model/project_file.h"
#include "model/session_file.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace fs = std::filesystem;
using kr::test::TempDir;

// Hands the window's own loading code paths that are not regular files and checks that it returns
// and reports them. Both tests run the calls inside a guard that is given such a path and tells
// whether they finished. The first takes one odd file after another as the session file; the
// second goes the whole way from a session file through its project to a preview update.
TEST(SpecialFiles, ASessionFileThatIsNoRegularFileIsReportedAndTheWindowStarts) {
  TempDir dir("session");
  const auto files = kr::test::special_files(dir.path(), ".json", kr::MAX_SESSION_FILE_BYTES);
  EXPECT_TRUE(kr::test::finishes_without_blocking_on(files.front().path, [&] {
    for (const auto& f : files) {
      SCOPED_TRACE(f.name);
      auto gui = kr::test::make_window();
      gui->shell.session_file = f.path;
      // Google Test allows one stderr capture at a time, so each pass must end its own before the
      // next begins.
      testing::internal::CaptureStderr();
      load_session_settings(*gui);
      testing::internal::GetCapturedStderr();
      const std::string status = gui->shell.status_var.get();
      EXPECT_EQ(status.rfind("Session load error: ", 0), 0u) << status;
      EXPECT_NE(status.find(f.problem), std::string::npos) << status;
      EXPECT_FALSE(gui->panel.auto_load_last_project_var.get());
    }
  }));
}

// The last project, reopened at start-up, shows a picture and a movie that are one pipe.
TEST(SpecialFiles, AStartThatReopensAProjectWithAPipeForMediaDoesNotWait) {
  TempDir dir("pipestart"), state("state");
  setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  const std::string pipe = kr::test::make_fifo(dir.path() / "page.png");
  // The picture reaches the pipe through media_paths by image_index 0, the movie names it directly
  // in file_path.
  const std::string project = dir.write("p.json", R"({"config": {"resolution": [64, 36], "media_paths": [")" + pipe +
                                                      R"("]}, "tracks": {
      "Video 1": [{"id": "pic", "type": "video", "start_time": 0, "end_time": 2, "image_index": 0}],
      "Video 2": [{"id": "mov", "type": "movie", "start_time": 0, "end_time": 2, "file_path": ")" + pipe + R"("}]}})");
  kr::SessionSettings session{true, false, project, std::nullopt};
  ASSERT_EQ(kr::write_session_file(dir.file("session.json"), session), std::nullopt);

  auto gui = kr::test::make_window();
  gui->shell.session_file = dir.file("session.json");
  gui->shell.dialogs.ask_restore = [](const std::string&) { return false; };
  testing::internal::CaptureStderr();
  EXPECT_TRUE(kr::test::finishes_without_blocking_on(pipe, [&] {
    gui->startup();
    // Waiting this way keeps the event loop running until both clips are in the document.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui->document.tracks().clip_count() == 2; }, 60000));
    gui->panel.active_image_var.set("page.png");
    // 1.0 lies inside both clips, which run from 0 to 2.
    gui->set_playhead(1.0);
    gui->update_preview();
    QCoreApplication::processEvents();
  }));
  const std::string said = testing::internal::GetCapturedStderr();
  // Named once, as media that will not be read.
  const std::string line = "警告: 素材を読み込みません(空のクリップになります): 名前付きパイプ (FIFO) は読み込めません: " + pipe;
  EXPECT_NE(said.find(line), std::string::npos) << said;
  // The first and last match coincide when the line occurs once. Two failed searches would be
  // equal too, hence the check before.
  EXPECT_EQ(said.find(line), said.rfind(line)) << said;
  unsetenv("XDG_STATE_HOME");
}
