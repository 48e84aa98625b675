// Finding ffmpeg: on the search path, beside the program, or nowhere.
#include <gtest/gtest.h>

#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ffmpeg_lookup.h"
#include "app/kinoroll_gui.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Replaces PATH for the test's duration.
struct SearchPath {
  // The old value is copied into a std::string while the members are initialised, before setenv
  // runs, because a later setenv may invalidate the pointer getenv returned.
  explicit SearchPath(const std::string& value) : old(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", value.c_str(), 1);
  }
  ~SearchPath() { setenv("PATH", old.c_str(), 1); }
  static std::string now() { return std::getenv("PATH") ? std::getenv("PATH") : ""; }
  std::string old;
};

// The temporary stream closes at the end of its statement, so the script is complete before its
// mode changes. owner_all includes the execute bit, without which the lookup passes the file over.
void make_program(const fs::path& p) {
  std::ofstream(p) << "#!/bin/sh\nexit 0\n";
  fs::permissions(p, fs::perms::owner_all);
}

}  // namespace

TEST(FfmpegSearch, CopyBesideTheProgramIsPutFirstOnThePathOnce) {
  kr::test::ensure_qapp();
  kr::test::TempDir empty("emptybin");
  kr::test::TempDir program("progdir");
  make_program(program.path() / "ffmpeg");
  // Declared after the folders, so PATH is put back before they are destroyed. An empty folder as
  // the whole PATH hides an ffmpeg installed on the machine.
  SearchPath path(empty.path().string());

  KinorollGUI gui(nullptr, false);
  gui.shell.program_folder_override = program.path().string();
  ASSERT_TRUE(gui.check_ffmpeg());
  const std::string expected = program.path().string() + ":" + empty.path().string();
  EXPECT_EQ(SearchPath::now(), expected);
  EXPECT_TRUE(gui.check_ffmpeg());
  EXPECT_EQ(SearchPath::now(), expected) << "no second entry";
  EXPECT_EQ(kr::find_on_search_path("ffmpeg"), (program.path() / "ffmpeg").string());
}

TEST(FfmpegSearch, FoundOnThePathLeavesItAlone) {
  kr::test::TempDir bin("bin");
  make_program(bin.path() / "ffmpeg");
  kr::test::TempDir not_executable("noexec");
  std::ofstream(not_executable.path() / "ffmpeg") << "data";
  fs::permissions(not_executable.path() / "ffmpeg", fs::perms::owner_read | fs::perms::owner_write);
  // The search has to get past two entries to reach bin: a folder whose ffmpeg lacks the execute
  // bit, and the empty element between the two colons.
  const std::string value = not_executable.path().string() + "::" + bin.path().string();
  SearchPath path(value);
  EXPECT_TRUE(kr::locate_ffmpeg("/nonexistent-folder", false, false));
  EXPECT_EQ(SearchPath::now(), value);
  EXPECT_EQ(kr::find_on_search_path("ffmpeg"), (bin.path() / "ffmpeg").string()) << "skips the non-executable file";
}

TEST(FfmpegSearch, MacBundleFoldersAreTriedAfterTheProgramFolder) {
  kr::test::TempDir empty("emptybin");
  kr::test::TempDir bundle("bundle");
  const fs::path macos = bundle.path() / "App.app" / "Contents" / "MacOS";
  fs::create_directories(macos);
  fs::create_directories(macos.parent_path() / "Frameworks");
  // The MacOS folder itself stays empty, so a hit can come only from its sibling Frameworks.
  make_program(macos.parent_path() / "Frameworks" / "ffmpeg");
  SearchPath path(empty.path().string());
  // The failing call has to come first: a successful lookup puts the folder on PATH, and ffmpeg
  // would then be found whatever the last flag says.
  EXPECT_FALSE(kr::locate_ffmpeg(macos.string(), false, false)) << "bundle folders only on macOS";
  EXPECT_TRUE(kr::locate_ffmpeg(macos.string(), false, true));
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(SearchPath::now().rfind((macos.parent_path() / "Frameworks").string() + ":", 0), 0u);
}

TEST(FfmpegSearch, MissingFfmpegWarnsAndDisablesExport) {
  kr::test::ensure_qapp();
  kr::test::TempDir empty("emptybin");
  kr::test::TempDir program("progdir");
  SearchPath path(empty.path().string());
  KinorollGUI gui(nullptr, false);
  gui.shell.program_folder_override = program.path().string();
  // Names a file the test never creates, so startup has no saved session to bring back.
  gui.shell.session_file = program.file("no-session.json");
  gui.startup();
  EXPECT_FALSE(gui.shell.ffmpeg_found);
  EXPECT_EQ(gui.shell.status_var.get(), "警告: FFmpegが見つかりません。同じフォルダにffmpegを置いてください。");
  EXPECT_FALSE(gui.panel.btn_generate->isEnabled());
  EXPECT_EQ(SearchPath::now(), empty.path().string());
}
