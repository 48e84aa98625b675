// The property panel and the selected clip in the window: showing a clip, typing into
// fields with real keys, the undo step of an edit, the show/hide rows and the audio
// branch.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <memory>
#include <type_traits>

#include "app/kinoroll_gui.h"
#include "model/clip_fields.h"
#include "panel/panel_widgets.h"
#include "support/qt_app.h"
#include "support/window_fixture.h"

namespace {

// Holds a real, shown and activated window, because the tests send key events to fields that need
// the focus. `owned` must stay declared before `gui`: members are initialised in declaration
// order, and the reference is bound to what `owned` points to.
struct PanelWindow {
  std::unique_ptr<KinorollGUI> owned;
  KinorollGUI& gui;

  // The comma expression creates the application object before the window, since Qt allows no
  // widget without one.
  PanelWindow() : owned((kr::test::ensure_qapp(), std::make_unique<KinorollGUI>(nullptr, false))), gui(*owned) {
    gui.show();
    gui.activateWindow();
    QCoreApplication::processEvents();
  }

  // Gives each record a fresh id, so one record helper can serve several clips in a test. The
  // returned pointer is the one put on the track, which lets a test watch live edits through it.
  kr::ClipPtr add(const std::string& track, kr::Json record) {
    record["id"] = kr::new_uuid4();
    auto clip = kr::make_clip(std::move(record));
    kr::test::put_clip(gui, track, clip);
    return clip;
  }

  // Shows the clip as a click on it would, and lets the guard come off.
  void select(const kr::ClipPtr& clip) {
    gui.timeline.selected_clips = {clip};
    gui.reflect_clip_to_ui(clip);
    // While the guard is set, changes in the panel do not reach the clip, so pending events must
    // be handled before a test types anything.
    QCoreApplication::processEvents();
  }

  // The spin box bound to `var`: the one that shows a value written to it.
  template <class V>
  kr::SpinBox* spin_for(V& var) {
    // Writes a marker number to the variable, looks for the spin box that now shows it, and puts
    // the old value back. This finds the field through its binding, with no need for a widget
    // name. The result is null when no box shows the marker.
    const auto old = var.get();
    // Some variables hold their number as text, so the marker has to be written in the variable's
    // own type.
    if constexpr (std::is_same_v<V, kr::StringVar>) var.set("-177.0");
    else var.set(-177);
    kr::SpinBox* found = nullptr;
    for (auto* s : gui.findChildren<kr::SpinBox*>())
      if (s->value() == -177) found = s;
    var.set(old);
    return found;
  }

  // Searches one tab's page and compares the whole label, including a colon such as the one in
  // "移動:". Returns null when nothing matches.
  QCheckBox* check_box(const char* text, int tab) {
    for (auto* c : gui.panel.notebook->widget(tab)->findChildren<QCheckBox*>())
      if (c->text() == QString::fromUtf8(text)) return c;
    return nullptr;
  }

  // Types into a field that has the keyboard focus, replacing what it holds. Characters
  // without a key of their own arrive as a key event carrying the text, as from an input
  // method.
  static void retype(QWidget* field, const char* text) {
    field->setFocus();
    QCoreApplication::processEvents();
    // Selecting everything first makes the next character replace the old content; otherwise the
    // new digits would join the old number.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    for (QChar ch : QString::fromUtf8(text)) {
      // Return finishes the entry in a spin box, but adds a line break in the multi-line caption
      // field.
      if (ch == '\n') QTest::keyClick(field, Qt::Key_Return);
      else if (ch.unicode() < 128) QTest::keyClick(field, ch.toLatin1());
      else QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
  }

  // Moves the keyboard focus out of the panel (onto the timeline) and presses Ctrl+Z.
  void ctrl_z() {
    // The focus goes to the preview canvas. A text field that still had it could take Ctrl+Z as
    // its own text undo, and the document's undo would not run.
    gui.preview.preview_canvas->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(gui.preview.preview_canvas, Qt::Key_Z, Qt::ControlModifier);
  }
};

// A four-second scene from time 0. Its effect "揺れ" is set so that showing it must bring up the
// shake option row.
kr::Json scene_record() {
  return {{"type", "video"}, {"start_time", 0.0}, {"end_time", 4.0}, {"image_index", 0}, {"rect", {0, 0, 100, 50}},
          {"rect_end", {0, 0, 100, 50}}, {"zoom_effect", "揺れ"}, {"pos_x", 0.25}, {"pos_y", 0.5}, {"scale", 0.8},
          {"chroma_key", "なし"}, {"flip_x", false}, {"fade_in", 0.0}, {"fade_out", 0.0}, {"speed", "x1.0"}};
}

// A caption without fade keys and with no animation; the fade test adds what it needs.
kr::Json text_record() {
  return {{"type", "text"},       {"start_time", 0.0},     {"end_time", 4.0},  {"text", "こんにちは"},
          {"font", "Noto Sans CJK JP"}, {"size", 64},      {"color", "#112233"}, {"bold", true},
          {"x_ratio", 0.5},       {"y_ratio", 0.8},        {"outline", false}, {"angle", 10.0},
          {"animation", "なし"}};
}

// Carries the box keys for whatever kind is asked for. A line made here therefore has no end
// points of its own.
kr::Json shape_record(const char* kind) {
  return {{"type", "shape"},   {"start_time", 0.0}, {"end_time", 4.0},         {"shape_type", kind},
          {"x_ratio", 0.5},    {"y_ratio", 0.5},    {"width_ratio", 0.3},       {"height_ratio", 0.3},
          {"fill_color", "#00ff00"}, {"fill_alpha", 128}, {"start_cap", "なし"}, {"end_cap", "なし"}};
}

// The record states the media length itself, so the panel tests need no sound file.
kr::Json audio_record() {
  return {{"type", "audio"}, {"start_time", 0.0}, {"end_time", 4.0}, {"file_path", "/nowhere/a.wav"},
          {"media_duration", 4.0}, {"volume", 80}};
}

}  // namespace

TEST(ClipToPanel, ShowingAClipRaisesItsTabFillsItAndChangesNothing) {
  PanelWindow w;
  struct Case {
    const char* track;
    kr::Json record;
    int tab;
  } cases[] = {
      {"Video 2", scene_record(), 1},
      {"Text 3", text_record(), 3},
      {"Shape 2", shape_record("直線"), 4},
      {"Audio 3", audio_record(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track);
    const kr::ClipPtr clip = w.add(c.track, c.record);
    const kr::Json before = *clip;
    const size_t depth = w.gui.document.undo_depth();
    // A known status text makes a message visible: if showing the clip or the blocked update
    // posted one, the check at the end of the loop would fail.
    w.gui.post_status("before");
    w.gui.reflect_clip_to_ui(clip);
    EXPECT_TRUE(w.gui.panel._is_updating_ui) << "the guard stays until pending events are handled";
    w.gui.update_selected_clip(true);  // blocked while the guard is set
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.gui.panel._is_updating_ui);
    EXPECT_EQ(w.gui.panel.notebook->currentIndex(), c.tab);
    EXPECT_EQ(w.gui.timeline.active_clip, clip);
    EXPECT_EQ(*clip, before);
    EXPECT_EQ(w.gui.document.undo_depth(), depth);
    EXPECT_EQ(w.gui.shell.status_var.get(), "before");
  }
  // The layer lists name each clip's own track, so the next clip goes there too.
  EXPECT_EQ(w.gui.panel.video_layer_var.get(), "Video 2");
  // These checks come after the loop on purpose: showing a clip of another kind must not reset the
  // lists of the tabs filled before it.
  EXPECT_EQ(w.gui.panel.text_layer_var.get(), "Text 3");
  EXPECT_EQ(w.gui.panel.shape_layer_var.get(), "Shape 2");
  EXPECT_EQ(w.gui.panel.audio_track_var.get(), "Audio 3");
  // What each tab shows.
  EXPECT_DOUBLE_EQ(w.gui.panel.clip_pos_x_var.get(), 25.0);
  // Positions are shown in percent but stored as fractions, so 0.25 reads 25.0. The scale is shown
  // as stored.
  EXPECT_DOUBLE_EQ(w.gui.panel.clip_scale_var.get(), 0.8);
  EXPECT_FALSE(w.gui.panel.shake_frame->isHidden()) << "the clip's effect shows its option row";
  EXPECT_EQ(w.gui.panel.text_input->toPlainText(), "こんにちは");
  EXPECT_EQ(w.gui.panel.size_var.get(), 64);
  EXPECT_EQ(w.gui.panel.text_color_hex, "#112233");
  EXPECT_FALSE(w.gui.panel.outline_var.get());
  EXPECT_EQ(w.gui.panel.shape_fill_alpha_var.get(), 128);
  // The shape shown was a line, so the line options replace the area options. With both end caps
  // set to "なし" there is no arrow head, and its size row stays hidden.
  EXPECT_FALSE(w.gui.panel.frame_line_config->isHidden());
  EXPECT_TRUE(w.gui.panel.frame_area_config->isHidden());
  EXPECT_TRUE(w.gui.panel.row_s_arrow_size->isHidden());
  EXPECT_EQ(w.gui.panel.clip_volume_var.get(), 80);
}

TEST(PanelToClip, TypedValueFollowsLiveAndOneCtrlZUndoesTheWholeEdit) {
  PanelWindow w;
  const kr::ClipPtr clip = w.add("Video 1", scene_record());
  w.select(clip);
  kr::SpinBox* x = w.spin_for(w.gui.panel.clip_pos_x_var);
  ASSERT_NE(x, nullptr);
  // The depth is read after spin_for, which writes to the bound variable, so the count covers the
  // typing alone.
  const size_t depth = w.gui.document.undo_depth();

  x->setFocus();
  QCoreApplication::processEvents();
  QTest::keyClick(x, Qt::Key_A, Qt::ControlModifier);
  // The 7 replaces the selected 25 and means 7 percent, stored as 0.07. The 0 that follows makes
  // it 70 percent, stored as 0.7.
  QTest::keyClick(x, Qt::Key_7);
  EXPECT_DOUBLE_EQ(kr::num(*clip, "pos_x", 0), 0.07) << "the clip follows each key stroke";
  EXPECT_EQ(w.gui.shell.status_var.get(), "クリップを更新しました");
  QTest::keyClick(x, Qt::Key_0);
  EXPECT_DOUBLE_EQ(kr::num(*clip, "pos_x", 0), 0.7);
  QTest::keyClick(x, Qt::Key_Return);
  EXPECT_EQ(w.gui.document.undo_depth(), depth + 1) << "one undo step for the whole edit";
  w.ctrl_z();  // leaving the field after Enter adds no second step
  EXPECT_EQ(w.gui.document.undo_depth(), depth);
  // The clip is fetched from the document again, so the check sees what the timeline holds after
  // the undo.
  const kr::ClipPtr restored = w.gui.document.tracks().at("Video 1").front();
  EXPECT_DOUBLE_EQ(kr::num(*restored, "pos_x", 0), 0.25) << "the step holds the value from before the typing";
}

TEST(PanelToClip, NumericFieldsRefuseTextThatIsNotANumber) {
  PanelWindow w;
  const kr::ClipPtr clip = w.add("Text 1", text_record());
  w.select(clip);
  kr::SpinBox* size = w.spin_for(w.gui.panel.size_var);
  ASSERT_NE(size, nullptr);
  struct Case {
    const char* typed;
    int size;
  } cases[] = {
      {"7x5", 75},  // the letter is refused as it is typed
      {"3.7", 3},   // a whole-number field takes no fraction
      {"abc", 3},   // nothing typed reaches the field: it keeps its number
  };
  // The rows share one field and one clip and build on each other: the 3 expected for "abc" is
  // what "3.7" left behind. There the point does more than vanish, or the result would be 37.
  for (const Case& c : cases) {
    PanelWindow::retype(size, c.typed);
    QTest::keyClick(size, Qt::Key_Return);
    EXPECT_EQ(w.gui.panel.size_var.get(), c.size) << c.typed;
    EXPECT_EQ(kr::integer(*clip, "size", 0), c.size) << c.typed;
  }
}

TEST(PanelToClip, AFieldOfAnotherTabLeavesTheClipAndTheHistoryAlone) {
  PanelWindow w;
  // Records without some of their kind's keys, as older files and the demo have them: a
  // write of values they already mean adds no keys and no undo step (no "changed" mark,
  // and a redo stays possible).
  kr::Json sparse_text = text_record();
  sparse_text.erase("outline");
  const kr::Json sparse_records[] = {shape_record("四角形"), sparse_text, scene_record()};
  const char* tracks[] = {"Shape 1", "Text 1", "Video 1"};
  // The text tab's size box is looked up once, in the first round, and then used while clips of
  // other kinds are selected.
  kr::SpinBox* size = nullptr;
  for (size_t i = 0; i < std::size(sparse_records); ++i) {
    SCOPED_TRACE(tracks[i]);
    const kr::ClipPtr clip = w.add(tracks[i], sparse_records[i]);
    w.select(clip);
    if (!size) size = w.spin_for(w.gui.panel.size_var);  // the text tab's
    ASSERT_NE(size, nullptr);
    const kr::Json before = *clip;
    const size_t depth = w.gui.document.undo_depth();
    // Asks for a write although nothing in the panel was changed. It must recognise equal values,
    // including defaults for keys the record lacks, and leave record and history untouched.
    w.gui.update_selected_clip(true);
    if (i != 1) QTest::keyClick(size, Qt::Key_Up);  // a caption's own field would change it
    EXPECT_EQ(*clip, before);
    EXPECT_EQ(w.gui.document.undo_depth(), depth);
  }

  const kr::ClipPtr audio = w.add("Audio 1", audio_record());
  w.select(audio);
  const size_t depth = w.gui.document.undo_depth();
  // A size field has no meaning for an audio clip, so stepping it must change nothing.
  QTest::keyClick(size, Qt::Key_Up);
  EXPECT_EQ(w.gui.document.undo_depth(), depth) << "an audio clip whose values stay takes no undo step";
  // Finding the box writes the volume variable and restores it. The depth was read before that, so
  // the single step expected below also shows that the lookup adds none.
  kr::SpinBox* volume = w.spin_for(w.gui.panel.clip_volume_var);
  QTest::keyClick(volume, Qt::Key_Up);
  // One press of Up moves the volume by ten, from 80 to 90.
  EXPECT_EQ(kr::integer(*audio, "volume", 0), 90);
  EXPECT_EQ(w.gui.document.undo_depth(), depth + 1);
  EXPECT_TRUE(w.gui.playback.audio_needs_update);
}

TEST(PanelToClip, AudioChangeDuringPlaybackStopsItAndSaysSo) {
  PanelWindow w;
  const kr::ClipPtr audio = w.add("Audio 1", audio_record());
  w.select(audio);
  w.gui.playback.is_playing = true;
  // Cleared after the clip was added and selected, so that a true value below cannot be left over
  // from that setup.
  w.gui.playback.audio_needs_update = false;
  QTest::keyClick(w.spin_for(w.gui.panel.clip_volume_var), Qt::Key_Up);
  EXPECT_FALSE(w.gui.playback.is_playing);
  EXPECT_TRUE(w.gui.playback.audio_needs_update);
  EXPECT_EQ(w.gui.shell.status_var.get(), "音声設定が変更されました。再生し直すと反映されます。");
}

TEST(PanelToClip, MotionSwitchedOnStartsWhereTheClipStands) {
  PanelWindow w;
  const kr::ClipPtr clip = w.add("Video 1", scene_record());
  w.select(clip);
  // The stale end position would be stored as 0.9. Switching motion on must overwrite it with the
  // clip's own position and scale, so that the movement begins as no movement at all: 0.25 and
  // 0.8.
  w.gui.panel.clip_pos_x_end_var.set("90.0");  // left over from another clip
  QCheckBox* move = w.check_box("移動:", 1);
  ASSERT_NE(move, nullptr);
  // The click lands near the left edge, on the box itself. A check box reacts to its box and
  // label, and the middle of a widget stretched by the layout may lie beside both.
  QTest::mouseClick(move, Qt::LeftButton, {}, QPoint(5, move->height() / 2));
  EXPECT_FALSE(w.gui.panel.motion_detail_frame->isHidden());
  EXPECT_TRUE(kr::flag(*clip, "use_motion", false));
  EXPECT_DOUBLE_EQ(kr::num(*clip, "pos_x_end", 0), 0.25);
  EXPECT_DOUBLE_EQ(kr::num(*clip, "scale_end", 0), 0.8);
}

TEST(PanelToClip, ClearingAFadeBoxHidesTheDurationsButKeepsThem) {
  PanelWindow w;
  kr::Json record = scene_record();
  // The record has a duration but no use_fade key, so the panel has to infer a ticked box from the
  // duration.
  record["fade_in"] = 1.5;
  const kr::ClipPtr clip = w.add("Video 1", record);
  w.select(clip);
  EXPECT_TRUE(w.gui.panel.use_fade_var.get());
  EXPECT_FALSE(w.gui.panel.row_v4_fade->isHidden());
  QCheckBox* fade = w.check_box("フェード:", 1);
  QTest::mouseClick(fade, Qt::LeftButton, {}, QPoint(5, fade->height() / 2));
  EXPECT_TRUE(w.gui.panel.row_v4_fade->isHidden());
  // The fallback is true, so this passes only if false was really stored in the record.
  EXPECT_FALSE(kr::flag(*clip, "use_fade", true));
  EXPECT_DOUBLE_EQ(kr::num(*clip, "fade_in", 0), 1.5);
}

TEST(PanelToClip, FadeInCaptionShowsOneSecondAndTakesItAtTheNextEdit) {
  PanelWindow w;
  kr::Json record = text_record();
  record["animation"] = "フェードイン";
  // The animation asks for a fade but its length is 0. The panel offers one second instead, and
  // merely showing it must not write that to the clip.
  record["fade_in"] = 0.0;
  const kr::ClipPtr clip = w.add("Text 1", record);
  w.select(clip);
  EXPECT_DOUBLE_EQ(w.gui.panel.text_fade_in_var.get(), 1.0);
  EXPECT_TRUE(w.gui.panel.use_text_fade_var.get());
  EXPECT_FALSE(w.gui.panel.row_text_fade->isHidden());
  EXPECT_DOUBLE_EQ(kr::num(*clip, "fade_in", -1), 0.0);
  QCheckBox* bold = w.check_box("太", 3);
  QTest::mouseClick(bold, Qt::LeftButton, {}, QPoint(5, bold->height() / 2));
  // Clicking the bold box writes the tab's other values along with it, so the one second shown
  // until now reaches the record, and use_fade with it.
  EXPECT_DOUBLE_EQ(kr::num(*clip, "fade_in", -1), 1.0);
  EXPECT_TRUE(kr::flag(*clip, "use_fade", false));
  EXPECT_FALSE(kr::flag(*clip, "bold", true));
}

TEST(PanelToClip, CaptionTypingIsLiveAndEmptyingStoresAnEmptyText) {
  PanelWindow w;
  const kr::ClipPtr clip = w.add("Text 2", text_record());
  w.select(clip);
  const size_t depth = w.gui.document.undo_depth();
  // The spaces in front and the line break at the end are typed but not stored.
  PanelWindow::retype(w.gui.panel.text_input, "  新しい字幕\n");
  EXPECT_EQ(kr::text(*clip, "text"), "新しい字幕");
  EXPECT_EQ(w.gui.document.undo_depth(), depth + 1) << "typing is one step";
  QTest::keyClick(w.gui.panel.text_input, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(w.gui.panel.text_input, Qt::Key_Delete);
  // The fallback "x" tells a stored empty text from a missing key.
  EXPECT_EQ(kr::text(*clip, "text", "x"), "");
  EXPECT_EQ(w.gui.document.tracks().at("Text 2").size(), 1u);
  // The focus never left the field, so typing and emptying belong to one edit, and a single undo
  // brings back the text from before both.
  w.ctrl_z();
  EXPECT_EQ(kr::text(*w.gui.document.tracks().at("Text 2").front(), "text"), "こんにちは");
}

TEST(PanelToClip, ShapeKindChosenInTheListIsOneUndoStep) {
  PanelWindow w;
  const kr::ClipPtr clip = w.add("Shape 1", shape_record("直線"));
  w.select(clip);
  const size_t depth = w.gui.document.undo_depth();
  QComboBox* kinds = w.gui.panel.shape_type_combo;
  kinds->setFocus();
  QTest::keyClick(kinds, Qt::Key_Up);  // "直線" -> "三角形"
  EXPECT_EQ(kr::text(*clip, "shape_type"), "三角形");
  // Leaving the line kind swaps the two option frames; a triangle has an area to fill.
  EXPECT_TRUE(w.gui.panel.frame_line_config->isHidden());
  EXPECT_FALSE(w.gui.panel.frame_area_config->isHidden());
  EXPECT_EQ(w.gui.document.undo_depth(), depth + 1);
  w.ctrl_z();
  EXPECT_EQ(kr::text(*w.gui.document.tracks().at("Shape 1").front(), "shape_type"), "直線");
}

TEST(PanelToClip, ArrowRowFollowsTheEndCapsOfALine) {
  PanelWindow w;
  const kr::ClipPtr clip = w.add("Shape 1", shape_record("直線"));
  w.select(clip);
  EXPECT_TRUE(w.gui.panel.row_s_arrow_size->isHidden());
  const size_t depth = w.gui.document.undo_depth();
  // The start cap stays at "なし": one arrow head is enough to need the size row.
  w.gui.panel.cb_end_cap->setFocus();
  QTest::keyClick(w.gui.panel.cb_end_cap, Qt::Key_Down);  // "矢印"
  EXPECT_FALSE(w.gui.panel.row_s_arrow_size->isHidden());
  EXPECT_EQ(kr::text(*clip, "end_cap"), "矢印");
  EXPECT_EQ(w.gui.document.undo_depth(), depth + 1);
}

// The cross-dissolve box on a selected scene shows and sets the join to the clip before
// it, on both sides of the cut, as one step; a scene with nothing before it cannot take one.
TEST(PanelToClip, CrossDissolveBoxShowsAndSetsTheCutBeforeTheClip) {
  PanelWindow w;
  kr::Json first = scene_record(), second = scene_record();
  // The second scene starts exactly where the first one ends, at 4.0, which gives the two a common
  // cut.
  second["start_time"] = 4.0;
  second["end_time"] = 8.0;
  const kr::ClipPtr a = w.add("Video 1", first), b = w.add("Video 1", second);
  w.gui.panel.auto_crossfade_var.set(true);  // the option for new scenes is on
  w.select(b);
  QCheckBox* box = w.check_box("クロスディゾルブ", 1);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked()) << "shows the clip, not the option";

  const size_t depth = w.gui.document.undo_depth();
  box->click();
  EXPECT_EQ(kr::text(*a, "transition_out"), "crossfade");
  EXPECT_EQ(kr::text(*b, "transition_in"), "crossfade");
  EXPECT_EQ(w.gui.document.undo_depth(), depth + 1);
  box->click();
  EXPECT_TRUE((*a)["transition_out"].is_null());
  EXPECT_TRUE((*b)["transition_in"].is_null());
  // Takes back the second click alone, so the dissolve set by the first one returns.
  w.gui.undo();
  // Read through the pointer taken before the undo, so the old value must come back into the same
  // record.
  EXPECT_EQ(kr::text(*a, "transition_out"), "crossfade");
  // The scene is selected again so that the box is filled from the restored record.
  w.select(b);
  EXPECT_TRUE(box->isChecked());

  w.select(a);  // nothing ends where it starts
  EXPECT_FALSE(box->isChecked());
  const size_t before = w.gui.document.undo_depth();
  // The first scene starts at 0 and has no neighbour before it. The click is refused: the box goes
  // back to unticked, no undo step is added and the status line shows a warning.
  box->click();
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(w.gui.document.undo_depth(), before);
  // Finding the prefix at position 0 means that the status text starts with it; the rest of the
  // wording is left open.
  EXPECT_EQ(w.gui.shell.status_var.get().rfind("警告: ", 0), 0u);
}

// 「長さ(秒)」 shows the selected scene's length; typing a new one moves its end live and
// is one step.
TEST(PanelToClip, LengthFieldShowsAndMovesTheEndOfTheSelectedScene) {
  PanelWindow w;
  kr::Json record = scene_record();
  record["start_time"] = 2.0;
  record["end_time"] = 6.5;
  const kr::ClipPtr clip = w.add("Video 1", record);
  w.select(clip);
  // The length is derived from the two stored times: 6.5 - 2.0 = 4.5.
  EXPECT_DOUBLE_EQ(w.gui.panel.scene_duration_var.get(), 4.5);
  kr::SpinBox* length = w.spin_for(w.gui.panel.scene_duration_var);
  ASSERT_NE(length, nullptr);
  const size_t depth = w.gui.document.undo_depth();
  PanelWindow::retype(length, "3");
  EXPECT_DOUBLE_EQ(kr::end_time(*clip), 5.0) << "live";
  // The start stays at 2.0 and the end moves: 3 gave 5.0, and 1.25 gives 3.25. Both entries are
  // made without leaving the field, and Return closes them as one edit.
  PanelWindow::retype(length, "1.25\n");
  EXPECT_DOUBLE_EQ(kr::end_time(*clip), 3.25);
  EXPECT_DOUBLE_EQ(kr::start_time(*clip), 2.0);
  EXPECT_EQ(w.gui.document.undo_depth(), depth + 1);
  w.ctrl_z();
  // The undo returns to the end from before the first entry, not to the 5.0 in between.
  EXPECT_DOUBLE_EQ(kr::end_time(*w.gui.document.tracks().at("Video 1").front()), 6.5);
}
