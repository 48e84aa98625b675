// Autosave and recovery in the window: unsaved work reaches the recovery file a few
// seconds after a change, leaves it when it is settled, and a later start offers what an
// editor that died left behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/autosave.h"
#include "app/first_start.h"
#include "app/quit_signals.h"
#include "model/recovery_file.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace fs = std::filesystem;
using kr::test::TempDir;

namespace {

// The fixed id lets a test find the clip again after a restore, when the document holds new clip
// objects.
kr::Json text_clip(const std::string& id, const std::string& text) {
  return {{"id", id}, {"type", "text"}, {"start_time", 0.0}, {"end_time", 2.0}, {"text", text}};
}

// A window that autosaves into `state`.
std::unique_ptr<KinorollGUI> autosaving_window(const TempDir& state) {
  // The recovery path and the timer are usable only after start_autosave, so tests that read
  // gui->autosave build their window here. `state` must outlive the window.
  auto gui = kr::test::make_window();
  start_autosave(*gui, state.path().string());
  return gui;
}

// The pending write happens now instead of seconds later.
bool autosave_fires(KinorollGUI& gui) {
  // Returns false when no write is pending. Restarting with 0 ms makes the timer fire on the next
  // turn of the event loop, and its going inactive marks the write as done. A write put off by a
  // drag keeps the timer running, so this would time out and return false.
  if (!gui.autosave.timer->isActive()) return false;
  gui.autosave.timer->start(0);
  return QTest::qWaitFor([&] { return !gui.autosave.timer->isActive(); }, 5000);
}

// Gives the identity of a process that has ended: this process's own identity with the pid of a
// child that exits at once.
kr::ProcessIdentity gone_editor() {
  kr::ProcessIdentity p = kr::current_process();
  const pid_t child = ::fork();
  // _exit leaves without running exit handlers or flushing streams copied from the test process.
  // The parent then waits for the child, because an unreaped child would still hold its pid.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  p.pid = child;
  return p;
}

// A document an editor kept before it died.
kr::Document kept_document() {
  // Sets values in both settings and tracks, so that a restore which brings back only one of them
  // is noticed. The extra font_size is there to show that all keys of a clip come through.
  kr::Document d;
  d.settings.basename = "復元テスト";
  d.settings.out_w = 640;
  d.settings.out_h = 360;
  d.tracks["Text 1"].push_back(kr::make_clip(text_clip("kept", "最後の編集")));
  d.tracks["Text 1"].back()->operator[]("font_size") = 48;
  return d;
}

// Leaves a recovery file as an editor with identity `owner` would. The file name and the header
// are made from the same identity. Without a project path the work counts as never saved. The path
// is returned so that a test can check whether the file survives.
std::string keep_work(const fs::path& folder, const kr::ProcessIdentity& owner, const kr::Document& doc,
                      std::optional<std::string> project, std::int64_t saved_at) {
  const std::string path = kr::recovery_file_path(folder.string(), owner);
  kr::write_recovery_file(path, {owner, std::move(project), saved_at}, doc);
  return path;
}

}  // namespace

TEST(Autosave, AChangeReachesTheRecoveryFileWithinTheIntervalAndASaveRemovesIt) {
  TempDir state("state"), dir("project");
  auto gui = autosaving_window(state);
  const std::string file = gui->autosave.recovery_path;
  EXPECT_EQ(fs::path(file).parent_path(), state.path());
  const kr::ClipPtr clip = kr::test::put_clip(*gui, "Text 1", text_clip("a", "一"));
  EXPECT_FALSE(gui->autosave.timer->isActive()) << "an opened document is nothing to keep";

  kr::test::edit_clip(*gui, clip, [](kr::Json& c) { c["text"] = "二"; });
  ASSERT_TRUE(gui->autosave.timer->isActive());
  EXPECT_LE(gui->autosave.timer->interval(), 5000);
  // The second edit comes while the write is pending. If it restarted the timer, the remaining
  // time would go back up to the full interval, and steady editing could put the write off for
  // ever.
  const int deadline = gui->autosave.timer->remainingTime();
  kr::test::edit_clip(*gui, clip, [](kr::Json& c) { c["text"] = "三"; });
  EXPECT_LE(gui->autosave.timer->remainingTime(), deadline) << "later changes do not put the write off";
  EXPECT_FALSE(fs::exists(file));
  // A fixed clock makes saved_at in the header predictable. It must be set before the timer fires.
  gui->autosave.clock = [] { return std::int64_t{1700000123}; };
  ASSERT_TRUE(autosave_fires(*gui));

  // Reads the file back through the same reader a recovery uses, so header and tracks are checked
  // as a later start would see them.
  kr::RecoveredWork kept = kr::read_recovery_file(file);
  EXPECT_EQ(kept.header.project_path, std::nullopt) << "a project never saved is kept too";
  EXPECT_EQ(kept.header.saved_at, 1700000123);
  EXPECT_EQ(kept.header.owner, kr::current_process());
  EXPECT_EQ(kept.document.tracks.to_json(), gui->document.tracks().to_json());

  // Saving settles the work: the recovery file goes and no write stays pending. It also gives the
  // project a path, which the next recovery file has to carry.
  gui->shell.dialogs.save_file = [&](const std::string&) { return std::optional<std::string>(dir.file("p.json")); };
  ASSERT_TRUE(gui->save_project());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(gui->autosave.timer->isActive());

  // Undo back to the saved state has nothing left to keep either.
  kr::test::edit_clip(*gui, clip, [](kr::Json& c) { c["text"] = "四"; });
  ASSERT_TRUE(autosave_fires(*gui));
  EXPECT_EQ(kr::read_recovery_file(file).header.project_path, dir.file("p.json"));
  // Undo takes the document back to what was saved, and the file is gone as soon as undo()
  // returns, with no wait for the timer.
  gui->undo();
  EXPECT_FALSE(fs::exists(file));
}

TEST(Autosave, NeverWritesInTheMiddleOfADrag) {
  TempDir state("state");
  auto gui = autosaving_window(state);
  const kr::ClipPtr clip = kr::test::put_clip(*gui, "Text 1", text_clip("a", "一"));
  // Each case switches one kind of drag on or off by setting or clearing its optional. The void
  // casts give both branches of the conditional the same type.
  const struct {
    const char* name;
    std::function<void(KinorollGUI&, bool)> drag;
  } cases[] = {
      {"timeline", [](KinorollGUI& g, bool on) { on ? void(g.timeline.drag_info = kr::TimelineDrag{"move"}) : g.timeline.drag_info.reset(); }},
      {"preview", [](KinorollGUI& g, bool on) { on ? void(g.preview.preview_drag_data = kr::PreviewDrag{}) : g.preview.preview_drag_data.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case ends with a recovery file written, which would make the check for its
    // absence fail here.
    remove_recovery_file(*gui);
    c.drag(*gui, true);
    kr::test::edit_clip(*gui, clip, [&](kr::Json& r) { r["text"] = c.name; });
    gui->autosave.timer->start(0);
    // The timer was started with 0 ms, so an interval of AUTOSAVE_RETRY_MS shows that it fired,
    // saw the drag and set itself to try again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui->autosave.timer->interval() == kr::AUTOSAVE_RETRY_MS; }, 5000));
    EXPECT_FALSE(fs::exists(gui->autosave.recovery_path));
    EXPECT_TRUE(gui->autosave.timer->isActive()) << "it looks again shortly";
    c.drag(*gui, false);
    // Ending the drag starts nothing by itself in this test: the retry already running has to find
    // the drag over and write.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(gui->autosave.recovery_path); }, 5000));
    EXPECT_EQ(kr::read_recovery_file(gui->autosave.recovery_path).document.tracks.to_json(), gui->document.tracks().to_json());
  }
}

TEST(Autosave, QuittingAfterTheQuestionRemovesTheFileAQuitSignalKeepsIt) {
  TempDir state("state");
  const struct {
    const char* name;
    bool ask;
    bool kept;
  } cases[] = {{"終了, answered 「いいえ」", true, false}, {"a quit signal", false, true}};
  // One change is written and a second is still pending when the editor quits. After the question
  // both are given up and the file goes. On a quit signal the pending change is written first, so
  // the file has to match the document and not the earlier write.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gui = autosaving_window(state);
    gui->shell.dialogs.ask_save_first = [] { return 0; };
    const kr::ClipPtr clip = kr::test::put_clip(*gui, "Text 1", text_clip("a", "一"));
    kr::test::edit_clip(*gui, clip, [](kr::Json& r) { r["text"] = "written"; });
    ASSERT_TRUE(autosave_fires(*gui));
    kr::test::edit_clip(*gui, clip, [](kr::Json& r) { r["text"] = "the last change, not written yet"; });
    gui->quit_app(c.ask);
    ASSERT_EQ(fs::exists(gui->autosave.recovery_path), c.kept);
    if (c.kept) {
      EXPECT_EQ(kr::read_recovery_file(gui->autosave.recovery_path).document.tracks.to_json(), gui->document.tracks().to_json());
    }
    // Clears away what the quit signal case keeps, so no case leaves a file for the next.
    remove_recovery_file(*gui);
  }
}

// Follows one piece of work through a restore: the question names it, the document takes it over,
// and the file passes from the dead editor to this one.
TEST(Recovery, WorkOfAGoneEditorIsOfferedAndRestoredExactly) {
  TempDir state("state");
  const kr::Document doc = kept_document();
  const kr::ProcessIdentity gone = gone_editor();
  const std::int64_t saved_at = 1712345678;
  const std::string left = keep_work(state.path(), gone, doc, "/projects/作品.json", saved_at);
  auto gui = autosaving_window(state);
  std::string asked;
  gui->shell.dialogs.ask_restore = [&](const std::string& question) {
    asked = question;
    return true;
  };
  offer_recovery(*gui, state.path().string());

  EXPECT_NE(asked.find("作品.json"), std::string::npos) << asked;
  // The expected text is formatted here from the same seconds, in local time, so the test does not
  // depend on the time zone of the machine.
  EXPECT_NE(asked.find(QDateTime::fromSecsSinceEpoch(saved_at).toString("yyyy/MM/dd HH:mm:ss").toStdString()), std::string::npos) << asked;
  EXPECT_EQ(gui->document.tracks().to_json().dump(), doc.tracks.to_json().dump());
  EXPECT_EQ(gui->document.settings(), doc.settings);
  // The restored work is not in the project file yet, so it counts as unsaved.
  EXPECT_TRUE(gui->document.is_modified());
  EXPECT_EQ(gui->last_project_path, "/projects/作品.json") << "the next save goes where the project was";
  EXPECT_TRUE(gui->windowTitle().startsWith("● 作品.json"));
  // The work is this editor's now.
  EXPECT_FALSE(fs::exists(left));
  // There is no wait before this read: the restore has written this editor's own file by the time
  // offer_recovery returns, so a crash straight afterwards loses nothing.
  EXPECT_EQ(kr::read_recovery_file(gui->autosave.recovery_path).document.tracks.to_json(), doc.tracks.to_json());
}

// The start-up load is scheduled before the question, as in a real start. Discarding deletes the
// file, leaves the document empty and lets that load run. Work without a project path is called 無題
// in the question.
TEST(Recovery, DiscardingRemovesTheWorkAndLetsTheStartUpLoadGoOn) {
  TempDir state("state");
  const std::string left = keep_work(state.path(), gone_editor(), kept_document(), std::nullopt, 5);
  auto gui = autosaving_window(state);
  bool loaded = false;
  schedule_start_load(*gui, 50, [&] { loaded = true; });
  std::string asked;
  gui->shell.dialogs.ask_restore = [&](const std::string& question) {
    asked = question;
    return false;
  };
  offer_recovery(*gui, state.path().string());
  EXPECT_NE(asked.find("無題"), std::string::npos) << asked;
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(gui->document.tracks().clip_count(), 0u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
}

TEST(Recovery, ARestoreTakesThePlaceOfTheStartUpLoad) {
  TempDir state("state");
  keep_work(state.path(), gone_editor(), kept_document(), std::nullopt, 5);
  auto gui = autosaving_window(state);
  bool loaded = false;
  schedule_start_load(*gui, 50, [&] { loaded = true; });
  gui->shell.dialogs.ask_restore = [](const std::string&) { return true; };
  offer_recovery(*gui, state.path().string());
  // Four times the 50 ms of the scheduled load, so a load that had not been cancelled would have
  // run by now and replaced the restored clip.
  QTest::qWait(200);
  EXPECT_FALSE(loaded);
  EXPECT_NE(gui->find_clip_by_id("kept"), nullptr);
}

// A log-out or a closed terminal while the start-up question is on screen ends the
// editor, and the question with it, unanswered: the work waits for the next start.
TEST(Recovery, AQuitSignalDuringTheQuestionKeepsTheWork) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir state("state");
    const std::string left = keep_work(state.path(), gone_editor(), kept_document(), "/p/作品.json", 5);
    // A second piece of work would bring a second question. The quit has to end the whole round,
    // leaving both files in place.
    const std::string other = keep_work(state.path(), gone_editor(), kept_document(), std::nullopt, 6);
    auto gui = autosaving_window(state);
    int code = -1;
    {
      // Lives only in this block, around the event loop, so the handler that refers to `gui` is
      // gone before the window is destroyed below.
      kr::QuitSignals quit_signals([&] { gui->quit_app(false); });  // as the program does
      // Posted with 0 ms so that the question opens inside the running event loop, which quit_app
      // has to end together with the box.
      QTimer::singleShot(0, gui.get(), [&] { offer_recovery(*gui, state.path().string()); });
      // The real question box; the signal comes while it waits for an answer.
      QTimer signal_when_asked;
      // Looks every 10 ms until a modal box is open, then stops itself before raising, so the
      // signal is sent once and not before the question is on screen.
      QObject::connect(&signal_when_asked, &QTimer::timeout, [&] {
        if (!QApplication::activeModalWidget()) return;
        signal_when_asked.stop();
        ::raise(sig);
      });
      signal_when_asked.start(10);
      code = kr::test::exec_with_guard();
    }
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(left));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(gui->document.tracks().clip_count(), 0u) << "nothing was restored either";
    // The window is destroyed before the folder is scanned, so the scan also shows that closing it
    // removed nothing.
    gui.reset();
    EXPECT_EQ(kr::scan_recovery_folder(state.path().string()).offers.size(), 2u) << "offered again at the next start";
  }
}

TEST(Recovery, WorkOfARunningEditorIsNeverOffered) {
  TempDir state("state");
  // Another editor of this process's identity: it is running.
  const std::string live = keep_work(state.path(), kr::current_process(), kept_document(), "/p/other.json", 5);
  // This window does not autosave, so the file kept above is the only one in the folder.
  auto gui = kr::test::make_window();
  bool asked = false;
  // Records the call and answers yes, so a question asked by mistake would also restore the clip
  // and fail the clip count below.
  gui->shell.dialogs.ask_restore = [&](const std::string&) { return asked = true; };
  offer_recovery(*gui, state.path().string());
  EXPECT_FALSE(asked);
  EXPECT_TRUE(fs::exists(live));
  EXPECT_EQ(gui->document.tracks().clip_count(), 0u);
}

TEST(Recovery, ADamagedFileIsReportedAndSetAsideWithoutAQuestion) {
  TempDir state("state");
  // The JSON breaks off in the middle of a key, as after an interrupted write. The name carries
  // the pid of an ended process, so the file does not pass for that of a running editor.
  const std::string damaged = state.write("recovery-" + std::to_string(gone_editor().pid) + "-1.json", "{\"kinoroll_rec");
  auto gui = kr::test::make_window();
  bool asked = false;
  gui->shell.dialogs.ask_restore = [&](const std::string&) { return asked = true; };
  // Capturing starts just before the offer, because the warning has to reach stderr as well as the
  // status line.
  testing::internal::CaptureStderr();
  offer_recovery(*gui, state.path().string());
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(asked);
  EXPECT_FALSE(fs::exists(damaged));
  EXPECT_TRUE(fs::exists(damaged + ".damaged"));
  // rfind with position 0 can match only at the start, so this checks that the status text begins
  // with the warning.
  EXPECT_EQ(gui->shell.status_var.get().rfind("警告: 壊れた復元ファイル", 0), 0u) << gui->shell.status_var.get();
  EXPECT_NE(gui->shell.status_var.get().find(damaged + ".damaged"), std::string::npos);
  EXPECT_NE(printed.find("壊れた復元ファイル"), std::string::npos);
}

namespace {

// The state folder, the working folder, HOME and KINOROLL_NO_DEMO of a real start.
struct StartPlace {
  // The old values are taken in the initialiser list, before the body changes them. XDG_STATE_HOME
  // and HOME must both be set by then, since they go straight into std::string. A null no_demo
  // means the variable is absent, not empty.
  StartPlace(const TempDir& state, const TempDir& work, const TempDir& home, const char* no_demo)
      : old_dir(fs::current_path()), old_state(std::getenv("XDG_STATE_HOME")), old_home(std::getenv("HOME")) {
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    setenv("HOME", home.path().c_str(), 1);
    fs::current_path(work.path());
    if (no_demo) setenv("KINOROLL_NO_DEMO", no_demo, 1);
    else unsetenv("KINOROLL_NO_DEMO");
  }
  // Goes back to the old working folder first. In the test this object is declared after the
  // temporary folders and so is destroyed before them: the process has left the work folder by the
  // time it is removed.
  ~StartPlace() {
    fs::current_path(old_dir);
    setenv("XDG_STATE_HOME", old_state.c_str(), 1);
    setenv("HOME", old_home.c_str(), 1);
    unsetenv("KINOROLL_NO_DEMO");
  }
  fs::path old_dir;
  std::string old_state, old_home;
};

}  // namespace

TEST(Recovery, NeitherTheFirstStartDemoNorAnEmptyStartHidesTheQuestion) {
  kr::test::ensure_qapp();  // the private state folder is set before it is replaced here
  const struct {
    const char* name;
    const char* no_demo;
    bool restore;
  } cases[] = {{"first start, 「復元」", nullptr, true},
               {"first start, 「破棄」: the demo opens after all", nullptr, false},
               {"KINOROLL_NO_DEMO=1, 「復元」", "1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir state("state"), work("work"), home("home");
    const kr::Document doc = kept_document();
    // With XDG_STATE_HOME pointing at `state`, the program looks in the kinoroll folder below it,
    // so the work has to lie there and not in `state` itself.
    keep_work(state.path() / "kinoroll", gone_editor(), doc, std::nullopt, 5);
    StartPlace place(state, work, home, c.no_demo);
    // The window is built directly and the test never calls offer_recovery: the start itself has
    // to raise the question. It comes later from the event loop, which leaves time to replace
    // ask_restore after construction.
    KinorollGUI gui(nullptr, true);
    bool asked = false;
    gui.shell.dialogs.ask_restore = [&](const std::string&) {
      asked = true;
      return c.restore;
    };
    // True means that the demo is on its way. This holds for the restored case too, where the
    // answer to the question then keeps the demo from opening.
    EXPECT_EQ(open_demo_on_first_start(gui), c.no_demo == nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000));
    if (c.restore) {
      QTest::qWait(500);  // long after the demo would have opened
      EXPECT_EQ(gui.document.tracks().to_json(), doc.tracks.to_json());
      EXPECT_TRUE(gui.document.is_modified());
    } else {
      // Both conditions are needed, since the demo is a project with a path and with clips. It is
      // opened and not recovered, so it does not count as modified, unlike the restored work
      // above.
      EXPECT_TRUE(QTest::qWaitFor([&] { return gui.last_project_path && gui.document.tracks().clip_count() > 0; }, 60000));
      EXPECT_FALSE(gui.document.is_modified());
    }
  }
}
