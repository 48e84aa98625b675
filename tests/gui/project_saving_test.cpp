// Saving a project over an existing file: the question names the file really written,
// a file the user may not write is never replaced, and a replaced file keeps its mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace fs = std::filesystem;
using kr::test::read_all;
using kr::test::TempDir;

namespace {

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A window whose save dialog answers from `names`, one per showing, and counts them.
struct SavingWindow {
  std::unique_ptr<KinorollGUI> gui = kr::test::make_window();
  std::vector<std::string> names;
  int dialogs = 0;
  std::vector<std::string> questions;

  SavingWindow() {
    kr::test::put_clip(*gui, "Text 1", kr::Json{{"type", "text"}, {"start_time", 0.0}, {"end_time", 1.0}, {"text", "新"}});
    gui->shell.dialogs.save_file = [this](const std::string&) -> std::optional<std::string> {
      if (dialogs >= static_cast<int>(names.size())) return std::nullopt;
      return names[static_cast<size_t>(dialogs++)];
    };
  }
};

}  // namespace

TEST(ProjectSaving, TheReplaceQuestionNamesTheFileThatWillBeWritten) {
  TempDir dir("replace");
  const std::string existing = dir.write("foo.json", "old");
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "keep");
    SavingWindow w;
    w.names = {dir.file("foo")};  // typed without the extension
    w.gui->shell.dialogs.ask_replace = [&](const std::string& q) {
      w.questions.push_back(q);
      return replace;
    };
    EXPECT_EQ(w.gui->save_project(), replace);
    ASSERT_EQ(w.questions.size(), 1u);
    EXPECT_NE(w.questions[0].find("「foo.json」"), std::string::npos) << w.questions[0];
    EXPECT_NE(w.questions[0].find(existing), std::string::npos) << w.questions[0];
    EXPECT_EQ(read_all(existing) == "old", !replace);
    EXPECT_FALSE(fs::exists(dir.file("foo"))) << "nothing is written under the typed name";
  }
  // A new name is saved without a question.
  SavingWindow w;
  w.names = {dir.file("new")};
  w.gui->shell.dialogs.ask_replace = [&](const std::string& q) { return w.questions.push_back(q), true; };
  EXPECT_TRUE(w.gui->save_project());
  EXPECT_TRUE(w.questions.empty());
  EXPECT_TRUE(fs::exists(dir.file("new.json")));
}

// As root too: the mode bits say the file is not to be written.
TEST(ProjectSaving, AProjectThatMayNotBeWrittenIsNeverReplaced) {
  TempDir dir("readonly");
  const std::string locked = dir.write("locked.json", "precious");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  for (const bool save_as : {false, true}) {
    SCOPED_TRACE(save_as ? "「名前を付けて保存」" : "「キャンセル」");
    SavingWindow w;
    w.names = {dir.file("locked"), dir.file("copy.json")};
    std::string told;
    w.gui->shell.dialogs.offer_save_as = [&](const std::string& text) {
      told = text;
      return save_as;
    };
    w.gui->shell.dialogs.ask_replace = [&](const std::string& q) { return w.questions.push_back(q), true; };
    EXPECT_EQ(w.gui->save_project(), save_as);
    EXPECT_NE(told.find("「locked.json」は書き込みが禁止"), std::string::npos) << told;
    EXPECT_TRUE(w.questions.empty()) << "no question about replacing what cannot be replaced";
    EXPECT_EQ(w.dialogs, save_as ? 2 : 1);
    EXPECT_EQ(fs::exists(dir.file("copy.json")), save_as);
    if (!save_as) {
      EXPECT_NE(w.gui->shell.status_var.get().find("書き込みが禁止"), std::string::npos);
    }
    EXPECT_EQ(read_all(locked), "precious");
    EXPECT_EQ(mode_of(locked), 0444u);
  }
}

TEST(ProjectSaving, AReplacedProjectKeepsItsMode) {
  TempDir dir("mode");
  const std::string shared = dir.write("shared.json", "old");
  ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
  SavingWindow w;
  w.names = {shared};
  w.gui->shell.dialogs.ask_replace = [](const std::string&) { return true; };
  ASSERT_TRUE(w.gui->save_project());
  EXPECT_NE(read_all(shared), "old");
  EXPECT_EQ(mode_of(shared), 0640u);
}
