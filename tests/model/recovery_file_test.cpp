// The recovery file: what it keeps, whose it is, and what a start makes of a folder of them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "model/clip.h"
#include "model/project_file.h"
#include "model/recovery_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace kr;
using kr::test::TempDir;

namespace {

// A document with something in every part a project file holds.
Document sample_document(const TempDir& media) {
  // file() only builds a path, so the media named here do not exist. The folder does, and it must
  // stay until the document is read back, because a folder that is gone would be replaced on
  // loading.
  Document d;
  d.settings.media_folder_path = media.path().string();
  d.settings.media_paths = {media.file("a.png"), media.file("book.cbz") + "#3"};
  d.settings.out_w = 1080;
  d.settings.out_h = 1920;
  d.settings.basename = "話1";
  d.settings.waveform_y_pct = 12.25;
  d.tracks["Video 1"].push_back(make_clip(Json::parse(
      R"({"id": "v1", "type": "video", "start_time": 0.0, "end_time": 2.5, "image_index": 1, "rect": [1, 2, 30, 40], "extra": {"kept": true}})")));
  d.tracks["Text 1"].push_back(make_clip(Json::parse(R"({"id": "t1", "type": "text", "start_time": 1, "end_time": 3.0, "text": "こんにちは"})")));
  return d;
}

// A process that has ended and been collected: its pid names nobody now.
long ended_process_pid() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and output buffers the child inherited from the test program,
  // which exit() would run and flush a second time.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

RecoveryHeader header_for(ProcessIdentity owner, std::int64_t saved_at = 1700000000,
                          std::optional<std::string> project = std::nullopt) {
  // The project path comes before the time in the struct but after it in this function's
  // parameters.
  return RecoveryHeader{std::move(owner), std::move(project), saved_at};
}

// Keeps this machine's host and boot, since a different host would make the process count as
// running. Only the pid points to a process that has ended.
ProcessIdentity gone_editor() {
  ProcessIdentity p = current_process();
  p.pid = ended_process_pid();
  return p;
}

}  // namespace

TEST(RecoveryFile, KeepsTheDocumentAndTheHeaderExactly) {
  TempDir state("state"), media("media");
  const Document doc = sample_document(media);
  const RecoveryHeader header = header_for(current_process(), 1712345678, "/work/作品.json");
  const std::string path = recovery_file_path(state.file("kinoroll"), header.owner);
  write_recovery_file(path, header, doc);  // makes the folder

  // Nobody but the owner may enter or list the folder, as it holds unsaved work.
  EXPECT_EQ(fs::status(state.path() / "kinoroll").permissions() & fs::perms::all, fs::perms::owner_all);
  const RecoveredWork back = read_recovery_file(path);
  EXPECT_EQ(back.header.owner, header.owner);
  EXPECT_EQ(back.header.project_path, header.project_path);
  EXPECT_EQ(back.header.saved_at, header.saved_at);
  EXPECT_EQ(back.document.settings, doc.settings);
  EXPECT_EQ(back.document.tracks.to_json().dump(), doc.tracks.to_json().dump()) << "key order and number kinds survive";
  // The kept project is what a save of the document writes.
  const Json file = Json::parse(kr::test::read_all(path));
  EXPECT_EQ(file["project"], build_project_json(doc.tracks, doc.settings));
}

TEST(RecoveryFile, NamedAfterItsEditorInTheStateFolder) {
  ProcessIdentity a = current_process(), b = a;
  b.pid += 1;
  EXPECT_NE(recovery_file_path("/s", a), recovery_file_path("/s", b));
  b = a;
  b.start_ticks += 1;  // the same pid, a later process
  EXPECT_NE(recovery_file_path("/s", a), recovery_file_path("/s", b));

  // Copied into strings because setenv may change or free the text getenv points to.
  const std::string old_state = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // A relative or empty XDG_STATE_HOME is ignored, as the XDG base directory rules ask, and the
  // folder under HOME is used.
  const struct {
    const char* state;
    const char* expected;
  } cases[] = {{"/x/state", "/x/state/kinoroll"}, {"relative/state", "/h/.local/state/kinoroll"}, {"", "/h/.local/state/kinoroll"}};
  setenv("HOME", "/h", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    setenv("XDG_STATE_HOME", c.state, 1);
    EXPECT_EQ(recovery_folder(), c.expected);
  }
  setenv("HOME", old_home.c_str(), 1);
  if (old_state.empty()) unsetenv("XDG_STATE_HOME");
  else setenv("XDG_STATE_HOME", old_state.c_str(), 1);
}

TEST(RecoveryFile, TellsARunningEditorFromOneThatIsGone) {
  const ProcessIdentity self = current_process();
  ASSERT_GT(self.start_ticks, 0u);
  // Starts from this running editor and changes only what a case is about, so the answer can be
  // traced to that change.
  auto with = [&](auto change) {
    ProcessIdentity p = self;
    change(p);
    return p;
  };
  // A pid alone is not enough, because the system hands it out again: a different start time or
  // boot means the editor is gone. On another host a local pid says nothing, so that editor is
  // taken as running.
  const struct {
    const char* name;
    ProcessIdentity process;
    bool alive;
  } cases[] = {
      {"this editor", self, true},
      {"an ended process", gone_editor(), false},
      {"the pid taken by a later process", with([](ProcessIdentity& p) { p.start_ticks += 1; }), false},
      {"another boot", with([](ProcessIdentity& p) { p.boot_id = "another-boot"; }), false},
      {"another machine: not ours to judge", with([](ProcessIdentity& p) {
         // The pid is one that has ended here, so "alive" can only come from the differing host
         // and not from a process that happens to have that number.
         p.host = "elsewhere";
         p.pid = ended_process_pid();
       }),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_process_alive(c.process), c.alive);
  }

  // Killed but not collected yet by its parent.
  const pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  ::usleep(100000);
  // Until its parent collects it, an ended child still has an entry in the process table, and
  // kill(pid, 0) would succeed. Such a process must count as gone all the same.
  EXPECT_FALSE(is_process_alive(with([&](ProcessIdentity& p) {
    p.pid = zombie;
    p.start_ticks = 0;
  })));
  ::waitpid(zombie, nullptr, 0);
}

TEST(RecoveryFile, AStartFindsTheWorkOfGoneEditorsOnly) {
  TempDir state("state"), media("media");
  const Document doc = sample_document(media);
  const std::string folder = state.path().string();
  // The file name depends on the pid, so two ended processes give two files; with a single pid the
  // second write would replace the first.
  const ProcessIdentity older = gone_editor(), newer = gone_editor();
  write_recovery_file(recovery_file_path(folder, current_process()), header_for(current_process()), doc);
  write_recovery_file(recovery_file_path(folder, older), header_for(older, 1000, "/p/older.json"), doc);
  write_recovery_file(recovery_file_path(folder, newer), header_for(newer, 2000), doc);
  state.write("recovery-1-2.tmp-0000abcd.json", "{");  // a write in progress
  state.write("notes.json", "{");

  const RecoveryScan scan = scan_recovery_folder(folder);
  // The two files holding just "{" would be damaged if they were read. An empty list shows they
  // were passed over because of their names.
  EXPECT_TRUE(scan.damaged.empty());
  ASSERT_EQ(scan.offers.size(), 2u);
  EXPECT_EQ(scan.offers[0].header.owner, newer);  // newest first
  EXPECT_EQ(scan.offers[0].header.project_path, std::nullopt);
  EXPECT_EQ(scan.offers[1].header.project_path, "/p/older.json");
  EXPECT_EQ(scan.offers[1].document.tracks.to_json(), doc.tracks.to_json());
  // The two offered files and the one of this running editor, which is neither offered nor
  // touched.
  EXPECT_EQ(list_recovery_files(folder).size(), 3u) << "nothing is removed by looking";
}

TEST(RecoveryFile, DamagedFilesAreReportedAndSetAside) {
  TempDir state("state"), media("media");
  const ProcessIdentity owner = gone_editor();
  // A well-formed header shared by several cases, so that those fail only because of what follows
  // it.
  const std::string header = R"("kinoroll_recovery": {"version": 1, "pid": )" + std::to_string(owner.pid) +
                             R"(, "process_start": 1, "boot_id": "", "host": "", "project_path": null, "saved_at": 5})";
  // The PNG bytes are given with their length of 10, because the string would otherwise end at the
  // first zero byte.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"cut short", "{" + header + R"(, "project": {"tracks": {"Video 1": [)"},
      {"not JSON at all", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
      {"no header", R"({"version": "4.0", "tracks": {}, "config": {}})"},
      {"a header member of the wrong kind", R"({"kinoroll_recovery": {"version": 1, "pid": "x"}, "project": {}})"},
      {"no project", "{" + header + "}"},
      {"a project that cannot be opened", "{" + header + R"(, "project": {"tracks": {"Video 1": 5}}})"},
      {"nested without end", "{" + header + R"(, "project": )" + std::string(100000, '[') + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round uses the same name again, which works only because the scan has moved the
    // previous file away.
    const std::string path = state.write("recovery-" + std::to_string(owner.pid) + "-1.json", c.text);
    const RecoveryScan scan = scan_recovery_folder(state.path().string());
    EXPECT_TRUE(scan.offers.empty());
    ASSERT_EQ(scan.damaged.size(), 1u);
    EXPECT_EQ(scan.damaged[0].path, path);
    EXPECT_FALSE(scan.damaged[0].error.empty());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(scan.damaged[0].set_aside_as));
    EXPECT_TRUE(list_recovery_files(state.path().string()).empty()) << "never read again";
  }
  // Seven cases leave seven files although all had the same name, so setting one aside must not
  // overwrite an earlier one.
  EXPECT_EQ(std::distance(fs::directory_iterator(state.path()), fs::directory_iterator()), 7) << "all kept to look at";
}
