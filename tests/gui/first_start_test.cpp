// The first start (no session file yet) makes the demo project and opens it; any later
// start, or a start that asks for an empty editor, does not.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "app/demo_project.h"
#include "app/first_start.h"
#include "app/kinoroll_gui.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace fs = std::filesystem;

namespace {

// The working folder and HOME for one step; KINOROLL_NO_DEMO as given.
struct Surroundings {
  // The working folder and the environment belong to the whole process, so they are put back at
  // the end. The tests declare this object after their TempDirs: it is destroyed first, and the
  // process has left the folder before their destructors run.
  Surroundings(const fs::path& dir, const fs::path& home, const char* no_demo) : old(fs::current_path()) {
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* h = std::getenv("HOME")) old_home = h;
    fs::current_path(dir);
    setenv("HOME", home.c_str(), 1);
    // Without a value the variable is removed, so one set in the shell that runs the tests cannot
    // suppress the demo.
    if (no_demo) setenv("KINOROLL_NO_DEMO", no_demo, 1);
    else unsetenv("KINOROLL_NO_DEMO");
  }
  ~Surroundings() {
    fs::current_path(old);
    setenv("HOME", old_home.c_str(), 1);
    unsetenv("KINOROLL_NO_DEMO");
  }
  fs::path old;
  std::string old_home;
};

TEST(FirstStart, WithoutASessionFileTheDemoOpens) {
  kr::test::TempDir dir("first"), home("home");
  Surroundings here(dir.path(), home.path(), nullptr);
  auto gui = kr::test::make_window();
  ASSERT_TRUE(open_demo_on_first_start(*gui));
  // The call above returns before the project is open. qWaitFor keeps the event loop running so
  // that the work can finish, for a minute at most.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gui->document.tracks().clip_count() > 0; }, 60000)) << gui->shell.status_var.get();
  const fs::path project = dir.path() / kr::DEMO_FOLDER_NAME / kr::DEMO_PROJECT_NAME;
  EXPECT_EQ(gui->last_project_path, project.string());
  EXPECT_EQ(gui->shell.status_var.get().rfind("初回起動: デモプロジェクトを開きました", 0), 0u) << gui->shell.status_var.get();
  EXPECT_EQ(gui->document.settings().media_paths.size(), 3u);
  EXPECT_TRUE(gui->panel.show_waveform_var.get());  // the level bars show
  // HOME is only the fallback: with a usable working folder nothing is made there.
  EXPECT_FALSE(fs::exists(home.path() / kr::DEMO_FOLDER_NAME));
}

TEST(FirstStart, LaterStartsAndEmptyRequestsMakeNothing) {
  const struct {
    const char* name;
    bool session_file;
    const char* no_demo;
  } cases[] = {{"a session file exists", true, nullptr}, {"KINOROLL_NO_DEMO=1", false, "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kr::test::TempDir dir("later"), home("home");
    // Written before the window is made, as the file of an earlier run would be.
    if (c.session_file) dir.write("kinoroll_session.json", "{}");
    Surroundings here(dir.path(), home.path(), c.no_demo);
    auto gui = kr::test::make_window();
    EXPECT_FALSE(open_demo_on_first_start(*gui));
    // Lets anything already queued run, so that a demo started by mistake has a chance to show.
    QCoreApplication::processEvents();
    EXPECT_EQ(gui->document.tracks().clip_count(), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / kr::DEMO_FOLDER_NAME));
  }
}

TEST(FirstStart, AWorkingFolderThatCannotTakeItSendsItHome) {
  kr::test::TempDir dir("gone"), home("home");
  const fs::path gone = dir.path() / "gone";
  fs::create_directories(gone);
  Surroundings here(gone, home.path(), nullptr);
  // The folder has to be entered before it is removed, since current_path throws for a folder that
  // does not exist. The process then stands in a folder that is gone.
  fs::remove(gone);  // the working folder vanished: nothing can be made in it
  auto gui = kr::test::make_window();
  // Names a file in a folder that still exists but holds no session, so this still counts as a
  // first start while the working folder is unusable.
  gui->shell.session_file = (dir.path() / "kinoroll_session.json").string();
  ASSERT_TRUE(open_demo_on_first_start(*gui));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gui->document.tracks().clip_count() > 0; }, 60000)) << gui->shell.status_var.get();
  EXPECT_EQ(gui->last_project_path, (home.path() / kr::DEMO_FOLDER_NAME / kr::DEMO_PROJECT_NAME).string());
}

}  // namespace
