// Undo, selection, the project commands and the session file as the window runs them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/core.hpp>

#include "app/kinoroll_gui.h"
#include "app/media_relocation.h"
#include "app/project_commands.h"
#include "model/project_file.h"
#include "panel/help_window.h"
#include "panel/panel_widgets.h"
#include "support/qt_app.h"
#include "support/window_fixture.h"
#include "support/temp_dir.h"
#include "timeline/clip_creation_commands.h"
#include "timeline/clip_editing.h"

namespace fs = std::filesystem;

namespace {

// Takes the record by value so that a missing id can be filled in before the clip is made; tests
// that need a known or shared id pass their own. The pointer returned is the one held in the
// table, so callers compare identity with it, not just contents. This setup also counts as no
// change: a window holding only such clips still has an unmarked title.
kr::ClipPtr add_clip(KinorollGUI& gui, const std::string& track, kr::Json record) {
  if (!record.contains("id")) record["id"] = kr::new_uuid4();
  auto clip = kr::make_clip(std::move(record));
  kr::test::put_clip(gui, track, clip);
  return clip;
}

// Binary mode keeps the bytes exactly as given, line ends included. The stream is a temporary, so
// it is flushed and closed at the end of the statement and the file is complete before a test goes
// on to load it.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::string& path) { return kr::read_text_file(path); }

// Runs a step with the working folder set to `dir` (the session file is a bare name).
struct InFolder {
  // The member initializer runs before the body, so `old` holds the folder that was current before
  // the switch. Paths used afterwards must be absolute unless they are meant to be found in `dir`.
  explicit InFolder(const fs::path& dir) : old(fs::current_path()) { fs::current_path(dir); }
  // Restoring in the destructor also covers a failed ASSERT, which returns from the test early;
  // otherwise the tests that follow would run in a deleted temp folder.
  ~InFolder() { fs::current_path(old); }
  fs::path old;
};

}  // namespace

using Undo = kr::test::WindowTest;
using Selection = kr::test::WindowTest;

// Adds 25 captions, one step each, against a history of 20: twenty undos take off captions 24 down
// to 5 and leave 5, the next one finds nothing, and twenty redos bring the count back to 25.
TEST_F(Undo, KeepsTwentyStepsThenWarns) {
  gui.panel.text_input->setPlainText("字幕");
  for (int i = 0; i < 25; ++i) {
    gui.set_playhead(i);
    add_text_object(gui);
  }
  for (int i = 0; i < 20; ++i) {
    // Clears the line each round; without this, the message left by the previous undo would
    // satisfy the check even if this undo said nothing.
    gui.post_status("");
    gui.undo();
    EXPECT_EQ(gui.shell.status_var.get(), "操作を元に戻しました (Undo)") << i;
  }
  // The oldest steps kept are those that added captions 5..24.
  EXPECT_EQ(gui.document.tracks().at("Text 1").size(), 5u);
  // The 21st undo must change the message only: the five captions whose steps dropped out of the
  // history stay on the track.
  gui.undo();
  EXPECT_EQ(gui.shell.status_var.get(), "元に戻す履歴がありません");
  EXPECT_EQ(gui.document.tracks().at("Text 1").size(), 5u);
  for (int i = 0; i < 20; ++i) gui.redo();
  EXPECT_EQ(gui.document.tracks().at("Text 1").size(), 25u);
  // All twenty steps are redone by now, so this call has nothing left to apply.
  gui.redo();
  EXPECT_EQ(gui.shell.status_var.get(), "やり直す履歴がありません");
}

// Covers an undo that alters a clip, which keeps the selection, and one that removes a clip, which
// has to empty it. The selection is set directly here and is compared by pointer, so the undo must
// restore the contents of the same record instead of putting a copy in its place.
TEST_F(Undo, RestoresTheClipKeepsItSelectedAndMarksTheMixStale) {
  auto clip = add_clip(gui, "Audio 1", {{"type", "audio"}, {"start_time", 0.0}, {"end_time", 5.0}});
  gui.timeline.selected_clips = {clip};
  gui.timeline.active_clip = clip;
  kr::test::edit_clip(gui, clip, [](kr::Json& c) { c["end_time"] = 9.0; });
  // The edit may already have raised this flag, so it is lowered by hand; finding it true later
  // then proves that the undo itself raised it.
  gui.playback.audio_needs_update = false;
  gui.undo();
  EXPECT_EQ((*gui.document.tracks().at("Audio 1")[0])["end_time"], 5.0);
  EXPECT_EQ(gui.timeline.selected_clips, std::vector<kr::ClipPtr>{clip});
  EXPECT_EQ(gui.timeline.active_clip, clip);
  EXPECT_TRUE(gui.playback.audio_needs_update);

  // A clip that an undo takes off the table leaves the selection with it.
  paste_clip(gui);  // nothing on the clipboard: no step
  copy_clip(gui);
  paste_clip(gui);
  ASSERT_EQ(gui.timeline.selected_clips.size(), 1u);
  // After a paste the new clip is the active one. Its pointer is kept so that the redo at the end
  // can be checked for the same object, and it must differ from the copied clip.
  const kr::ClipPtr pasted = gui.timeline.active_clip;
  ASSERT_NE(pasted, clip);
  gui.undo();
  EXPECT_TRUE(gui.timeline.selected_clips.empty());
  EXPECT_EQ(gui.timeline.active_clip, nullptr);
  gui.redo();
  EXPECT_EQ(gui.document.tracks().at("Audio 1").back(), pasted) << "redo brings back the very record";
}

// The argument tells undo and redo whether the call came from the keys. With true the call is
// dropped while a widget that uses those keys itself has the focus; with false it goes through
// whatever has the focus. The undo depth shows which of the two happened.
TEST_F(Undo, CtrlZAndCtrlYAreLeftToTextFieldsThatHaveTheFocus) {
  // Qt gives keyboard focus only inside an active window, so the window is shown and activated and
  // the pending events are run before any setFocus call; otherwise the focus checks would test
  // nothing.
  gui.show();
  gui.activateWindow();
  QCoreApplication::processEvents();
  gui.panel.text_input->setPlainText("字幕");
  add_text_object(gui);
  gui.panel.text_input->setFocus();
  QCoreApplication::processEvents();
  ASSERT_EQ(gui.document.undo_depth(), 1u) << "giving the caption box the focus takes no step";
  gui.undo(true);
  EXPECT_EQ(gui.document.undo_depth(), 1u);
  // Lists and spin boxes keep the keys too; a plain button does not.
  gui.panel.notebook->setCurrentIndex(3);
  // A widget on a hidden page cannot take the focus, which is why the notebook page is switched
  // before this call.
  gui.panel.text_anim_combo->setFocus();
  QCoreApplication::processEvents();
  gui.undo(true);
  EXPECT_EQ(gui.document.undo_depth(), 1u);
  // With the focus on a button the same call now works: the depth goes from 1 to 0 and the caption
  // leaves its track.
  gui.panel.btn_generate->setFocus();
  QCoreApplication::processEvents();
  gui.undo(true);
  EXPECT_EQ(gui.document.undo_depth(), 0u);
  EXPECT_EQ(gui.document.tracks().at("Text 1").size(), 0u);
  // From the menu the focus does not matter.
  gui.panel.text_input->setFocus();
  QCoreApplication::processEvents();
  // Redo follows the same rule as undo: the keyboard form leaves the track at 0 captions while the
  // text box has the focus, and the form with false then brings the caption back.
  gui.redo(true);
  EXPECT_EQ(gui.document.tracks().at("Text 1").size(), 0u);
  gui.redo(false);
  EXPECT_EQ(gui.document.tracks().at("Text 1").size(), 1u);
}

// What the panel shows follows the document: a field that had the focus when its edit
// was undone shows the old value and never writes the undone one back.
TEST_F(Undo, TakesBackTheFocusedFieldAndStaysTakenBack) {
  gui.show();
  gui.activateWindow();
  QCoreApplication::processEvents();
  // Moves the focus to a button and runs the events, so that whatever a field does on losing the
  // focus has happened before the next check.
  auto leave_field = [&] {
    gui.panel.btn_generate->setFocus();
    QCoreApplication::processEvents();
  };
  gui.panel.text_input->setPlainText("一");
  add_text_object(gui);
  const kr::ClipPtr caption = gui.timeline.active_clip;
  ASSERT_TRUE(caption);
  gui.panel.text_input->setFocus();
  QCoreApplication::processEvents();
  // Select-all first, so that the typed letters replace the old caption instead of being added to
  // it: the result is "ab", not "一ab".
  QTest::keyClick(gui.panel.text_input, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(gui.panel.text_input, "ab");  // typing: one step
  leave_field();
  ASSERT_EQ((*caption)["text"], "ab");
  // One step for adding the caption and one for both letters together; a step per key press would
  // make this 3.
  ASSERT_EQ(gui.document.undo_depth(), 2u);

  gui.undo();
  EXPECT_EQ((*caption)["text"], "一");
  EXPECT_EQ(gui.panel.text_input->toPlainText().toStdString(), "一");
  // Enters and leaves the field without typing. Had the undo restored only the clip and not the
  // text box, leaving would write "ab" over the restored "一" here.
  gui.panel.text_input->setFocus();
  QCoreApplication::processEvents();
  leave_field();
  EXPECT_EQ((*caption)["text"], "一") << "the field wrote a stale value back";
  gui.redo();
  EXPECT_EQ((*caption)["text"], "ab");
  EXPECT_EQ(gui.panel.text_input->toPlainText().toStdString(), "ab");

  // A scene's X(%) while its spin box has the focus.
  auto scene = add_clip(gui, "Video 1", {{"type", "video"}, {"start_time", 10.0}, {"end_time", 12.0}, {"pos_x", 0.5}});
  gui.timeline.selected_clips = {scene};
  // Loads the clip into the panel, so the field starts at 50 for the stored 0.5 before the edits
  // begin.
  gui.reflect_clip_to_ui(scene);
  QCoreApplication::processEvents();
  // The field is in percent and the clip stores a fraction: 30 becomes 0.3 while typing, then 20
  // becomes 0.2 with the final call. Passing false keeps the edit open so that the next change
  // joins it, and true ends it.
  gui.panel.clip_pos_x_var.set(30.0);
  gui.update_selected_clip(false);  // as typing in the field does
  gui.panel.clip_pos_x_var.set(20.0);
  gui.update_selected_clip(true);  // Enter
  ASSERT_DOUBLE_EQ((*scene)["pos_x"].get<double>(), 0.2);
  // The two caption steps from above are no longer counted, because placing the scene in the table
  // as setup starts the history afresh; the 1 is the X(%) edit alone.
  EXPECT_EQ(gui.document.undo_depth(), 1u) << "live changes of one field are one step";
  // A single undo must go from 0.2 straight to 0.5, without stopping at the intermediate 0.3, and
  // the field has to follow to 50.
  gui.undo();
  EXPECT_DOUBLE_EQ((*scene)["pos_x"].get<double>(), 0.5);
  EXPECT_EQ(gui.panel.clip_pos_x_var.get(), 50.0);
  gui.redo();
  EXPECT_EQ(gui.panel.clip_pos_x_var.get(), 20.0);
}

// The mark depends on the position in the history relative to the save, not on whether something
// was edited since. The save happens at one caption; two captions or none are marked, and coming
// back to one from either side clears the mark.
TEST_F(Undo, TheTitleMarksChangesSinceSavedAndUndoingToTheSavedStateClearsIt) {
  kr::test::TempDir dir("title");
  auto marked = [&] { return gui.windowTitle().startsWith("● "); };
  EXPECT_FALSE(marked());
  gui.panel.text_input->setPlainText("字幕");
  add_text_object(gui);
  EXPECT_TRUE(marked());
  ASSERT_TRUE(gui._write_project(dir.file("p.json")));
  EXPECT_FALSE(marked());
  gui.set_playhead(5.0);
  add_text_object(gui);
  EXPECT_TRUE(marked());
  gui.undo();
  EXPECT_FALSE(marked()) << "back to what the file holds";
  gui.undo();
  // Undoing past the save is a change as well: the file holds one caption and the document now has
  // none.
  EXPECT_TRUE(marked());
  gui.redo();
  EXPECT_FALSE(marked());
}

// With nothing selected the call must leave the status line alone, so a message already shown
// there is not replaced for no reason.
TEST_F(Selection, EscapeClearsOnlyAnExistingSelection) {
  gui.post_status("before");
  gui.deselect_all_clips();
  EXPECT_EQ(gui.shell.status_var.get(), "before");

  auto a = add_clip(gui, "Text 1", {{"type", "text"}, {"start_time", 0.0}, {"end_time", 1.0}});
  auto b = add_clip(gui, "Shape 1", {{"type", "shape"}, {"start_time", 0.0}, {"end_time", 1.0}});
  gui.timeline.selected_clips = {a, b};
  gui.timeline.active_clip = b;
  gui.deselect_all_clips();
  EXPECT_TRUE(gui.timeline.selected_clips.empty());
  EXPECT_EQ(gui.timeline.active_clip, nullptr);
  EXPECT_EQ(gui.shell.status_var.get(), "クリップの選択を解除しました");
  // Deselecting touches only the selection; both clips are still in the table.
  EXPECT_EQ(gui.document.tracks().clip_count(), 2u);
}

// Two clips share an id on purpose, to pin down that both lookups by id settle on the same one,
// the clip on Video 3. An unknown id gives a null pointer and an empty track name gives no
// category, so callers have to check both.
TEST_F(Selection, LookupsDelegateToTheTable) {
  auto first = add_clip(gui, "Video 3", {{"id", "same"}, {"type", "video"}});
  add_clip(gui, "Video 1", {{"id", "same"}, {"type", "video"}});
  EXPECT_EQ(gui.find_clip_by_id("same"), first);
  EXPECT_EQ(gui.get_track_of_clip("same"), "Video 3");
  EXPECT_EQ(gui.find_clip_by_id("nope"), nullptr);
  EXPECT_EQ(gui.get_track_category("Video 2"), "Video");
  EXPECT_EQ(gui.get_track_category(""), std::nullopt);
  EXPECT_EQ(KinorollGUI::get_track_list().size(), 12u);
}

TEST(ProjectCommands, NewProjectAsksAndResets) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("new");
  // One way through the question about saving. An answer of -2 marks the case without an edit,
  // where the question must not come up at all; an empty `save` stands for a cancelled file
  // dialog.
  struct Case {
    const char* name;
    int answer;                        // 1 yes, 0 no, -1 cancel
    std::optional<std::string> save;   // file chosen in the save dialog
    bool emptied;
  };
  const Case cases[] = {
      {"cancel", -1, std::nullopt, false},
      {"no", 0, std::nullopt, true},
      {"yes, save cancelled: nothing is lost", 1, std::nullopt, false},
      {"yes, saved", 1, dir.file("before_new"), true},
      {"unchanged since opened: no question", -2, std::nullopt, true},
  };
  for (const Case& c : cases) {
    KinorollGUI gui(nullptr, false);
    bool asked = false;
    // Records that the question was put, so the test can also tell when it was wrongly skipped or
    // wrongly asked.
    gui.shell.dialogs.ask_save_first = [&] {
      asked = true;
      return c.answer;
    };
    gui.shell.dialogs.save_file = [&](const std::string&) { return c.save; };
    // From here down to the menu entry, each piece of state that a new project has to clear gets a
    // non-default value; otherwise the checks after the reset would pass on a fresh window anyway.
    kr::test::set_media(gui, {"/m/a.png"}, "/m");
    auto clip = add_clip(gui, "Audio 1", {{"type", "audio"}, {"start_time", 0.0}, {"end_time", 2.0}});
    // Only this edit makes the document count as changed, since the setup calls do not. The last
    // case leaves it out, so its title has no mark and no question is expected.
    if (c.answer != -2) kr::test::edit_clip(gui, clip, [](kr::Json& j) { j["end_time"] = 3.0; });
    EXPECT_EQ(gui.windowTitle().startsWith("● "), c.answer != -2) << c.name;
    gui.timeline.selected_clips = {clip};
    gui.timeline.active_clip = clip;
    gui.timeline.clipboard = {kr::deep_copy(clip)};
    gui.last_project_path = "/p/old.json";
    gui.playback.current_playback_time = 4.5;
    gui.panel.lbl_folder_path->setText("/m");
    gui.panel.active_image_menu->menu()->addAction("a.png");
    gui.new_project();

    EXPECT_EQ(asked, c.answer != -2) << c.name;
    // A cancelled question and a cancelled file dialog both stop the reset, so the clip must still
    // be there in those two cases.
    EXPECT_EQ(gui.document.tracks().clip_count() == 0, c.emptied) << c.name;
    if (!c.emptied) continue;
    // The table is emptied of clips but not of tracks: the twelve standard ones are still there.
    EXPECT_EQ(gui.document.tracks().tracks().size(), 12u);
    EXPECT_EQ(gui.document.undo_depth(), 0u);
    EXPECT_FALSE(gui.document.is_modified());
    EXPECT_TRUE(gui.timeline.selected_clips.empty() && gui.timeline.clipboard.empty() && !gui.timeline.active_clip);
    EXPECT_TRUE(gui.document.settings().media_paths.empty());
    EXPECT_EQ(gui.playback.current_playback_time, 0.0);
    EXPECT_TRUE(gui.playback.audio_needs_update);
    EXPECT_EQ(gui.panel.lbl_folder_path->text(), "...");
    EXPECT_TRUE(gui.panel.active_image_menu->menu()->actions().isEmpty());
    EXPECT_EQ(gui.document.settings().media_folder_path, std::nullopt) << "a new project starts from the defaults";
    EXPECT_EQ(gui.shell.status_var.get(), "新規プロジェクトを開始しました");
    // The dialog returned a name without an extension and the save added it, so "before_new" ends
    // up as "before_new.json" on disk and as the remembered path.
    if (c.save) {
      EXPECT_TRUE(fs::exists(*c.save + ".json")) << "the save ran before the reset";
      EXPECT_EQ(gui.last_project_path, *c.save + ".json");
    } else {
      // Without a save the path of the earlier project stays remembered; the reset itself does not
      // clear it.
      EXPECT_EQ(gui.last_project_path, "/p/old.json");
    }

    // Saving after the reset writes no folder and an empty media list.
    const std::string after = dir.file(std::string("after_") + std::to_string(c.answer) + ".json");
    ASSERT_TRUE(gui._write_project(after));
    const kr::Json doc = kr::Json::parse(read_text(after));
    // Holds both when the key is left out and when it is written as null; only an actual folder
    // name fails.
    EXPECT_FALSE(doc["config"].contains("media_folder_path") && doc["config"]["media_folder_path"].is_string());
    EXPECT_TRUE(doc["config"]["media_paths"].empty());
  }
}

// Saves from one window and opens in a second one, with the first already destroyed, so whatever
// the second shows must have come from the file. The clips mix nulls, nested objects, arrays, line
// breaks and non-ASCII text to exercise the writer.
TEST(ProjectCommands, SaveThenOpenReproducesTheProject) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("roundtrip");
  std::string saved_path;
  kr::Json saved_tracks;
  {
    KinorollGUI gui(nullptr, false);
    add_clip(gui, "Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 5.0}, {"image_index", 0},
                              {"rect", {10, 20, 300, 200}}, {"rect_end", {0, 0, 640, 480}}, {"zoom_effect", "カメラワーク"},
                              {"pos_x", 0.5}, {"scale", 1.0}, {"transition_in", nullptr}, {"custom_key", {{"k", 1}}}});
    add_clip(gui, "Video 2", {{"type", "movie"}, {"start_time", 5.0}, {"end_time", 8.5}, {"file_path", "/nowhere/clip.mp4"},
                              {"media_index", 1}, {"media_offset", 0.25}, {"speed", "x1.5"}, {"reverse", true}});
    add_clip(gui, "Audio 2", {{"type", "audio"}, {"start_time", 1.0}, {"end_time", 3.0}, {"file_path", "/nowhere/s.mp3"},
                              {"volume", 80}, {"waveform", {0.0, 0.5, 1.0, 0.25}}});
    add_clip(gui, "Text 1", {{"type", "text"}, {"start_time", 0.0}, {"end_time", 2.0}, {"text", "こんにちは\n世界"},
                             {"italic", false}, {"x_ratio", 0.5}, {"y_ratio", 0.8}});
    kr::test::set_media(gui, {"/nowhere/a.png", "/nowhere/clip.mp4"});
    gui.panel.bg_type_var.set("縦");
    // The two colours are plain strings on the panel, so setting them tells the document nothing;
    // the commit call below carries them over. It has to come after both assignments.
    gui.panel.bg_color_start_hex = "#112233";
    gui.panel.bg_color_end_hex = "#445566";
    commit_panel_settings(gui, "background colour");
    gui.panel.out_w_var.set(1080);
    gui.panel.out_h_var.set(1920);
    gui.panel.basename_var.set("話1");
    gui.panel.waveform_x_pct.set(40.0);
    gui.panel.waveform_y_pct.set(10.5);
    gui.shell.dialogs.save_file = [&](const std::string& suggested) {
      // The suggested name is six digits, a hyphen and four digits, then the extension. The
      // handler ignores it and answers "project", which also shows the extension being added.
      EXPECT_TRUE(QRegularExpression("^\\d{6}-\\d{4}\\.json$").match(QString::fromStdString(suggested)).hasMatch());
      return std::optional<std::string>(dir.file("project"));
    };
    gui.save_project();
    saved_path = dir.file("project.json");
    EXPECT_EQ(gui.shell.status_var.get(), "保存完了: project.json を保存しました");
    EXPECT_EQ(gui.last_project_path, saved_path);
    saved_tracks = gui.document.tracks().to_json();
  }

  KinorollGUI gui(nullptr, false);
  // A value that differs from both the default and the saved one, so the later check shows that
  // opening replaced what the panel held.
  gui.panel.basename_var.set("unsaved");
  gui.shell.dialogs.open_file = [&] { return std::optional<std::string>(saved_path); };
  std::vector<std::string> told;
  // Declines to look for the media and keeps each text, so the number of questions and their
  // wording can be checked afterwards.
  gui.shell.dialogs.ask_locate_media = [&](const std::string& text) {
    told.push_back(text);
    return false;
  };
  gui.load_project();
  // The media of this project exist nowhere: the status line and one message say so.
  EXPECT_EQ(gui.shell.status_var.get(), "警告: 素材が 2 件見つかりません (a.png ほか)");
  // The count of 2 covers the media list, a.png and clip.mp4. The sound clip's /nowhere/s.mp3 is
  // not in that list and does not add to it.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("・a.png\n・clip.mp4"), std::string::npos) << told[0];
  EXPECT_EQ(gui.document.tracks().to_json(), saved_tracks);
  EXPECT_EQ(gui.document.tracks().to_json().dump(), saved_tracks.dump()) << "key order and number kinds survive";
  EXPECT_EQ(gui.document.undo_depth(), 0u);
  EXPECT_FALSE(gui.document.is_modified());
  EXPECT_TRUE(gui.playback.audio_needs_update);
  EXPECT_EQ(gui.last_project_path, saved_path);
  // Calling rfind with position 0 tests for a prefix only, so the title may go on after the
  // program name. The same idiom is used for the messages below.
  EXPECT_EQ(gui.windowTitle().toStdString().rfind("project.json - Kinoroll", 0), 0u) << gui.windowTitle().toStdString();
  EXPECT_EQ(gui.document.settings().media_paths, (std::vector<std::string>{"/nowhere/a.png", "/nowhere/clip.mp4"}));
  EXPECT_EQ(gui.panel.bg_type_var.get(), "縦");
  EXPECT_EQ(gui.panel.bg_color_start_hex, "#112233");
  EXPECT_EQ(gui.panel.bg_color_end_hex, "#445566");
  EXPECT_TRUE(gui.panel.btn_bg_color_start->styleSheet().contains("#112233"));
  EXPECT_TRUE(gui.panel.btn_bg_color_end->styleSheet().contains("#445566"));
  EXPECT_EQ(gui.panel.ent_w->text(), "1080");
  EXPECT_EQ(gui.panel.ent_h->text(), "1920");
  EXPECT_EQ(gui.panel.preset_combo->currentText(), "1080x1920 (縦長HD)") << "the preset list names the project's size";
  // The size matches a preset, so the width field is locked; it is free only under the custom
  // entry.
  EXPECT_FALSE(gui.panel.ent_w->isEnabled());
  EXPECT_EQ(gui.panel.basename_var.get(), "話1");
  EXPECT_DOUBLE_EQ(gui.panel.waveform_x_pct.get(), 40.0);
  EXPECT_DOUBLE_EQ(gui.panel.waveform_y_pct.get(), 10.5);

  // Saving again over the file keeps it identical.
  const std::string first = read_text(saved_path);
  // The bytes must come out equal, so the file cannot carry anything that differs between two
  // saves, such as a time stamp or a freshly made id.
  ASSERT_TRUE(gui._write_project(saved_path));
  EXPECT_EQ(read_text(saved_path), first);
}

// An empty optional is what a dialog returns when it is cancelled. Neither command may then report
// anything or remember a path.
TEST(ProjectCommands, CancelledDialogsDoNothing) {
  kr::test::ensure_qapp();
  KinorollGUI gui(nullptr, false);
  gui.shell.dialogs.save_file = [](const std::string&) { return std::optional<std::string>(); };
  gui.shell.dialogs.open_file = [] { return std::optional<std::string>(); };
  gui.post_status("x");
  gui.save_project();
  gui.load_project();
  EXPECT_EQ(gui.shell.status_var.get(), "x");
  EXPECT_FALSE(gui.last_project_path);
}

// The files fail at different stages: opening, parsing, the top-level shape, the tracks and the
// settings. Whatever the stage, the load has to fail before it alters the document or the panel,
// so a project that is already open survives.
TEST(ProjectCommands, ABadProjectFileSaysWhyAndKeepsTheTable) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("bad");
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: the file does not exist
  };
  const Case cases[] = {
      {"truncated", std::string("{\"version\": \"4.0\", \"tracks\": {")},
      {"not an object", std::string("[1, 2]")},
      {"tracks of the wrong kind", std::string("{\"tracks\": 5}")},
      {"config of the wrong kind", std::string("{\"config\": {\"resolution\": \"big\"}}")},
      {"missing", std::nullopt},
  };
  for (const Case& c : cases) {
    KinorollGUI gui(nullptr, false);
    auto clip = add_clip(gui, "Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 3.0}});
    gui.panel.out_w_var.set(1280);
    // Read from the document rather than taken as 0, so the check is that the failed load added
    // and dropped no step.
    const size_t depth = gui.document.undo_depth();
    const std::string path = dir.file(std::string(c.name) + ".json");
    if (c.content) write_text(path, *c.content);
    gui.load_project(path);
    EXPECT_EQ(gui.shell.status_var.get().rfind("読込エラー: ファイルの読み込みに失敗しました (", 0), 0u)
        << c.name << ": " << gui.shell.status_var.get();
    ASSERT_EQ(gui.document.tracks().at("Video 1").size(), 1u) << c.name;
    // Compares pointers: the table must still hold the very clip it had, not one rebuilt from a
    // backup.
    EXPECT_EQ(gui.document.tracks().at("Video 1")[0], clip) << c.name;
    EXPECT_EQ(gui.document.undo_depth(), depth) << c.name;
    EXPECT_EQ(gui.panel.out_w_var.get(), 1280) << c.name;
    // This differs from a failed save, which leaves the remembered path as it was.
    EXPECT_EQ(gui.last_project_path, path) << c.name << ": the attempt is remembered";
  }
}

TEST(ProjectCommands, FailedSaveReportsAndKeepsThePreviousFile) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("savefail");
  KinorollGUI gui(nullptr, false);
  // The parent folder does not exist and saving does not create it, which makes the write fail
  // without depending on file permissions.
  const std::string blocked = dir.file("no_such_folder/p.json");
  EXPECT_FALSE(gui._write_project(blocked));
  EXPECT_EQ(gui.shell.status_var.get().rfind("保存エラー: ", 0), 0u) << gui.shell.status_var.get();
  EXPECT_FALSE(gui.last_project_path);
}

TEST(ProjectCommands, FileWithoutConfigOrSomeTracksGetsDefaults) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("defaults");
  const std::string path = dir.file("p.json");
  write_text(path, R"({"version": "4.0", "tracks": {"Video 1": [{"id": "a", "type": "video", "start_time": 0.0, "end_time": 1.0}], "Extra": []}})");
  KinorollGUI gui(nullptr, false);
  // Type and width are moved off their defaults first. The file has no config, so finding the
  // defaults afterwards shows that opening a project resets the settings instead of keeping the
  // ones before.
  gui.panel.bg_type_var.set("横");
  gui.panel.out_w_var.set(640);
  gui.load_project(path);
  EXPECT_EQ(gui.panel.bg_type_var.get(), "単色");
  EXPECT_EQ(gui.panel.out_w_var.get(), 1920);
  EXPECT_EQ(gui.panel.out_h_var.get(), 1080);
  EXPECT_EQ(gui.panel.basename_var.get(), "anime");
  EXPECT_TRUE(gui.document.tracks().contains("Shape 1"));
  EXPECT_TRUE(gui.document.tracks().contains("Extra"));
  // Twelve standard tracks plus "Extra". "Video 1" in the file is one of the twelve, the absent
  // ones are added empty, and an unfamiliar track is kept.
  EXPECT_EQ(gui.document.tracks().tracks().size(), 13u);
  EXPECT_EQ(gui.panel.lbl_folder_path->text(), "...");
}

// One window opens the three files in turn, so the list has to move from custom to a preset and on
// to another. 1280x720 matches no preset and therefore selects the custom entry with free fields.
TEST(ProjectCommands, ThePresetListFollowsTheOpenedProjectsSize) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("presets");
  KinorollGUI gui(nullptr, false);
  const struct {
    int w, h;
    const char* preset;
    bool fields_free;
  } cases[] = {{1280, 720, "任意設定", true}, {1080, 1080, "1080x1080 (正方形)", false}, {1920, 1080, "1920x1080 (横長HD)", false}};
  for (const auto& c : cases) {
    const std::string path = dir.file(std::to_string(c.w) + ".json");
    write_text(path, "{\"config\": {\"resolution\": [" + std::to_string(c.w) + ", " + std::to_string(c.h) + "]}}");
    gui.load_project(path);
    EXPECT_EQ(gui.panel.preset_combo->currentText().toStdString(), c.preset) << c.w;
    EXPECT_EQ(gui.panel.ent_w->isEnabled(), c.fields_free) << c.w;
    EXPECT_EQ(gui.panel.ent_h->text().toStdString(), std::to_string(c.h));
  }
}

// A missing file is a normal first start and prints nothing, and a missing key leaves its default.
// A malformed file is reported, and none of it is used: auto-load stays false although the text
// says true before it breaks off.
TEST(Session, ReadingTheFile) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("session");
  struct Case {
    const char* name;
    std::optional<std::string> content;
    bool auto_load, recursive;
    std::optional<std::string> project;
    const char* printed;  // start of the line on stderr and the status line, "" for none
  };
  const Case cases[] = {
      {"missing", std::nullopt, false, false, std::nullopt, ""},
      {"only recursive", std::string(R"({"recursive_search": true})"), false, true, std::nullopt, ""},
      {"full", std::string(R"({"auto_load_last_project": true, "recursive_search": false, "last_project_path": "/p/x.json", "media_folder_path": "/m"})"),
       true, false, std::string("/p/x.json"), ""},
      {"malformed", std::string("{\"auto_load_last_project\": true, "), false, false, std::nullopt, "Session load error: "},
  };
  for (const Case& c : cases) {
    KinorollGUI gui(nullptr, false);
    // Set before loading, so the test reads its own file and not a session file in the working
    // folder.
    gui.shell.session_file = dir.file(std::string(c.name) + ".json");
    if (c.content) write_text(gui.shell.session_file, *c.content);
    // The capture must start before the load, as the message is printed during it, and be taken
    // right after, so that each case sees only its own output.
    testing::internal::CaptureStderr();
    load_session_settings(gui);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gui.panel.auto_load_last_project_var.get(), c.auto_load) << c.name;
    EXPECT_EQ(gui.panel.recursive_search_var.get(), c.recursive) << c.name;
    EXPECT_EQ(gui.last_project_path, c.project) << c.name;
    if (*c.printed) {
      EXPECT_EQ(out.rfind(c.printed, 0), 0u) << c.name << ": " << out;
      EXPECT_EQ(gui.shell.status_var.get().rfind(c.printed, 0), 0u) << c.name;
    }
    else
      EXPECT_EQ(out, "") << c.name;
  }
}

// Closing and quitting are tried in windows of their own, each with its own session file, so one
// cannot pass on what the other wrote.
TEST(Session, CloseButtonAndQuitBothWriteIt) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("closing");
  {
    KinorollGUI gui(nullptr, false);
    gui.shell.session_file = dir.file("closed.json");
    gui.show();
    gui.last_project_path = "/p/failed-open.json";
    gui.panel.recursive_search_var.set(true);
    gui.on_closing();
    EXPECT_FALSE(gui.isVisible());
  }
  const kr::Json s = kr::Json::parse(read_text(dir.file("closed.json")));
  // Compares the exact text, which fixes the key order and shows an unset media folder written as
  // null. The path of a failed open is kept like any other.
  EXPECT_EQ(s.dump(), R"({"auto_load_last_project":false,"recursive_search":true,"last_project_path":"/p/failed-open.json","media_folder_path":null})");
  {
    KinorollGUI gui(nullptr, false);
    gui.shell.session_file = dir.file("quit.json");
    gui.show();
    gui.last_project_path = "/p/quit.json";
    gui.quit_app();
    gui.close();
  }
  // ファイル → 終了 keeps the session too, so the next start is no first start.
  const kr::Json q = kr::Json::parse(read_text(dir.file("quit.json")));
  EXPECT_EQ(q["last_project_path"], "/p/quit.json");

  // A session that cannot be written is reported on the console and the window closes.
  KinorollGUI gui(nullptr, false);
  // The folder is missing, so the write fails. The message is looked for on stderr, and the
  // failure must not keep the window open.
  gui.shell.session_file = dir.file("missing_folder/s.json");
  gui.show();
  testing::internal::CaptureStderr();
  gui.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Session save error: ", 0), 0u);
  EXPECT_FALSE(gui.isVisible());
}

TEST(Startup, ProjectNamedOnTheCommandLineWinsOverTheAutoLoad) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("cliopen");
  const std::string remembered = dir.file("remembered.json");
  const std::string named = dir.file("named.json");
  write_text(remembered, R"({"tracks": {"Text 1": [{"id": "r", "type": "text", "start_time": 0.0, "end_time": 1.0}]}})");
  write_text(named, R"({"tracks": {"Text 3": [{"id": "n", "type": "text", "start_time": 0.0, "end_time": 1.0}]}})");
  // The session file gets the bare name that the window looks for in its working folder, so it has
  // to exist before the window is made.
  write_text(dir.file("kinoroll_session.json"),
             R"({"auto_load_last_project": true, "last_project_path": ")" + remembered + R"("})");
  // Declared after the temp folder and before the window. Destruction runs in reverse, so the
  // window goes first, then the old working folder is restored, and only then is the temp folder
  // removed.
  InFolder here(dir.path());
  KinorollGUI gui(nullptr, true);
  // Called before any events run, while the remembered project is still waiting to be opened, so
  // the named one can take its place.
  gui.open_on_start(named);
  // Runs the event loop until the clip turns up or five seconds pass. The ids "n" and "r" tell
  // which of the two projects was opened.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gui.find_clip_by_id("n") != nullptr; }, 5000));
  EXPECT_EQ(gui.last_project_path, named);
  EXPECT_NE(gui.find_clip_by_id("n"), nullptr);
  EXPECT_EQ(gui.find_clip_by_id("r"), nullptr);
}

TEST(Startup, ClosingAlsoClosesSecondaryWindows) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("closeall");
  KinorollGUI gui(nullptr, false);
  gui.shell.session_file = dir.file("s.json");
  gui.show();
  show_help(gui);
  QCoreApplication::processEvents();
  QList<QWidget*> others;
  // Collects the windows before closing, as only those visible now are of interest. The assertion
  // below keeps the final loop from passing on an empty list.
  for (QWidget* w : gui.findChildren<QWidget*>())
    if (w->isWindow() && w->isVisible()) others << w;
  ASSERT_FALSE(others.isEmpty());
  gui.on_closing();
  // The pointers are used after closing, so the secondary windows have to be hidden at that point
  // and not yet deleted.
  for (QWidget* w : others) EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(fs::exists(gui.shell.session_file));
}

TEST(Startup, AutoLoadOpensTheLastProject) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("autoload");
  const std::string project = dir.file("last.json");
  write_text(project, R"({"version": "4.0", "tracks": {"Text 2": [{"id": "t", "type": "text", "start_time": 0.0, "end_time": 1.0}]}})");
  write_text(dir.file("kinoroll_session.json"),
             R"({"auto_load_last_project": true, "last_project_path": ")" + project + R"("})");
  InFolder here(dir.path());
  KinorollGUI gui(nullptr, true);
  EXPECT_EQ(gui.document.tracks().clip_count(), 0u) << "the project opens shortly after start, not during it";
  // The opening is deferred to the event loop, so the test has to run it; a plain check here would
  // still see the empty table.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gui.document.tracks().clip_count() > 0; }, 5000));
  EXPECT_EQ(gui.document.tracks().clip_count(), 1u);
  EXPECT_EQ(gui.shell.status_var.get(), "読込完了: プロジェクトを読み込みました");
}

// A project whose media moved elsewhere: pointing at their new folder puts every one
// found there back in its place of the list (clips refer to media by position), and the
// clip files too, as one step that undo takes back.
TEST(MissingMedia, LocatingAFolderRelocatesInPlaceAsOneStep) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("locate");
  // Writing an empty file first creates the folders, which imwrite does not do; the real picture
  // then replaces it.
  const std::string picture = dir.write("moved/sub/b.png", "");
  cv::imwrite(picture, cv::Mat(20, 30, CV_8UC3, cv::Scalar(0, 0, 255)));
  const std::string sound = dir.write("moved/voice.wav", "x");
  const std::string project = dir.file("p.json");
  write_text(project, R"({"tracks": {"Audio 1": [{"id": "s", "type": "audio", "start_time": 0.0, "end_time": 1.0,
      "file_path": "/gone/voice.wav"}]},
      "config": {"media_paths": ["/gone/a.png", "/gone/b.png", "/gone/c.png"]}})");
  KinorollGUI gui(nullptr, false);
  int asked = 0;
  // Agrees the first time only. A second question would be declined, so a mistake shows up as a
  // wrong count instead of an endless loop.
  gui.shell.dialogs.ask_locate_media = [&](const std::string&) { return ++asked == 1; };
  gui.shell.dialogs.choose_folder = [&] { return std::optional<std::string>(dir.file("moved")); };
  gui.load_project(project);
  EXPECT_EQ(asked, 1);
  // Only b.png is found, in a subfolder of the chosen folder, and it stays at index 1. The missing
  // entries keep their old paths rather than being removed, as removal would shift the positions
  // that clips refer to.
  const std::vector<std::string> expected = {"/gone/a.png", picture, "/gone/c.png"};
  EXPECT_EQ(gui.document.settings().media_paths, expected);
  EXPECT_EQ(kr::text(*gui.document.tracks().find_clip_by_id("s"), "file_path"), sound);
  // The two updated are b.png and the sound clip's voice.wav; the two still missing are a.png and
  // c.png.
  EXPECT_EQ(gui.shell.status_var.get(), "素材の場所を更新しました (2 件) / まだ見つからない素材: 2 件");
  EXPECT_EQ(gui.document.undo_depth(), 1u);
  EXPECT_TRUE(gui.document.is_modified());
  gui.undo();
  EXPECT_EQ(gui.document.settings().media_paths[1], "/gone/b.png");
  EXPECT_EQ(kr::text(*gui.document.tracks().find_clip_by_id("s"), "file_path"), "/gone/voice.wav");

  // A folder holding none of them changes nothing.
  locate_missing_media_in(gui, dir.file("moved/sub/none"));
  // The undone relocation can still be redone. Recording a new step, even an empty one, would have
  // dropped it.
  EXPECT_EQ(gui.document.redo_depth(), 1u);
  EXPECT_EQ(gui.shell.status_var.get().rfind("警告: ", 0), 0u);
}

// Frame rate and level bars belong to the project; a new project puts every setting
// back to its default and leaves no picture of the old media on the source canvas.
TEST(ProjectSettings, FrameRateAndLevelBarsAreKeptAndNewProjectResetsAll) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir("settings");
  const std::string page = dir.file("page.png");
  cv::imwrite(page, cv::Mat(40, 60, CV_8UC3, cv::Scalar(0, 200, 0)));
  const std::string project = dir.file("p.json");
  {
    KinorollGUI gui(nullptr, false);
    kr::test::set_media(gui, {page}, dir.path().string());
    // Setting a panel variable reaches the document at once, without a commit call, and each of
    // these three counts as a step of its own.
    gui.panel.fps_var.set(24);
    gui.panel.show_waveform_var.set(true);
    gui.panel.basename_var.set("話2");
    EXPECT_EQ(gui.document.settings().fps, 24);
    EXPECT_TRUE(gui.document.settings().show_waveform);
    // Takes back the base name alone; the level bars, set one step earlier, stay on.
    gui.undo();  // one step per change
    EXPECT_EQ(gui.document.settings().basename, "anime");
    EXPECT_TRUE(gui.document.settings().show_waveform);
    gui.redo();
    ASSERT_TRUE(gui._write_project(project));
  }
  KinorollGUI gui(nullptr, false);
  gui.show();
  gui.load_project(project);
  EXPECT_EQ(gui.panel.fps_var.get(), 24);
  EXPECT_TRUE(gui.panel.show_waveform_var.get());
  EXPECT_EQ(gui.panel.basename_var.get(), "話2");
  // Opening the project puts its first picture on the canvas, which gives the reset below
  // something to remove.
  EXPECT_EQ(gui.source.shown_path, page);
  ASSERT_NE(gui.source.photo_img, nullptr);

  // Answers "no" in case the question comes up, so that no real dialog can block the test.
  gui.shell.dialogs.ask_save_first = [] { return 0; };
  gui.new_project();
  // Compares the settings as a whole with a default-constructed set, while the checks below
  // confirm that the panel and the canvas followed.
  EXPECT_EQ(gui.document.settings(), kr::ProjectSettings{});
  EXPECT_EQ(gui.panel.fps_var.get(), 30);
  EXPECT_FALSE(gui.panel.show_waveform_var.get());
  EXPECT_EQ(gui.panel.basename_var.get(), "anime");
  EXPECT_EQ(gui.source.photo_img, nullptr);
  EXPECT_TRUE(gui.source.shown_path.empty());
  EXPECT_FALSE(gui.source.roi_manager);
  EXPECT_FALSE(gui.document.is_modified());
}
