// Commands on the selected clips: delete, split at the playhead, copy and paste, and
// the timeline's context menu that offers them.
#include <QKeyEvent>
#include <QMenu>

#include <string>

#include "app/kinoroll_gui.h"
#include "model/clip_edits.h"
#include "timeline/clip_editing.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_mouse.h"
#include "timeline/timeline_view.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Appends in place: `"literal" + std::string` trips a false -Wrestrict in GCC 12.
template <class... Parts>
std::string concat(const Parts&... parts) {
  // The fold runs from left to right, ((s += a) += b), so the parts are joined in the order given.
  std::string s;
  (s += ... += parts);
  return s;
}

std::string count_text(size_t n) { return concat(std::to_string(n), "個"); }

void end_timeline_gesture(KinorollGUI& gui) {
  gui.timeline.drag_info.reset();
  gui.timeline.is_dragging_timeline = false;
}

}  // namespace

void delete_selected_clip(KinorollGUI& gui) {
  if (gui.timeline.selected_clips.empty()) return;
  kr::DeleteOutcome out;
  // The edit works on a copy of the list, independent of the live selection that is cleared below.
  const std::vector<kr::ClipPtr> selected = gui.timeline.selected_clips;
  gui.document.edit("クリップの削除", [&](kr::DocumentEdit& e) { out = kr::delete_clips(e.tracks(), selected); });
  // Cleared after the edit so that the selection does not go on holding clips that have left the
  // tracks.
  gui.clear_selection();
  gui.post_status(count_text(out.removed) + "のクリップを削除しました", "info");
}

void split_selected_clip(KinorollGUI& gui) {
  if (gui.timeline.selected_clips.empty()) return;
  kr::SplitOutcome out;
  const std::vector<kr::ClipPtr> selected = gui.timeline.selected_clips;
  gui.document.edit("クリップの分割", [&](kr::DocumentEdit& e) {
    // Each selected clip is first requested through the edit, the same access by which
    // add_media_scene writes to an existing clip, and only then does split_clips work on the
    // tracks.
    for (const auto& clip : selected) e.clip(clip);
    out = kr::split_clips(e.tracks(), selected, gui.playback.current_playback_time);
  });
  // Nothing was split at the playhead, so the selection stays as it was and the user is told where
  // to move the playhead.
  if (out.split == 0) {
    gui.post_status("分割不可: スライダー（赤い線）を選択したクリップの上に移動してください", "warning");
    return;
  }
  // Taking back() relies on split_clips returning at least one selected clip whenever it reports a
  // split.
  gui.timeline.selected_clips = std::move(out.selection);
  gui.timeline.active_clip = gui.timeline.selected_clips.back();
  gui.draw_timeline();
  gui.post_status(count_text(out.split) + "のクリップを分割しました", "success");
}

// Called from the keyboard, the command gives way to a focused text input, where the same keys
// concern the text. The context menu passes false and skips that test.
void copy_clip(KinorollGUI& gui, bool from_key) {
  if (from_key && gui._focus_in_text_input()) return;
  if (gui.timeline.selected_clips.empty()) return;
  // Replaces the earlier clipboard content. The document is only read, so no edit is opened.
  gui.timeline.clipboard = kr::copy_clips(gui.document.tracks(), gui.timeline.selected_clips);
  gui.post_status(count_text(gui.timeline.clipboard.size()) + "のクリップをコピーしました", "info");
}

// The target track is set when the menu was opened over a row; otherwise the map offers the
// panel's current track for each kind of clip. The clipboard is kept, so the same clips can be
// pasted again.
void paste_clip(KinorollGUI& gui, bool from_key, const std::optional<std::string>& target_track) {
  if (from_key && gui._focus_in_text_input()) return;
  if (gui.timeline.clipboard.empty()) return;
  const std::map<std::string, std::string> layers{{"Video", gui.panel.video_layer_var.get()},
                                                  {"Audio", gui.panel.audio_track_var.get()},
                                                  {"Text", gui.panel.text_layer_var.get()},
                                                  {"Shape", gui.panel.shape_layer_var.get()}};
  kr::PasteOutcome out;
  gui.document.edit("クリップの貼り付け", [&](kr::DocumentEdit& e) {
    out = kr::paste_clips(e.tracks(), gui.timeline.clipboard, gui.playback.current_playback_time, target_track, layers);
  });
  // Leaves before the selection is replaced, since back() below needs at least one pasted clip.
  if (out.pasted.empty()) return;
  gui.timeline.selected_clips = std::move(out.pasted);
  gui.timeline.active_clip = gui.timeline.selected_clips.back();
  gui.reflect_clip_to_ui(gui.timeline.active_clip);
  gui.draw_timeline();
  gui.update_preview();
  gui.post_status(concat("[", target_track.value_or("指定トラック"), "] に ", count_text(gui.timeline.clipboard.size()),
                     "のクリップを貼り付けました"),
              "success");
}

void show_context_menu(KinorollGUI& gui, const kr::CanvasEvent& e) {
  // The press is handled before the menu is built, so the entries and their counts reflect the
  // selection it leaves.
  on_tl_press(gui, e);
  // The canvas converts the event's position to its own coordinates to find the row; without a
  // canvas the raw y is used.
  const auto row = get_track_from_y(gui, gui.timeline.tl_canvas ? gui.timeline.tl_canvas->canvas_point(e).y() : e.y);
  QMenu menu(&gui);
  if (const size_t n = gui.timeline.selected_clips.size()) {
    menu.addAction(qs(concat("📄 コピー (", count_text(n), ") (Ctrl+C)")), &gui, [g = &gui] { copy_clip(*g, false); });
    menu.addAction(qs("✂️ スライダー位置で分割 (S)"), &gui, [g = &gui] { split_selected_clip(*g); });
    menu.addSeparator();
    menu.addAction(qs("🗑️ 削除 (Del)"), &gui, [g = &gui] { delete_selected_clip(*g); });
  }
  if (const size_t n = gui.timeline.clipboard.size()) {
    if (!menu.isEmpty()) menu.addSeparator();
    if (row)
      menu.addAction(qs(concat("📋 [", *row, "] へ貼り付け (", count_text(n), ")")), &gui,
                     [g = &gui, row] { paste_clip(*g, false, row); });
    else
      menu.addAction(qs(concat("📋 貼り付け (", count_text(n), ") (Ctrl+V)")), &gui, [g = &gui] { paste_clip(*g, false); });
  }
  if (menu.isEmpty()) {
    // A Ctrl+left press goes on as a plain gesture; other buttons have no release to
    // end it.
    if (e.button != Qt::LeftButton) end_timeline_gesture(gui);
    return;
  }
  // The menu takes the release: end the gesture now, so that playback and keying do
  // not stay held until some later click.
  end_timeline_gesture(gui);
  // A callback set in the shell stands in for showing the menu. It returns the chosen action,
  // which is triggered by hand here; null means nothing was chosen.
  if (gui.shell.dialogs.context_menu) {
    if (QAction* chosen = gui.shell.dialogs.context_menu(menu)) chosen->trigger();
    return;
  }
  kr::TimelineCanvas* canvas = gui.timeline.tl_canvas;
  // The popup position uses the event's viewport coordinates, not the canvas point used for
  // finding the row.
  const QPoint at = canvas ? canvas->viewport()->mapToGlobal(QPoint(e.x, e.y)) : QPoint();
  menu.exec(at);
}

// Returns true when the key was consumed. Delete and Backspace count as consumed even with nothing
// selected and whatever modifiers are held.
bool on_timeline_key(KinorollGUI& gui, QKeyEvent* e) {
  // Shift is not in the mask, so Shift+S still splits, while Ctrl+S returns false and is left to
  // the caller.
  const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  switch (e->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      delete_selected_clip(gui);
      return true;
    case Qt::Key_S:
      if (!plain) return false;
      split_selected_clip(gui);
      return true;
    default:
      return false;
  }
}
