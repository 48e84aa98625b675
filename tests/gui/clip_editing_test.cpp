// Delete, split, copy and paste as the user reaches them: timeline keys, window keys
// and the context menu, each undone by one Ctrl+Z.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include "support/timeline_driver.h"
#include "timeline/clip_editing.h"

using namespace kr;
using namespace kr::test;

// One document goes through the whole chain of split, Delete, Backspace and three undos, so each
// stage starts from what the one before it left.
TEST(ClipEditing, TimelineKeysSplitAndDeleteTheSelection) {
  TimelineDriver d;
  auto scene = d.add("Video 1", still(0.0, 6.0));
  auto sound = d.add("Audio 1", {{"type", "audio"}, {"start_time", 0.0}, {"end_time", 6.0}, {"fade_out", 1.0}});
  d.redraw();
  d.click(d.at(1.0, "Video 1"));
  // The Ctrl modifier keeps the video clip selected while the sound joins it, so S below cuts two
  // clips in one undo step.
  d.click(d.at(1.0, "Audio 1"), Qt::ControlModifier);
  d.gui->playback.current_playback_time = 2.0;
  // Cleared by hand so that the check after the key proves the split itself asks for a new sound
  // mix.
  d.gui->playback.audio_needs_update = false;

  d.key(Qt::Key_S);
  EXPECT_EQ(d.gui->shell.status_var.get(), "2個のクリップを分割しました");
  EXPECT_EQ(d.gui->document.undo_depth(), 1u);
  EXPECT_TRUE(d.gui->playback.audio_needs_update);
  ASSERT_EQ(d.gui->document.tracks().at("Video 1").size(), 2u);
  const auto& sel = d.gui->timeline.selected_clips;
  ASSERT_EQ(sel.size(), 2u);
  // Cut at 2.0, each clip of 0 to 6 leaves a left piece at index 0 and a right piece of 2 to 6 at
  // index 1. The selection moves to the right pieces, which is what Delete then removes.
  EXPECT_EQ(sel[0], d.gui->document.tracks().at("Video 1")[1]);  // the right-hand pieces
  EXPECT_EQ(sel[1], d.gui->document.tracks().at("Audio 1")[1]);
  EXPECT_EQ(d.gui->timeline.active_clip, sel[1]);
  // `scene` still points at the clip made before the split: the left piece is that same object,
  // shortened in place from 6.0 to 2.0.
  EXPECT_DOUBLE_EQ(end_time(*scene), 2.0);
  // The one-second fade belonged to the old end at 6.0. The left piece now stops in mid-sound at
  // 2.0, so its fade-out has to be zero.
  EXPECT_EQ(num(*sound, "fade_out", -1), 0.0);

  d.key(Qt::Key_Delete);
  EXPECT_EQ(d.gui->shell.status_var.get(), "2個のクリップを削除しました");
  EXPECT_EQ(d.gui->document.tracks().at("Video 1"), std::vector<ClipPtr>{scene});
  EXPECT_TRUE(d.gui->timeline.selected_clips.empty());
  EXPECT_EQ(d.gui->document.undo_depth(), 2u);

  // The sound's left piece still covers 0 to 2, so a click at 1.0 finds it. Backspace must delete
  // just as Delete does.
  d.click(d.at(1.0, "Audio 1"));
  d.key(Qt::Key_Backspace);
  EXPECT_TRUE(d.gui->document.tracks().at("Audio 1").empty());

  // Each step comes back with one undo.
  d.gui->undo();
  EXPECT_EQ(d.gui->document.tracks().at("Audio 1").size(), 1u);
  d.gui->undo();
  EXPECT_EQ(d.gui->document.tracks().at("Video 1").size(), 2u);
  d.gui->undo();
  // The clip is looked up in the document again instead of being read through `scene`, so the
  // check is of what undo restored.
  ASSERT_EQ(d.gui->document.tracks().at("Video 1").size(), 1u);
  EXPECT_DOUBLE_EQ(end_time(*d.gui->document.tracks().at("Video 1")[0]), 6.0);
}

TEST(ClipEditing, SplitAtAnEdgeWarnsAndLeavesNoSnapshot) {
  TimelineDriver d;
  d.add("Text 1", {{"type", "text"}, {"text", "t"}, {"start_time", 3.0}, {"end_time", 5.0}});
  d.redraw();
  d.click(d.at(4.0, "Text 1"));
  d.gui->playback.current_playback_time = 3.05;
  d.key(Qt::Key_S);
  EXPECT_EQ(d.gui->shell.status_var.get(), "分割不可: スライダー（赤い線）を選択したクリップの上に移動してください");
  EXPECT_EQ(d.gui->document.undo_depth(), 0u);
  EXPECT_EQ(d.gui->document.tracks().at("Text 1").size(), 1u);
  // Nothing selected: the keys do nothing at all.
  d.click(d.at(20.0, "Text 1"));
  // A known text on the status line shows up even a repeated warning: if either key posted
  // anything, "before" would be gone.
  d.gui->post_status("before");
  d.key(Qt::Key_S);
  d.key(Qt::Key_Delete);
  EXPECT_EQ(d.gui->shell.status_var.get(), "before");
}

TEST(ClipEditing, CtrlCAndCtrlVWorkWindowWideButNotInTextFields) {
  TimelineDriver d;
  // Keyboard focus takes effect only in an active window, and the rest of the test depends on
  // which widget has it.
  d.activate();
  d.add("Video 2", still(1.0, 2.0));
  d.add("Video 3", still(3.0, 5.0));
  d.redraw();
  // The press is at 0.5, left of the clip that starts at 3.0, so it hits empty row and starts a
  // band instead of a move. The band ends at 4.0, inside the clip of 3.0 to 5.0: touching a clip
  // is enough to select it.
  d.press(d.at(0.5, "Video 3"));  // rubber band over both
  d.move(d.at(4.0, "Video 2"));
  d.release(d.at(4.0, "Video 2"));
  ASSERT_EQ(d.gui->timeline.selected_clips.size(), 2u);

  QTest::keyClick(d.gui->timeline.tl_canvas, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(d.gui->shell.status_var.get(), "2個のクリップをコピーしました");
  ASSERT_EQ(d.gui->timeline.clipboard.size(), 2u);

  // While the caption box has the focus the keys are the box's own.
  d.gui->panel.text_input->setFocus();
  QCoreApplication::processEvents();
  QTest::keyClick(d.gui->panel.text_input, Qt::Key_V, Qt::ControlModifier);
  // Called directly as well as by key, so the refusal is shown to lie in the paste function and
  // not just in where the key press goes.
  paste_clip(*d.gui, true);
  EXPECT_NE(d.gui->document.undo_text(), "クリップの貼り付け");
  EXPECT_EQ(d.gui->document.tracks().clip_count(), 2u);
  // Taken here and not assumed to be zero, so the last check counts just the paste made on the
  // canvas.
  const size_t depth = d.gui->document.undo_depth();

  d.gui->timeline.tl_canvas->setFocus();
  d.gui->panel.video_layer_var.set("Video 3");
  d.gui->playback.current_playback_time = 10.0;
  QTest::keyClick(d.gui->timeline.tl_canvas, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(d.gui->shell.status_var.get(), "[指定トラック] に 2個のクリップを貼り付けました");
  ASSERT_EQ(d.gui->document.tracks().at("Video 3").size(), 3u);  // both pasted clips, the second clamped
  // The copied clips began at 1.0 and 3.0. With the playhead at 10.0 the earlier one lands at 10.0
  // and the later one keeps its distance of 2.0 and lands at 12.0. The track's list is not sorted
  // by time: the clip at 12.0 comes first.
  EXPECT_DOUBLE_EQ(start_time(*d.gui->document.tracks().at("Video 3")[1]), 12.0);
  EXPECT_DOUBLE_EQ(start_time(*d.gui->document.tracks().at("Video 3")[2]), 10.0);
  EXPECT_EQ(d.gui->timeline.selected_clips.size(), 2u);
  EXPECT_EQ(d.gui->timeline.active_clip, d.gui->document.tracks().at("Video 3")[2]);
  EXPECT_EQ(d.gui->document.undo_depth(), depth + 1);
}

// The steps build on each other: the copy chosen in the middle fills the clipboard that the later
// menus offer to paste.
TEST(ClipEditing, ContextMenuOffersWhatTheSelectionAndClipboardAllow) {
  TimelineDriver d;
  auto a = d.add("Video 2", still(1.0, 2.0));
  d.add("Video 3", still(3.0, 5.0));
  d.redraw();
  auto& tl = d.gui->timeline;

  // Empty row, nothing selected, empty clipboard: no menu.
  d.right_click(d.at(30.0, "Video 1"));
  EXPECT_EQ(d.menus_shown, 0);
  EXPECT_FALSE(tl.drag_info.has_value());
  EXPECT_FALSE(tl.is_dragging_timeline);

  // On a clip: it becomes selected, and the menu acts on it.
  d.right_click(d.at(1.5, "Video 2"));
  EXPECT_EQ(tl.selected_clips, std::vector<ClipPtr>{a});
  // The clipboard is still empty, so no paste entry appears.
  EXPECT_EQ(d.menu_texts, (QStringList{"📄 コピー (1個) (Ctrl+C)", "✂️ スライダー位置で分割 (S)", "-", "🗑️ 削除 (Del)"}));
  EXPECT_FALSE(tl.drag_info.has_value());  // the gesture ends with the menu
  EXPECT_FALSE(tl.is_dragging_timeline);

  // Ctrl+click adds the other clip; choose copy.
  d.choose = "📄 コピー (2個) (Ctrl+C)";
  // No right click follows: this Ctrl+click opens the menu too, and the entry set in `choose` is
  // taken from it.
  d.click(d.at(4.0, "Video 3"), Qt::ControlModifier);
  EXPECT_EQ(tl.clipboard.size(), 2u);
  EXPECT_FALSE(tl.drag_info.has_value());

  // An empty row with a clipboard offers pasting there.
  d.choose = "📋 [Video 1] へ貼り付け (2個)";
  d.gui->playback.current_playback_time = 20.0;
  d.right_click(d.at(30.0, "Video 1"));
  EXPECT_EQ(d.menu_texts, QStringList{"📋 [Video 1] へ貼り付け (2個)"});
  EXPECT_EQ(d.gui->shell.status_var.get(), "[Video 1] に 2個のクリップを貼り付けました");
  ASSERT_EQ(tl.selected_clips.size(), 2u);
  // The originals lay on Video 2 and Video 3. Pasted at Video 1 they keep their distance in rows
  // and take Video 1 and Video 2.
  EXPECT_EQ(d.gui->document.tracks().track_holding(tl.selected_clips[0]), std::optional<std::string>("Video 1"));
  EXPECT_EQ(d.gui->document.tracks().track_holding(tl.selected_clips[1]), std::optional<std::string>("Video 2"));
  // The paste starts at the playhead, 20.0, and not at the clicked time, 30.0. The click only
  // picks the row.
  EXPECT_DOUBLE_EQ(start_time(*tl.selected_clips[0]), 20.0);
  // Copying added no undo step; the paste is the one counted.
  EXPECT_EQ(d.gui->document.undo_depth(), 1u);

  // Below the rows, with a selection: every entry, pasting without a target.
  d.choose.clear();
  d.right_click(d.below_rows(1.5));
  // The click below the rows drops the selection the paste had left, so only the paste entry
  // without a track name remains.
  EXPECT_TRUE(tl.selected_clips.empty());
  EXPECT_EQ(d.menu_texts, QStringList{"📋 貼り付け (2個) (Ctrl+V)"});
  d.click(d.at(1.5, "Video 2"));
  d.right_click(d.at(1.5, "Video 2"));
  // The four entries seen earlier, then a separator and the paste entry for the clicked row.
  EXPECT_EQ(d.menu_texts.size(), 6);
  EXPECT_EQ(d.menu_texts[4], "-");
  EXPECT_EQ(d.menu_texts[5], "📋 [Video 2] へ貼り付け (2個)");
}
