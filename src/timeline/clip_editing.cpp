// Commands on the selected clips: delete, split at the playhead, copy and paste, and
// the timeline's context menu that offers them.
#include <QKeyEvent>
#include <QMenu>

#include <string>

#include "app/kinoroll_gui.h"
#include "model/clip_edits.h"
#include "timeline/timeline_canvas.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Appends in place: `"literal" + std::string` trips a false -Wrestrict in GCC 12.
template <class... Parts>
std::string concat(const Parts&... parts) {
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

void KinorollGUI::delete_selected_clip() {
  if (timeline.selected_clips.empty()) return;
  kr::DeleteOutcome out;
  const std::vector<kr::ClipPtr> selected = timeline.selected_clips;
  document.edit("クリップの削除", [&](kr::DocumentEdit& e) { out = kr::delete_clips(e.tracks(), selected); });
  clear_selection();
  post_status(count_text(out.removed) + "のクリップを削除しました", "info");
}

void KinorollGUI::split_selected_clip() {
  if (timeline.selected_clips.empty()) return;
  kr::SplitOutcome out;
  const std::vector<kr::ClipPtr> selected = timeline.selected_clips;
  document.edit("クリップの分割", [&](kr::DocumentEdit& e) {
    for (const auto& clip : selected) e.clip(clip);
    out = kr::split_clips(e.tracks(), selected, playback.current_playback_time);
  });
  if (out.split == 0) {
    post_status("分割不可: スライダー（赤い線）を選択したクリップの上に移動してください", "warning");
    return;
  }
  timeline.selected_clips = std::move(out.selection);
  timeline.active_clip = timeline.selected_clips.back();
  draw_timeline();
  post_status(count_text(out.split) + "のクリップを分割しました", "success");
}

void KinorollGUI::copy_clip(bool from_key) {
  if (from_key && _focus_in_text_input()) return;
  if (timeline.selected_clips.empty()) return;
  timeline.clipboard = kr::copy_clips(document.tracks(), timeline.selected_clips);
  post_status(count_text(timeline.clipboard.size()) + "のクリップをコピーしました", "info");
}

void KinorollGUI::paste_clip(bool from_key, const std::optional<std::string>& target_track) {
  if (from_key && _focus_in_text_input()) return;
  if (timeline.clipboard.empty()) return;
  const std::map<std::string, std::string> layers{{"Video", panel.video_layer_var.get()},
                                                  {"Audio", panel.audio_track_var.get()},
                                                  {"Text", panel.text_layer_var.get()},
                                                  {"Shape", panel.shape_layer_var.get()}};
  kr::PasteOutcome out;
  document.edit("クリップの貼り付け", [&](kr::DocumentEdit& e) {
    out = kr::paste_clips(e.tracks(), timeline.clipboard, playback.current_playback_time, target_track, layers);
  });
  if (out.pasted.empty()) return;
  timeline.selected_clips = std::move(out.pasted);
  timeline.active_clip = timeline.selected_clips.back();
  reflect_clip_to_ui(timeline.active_clip);
  draw_timeline();
  update_preview();
  post_status(concat("[", target_track.value_or("指定トラック"), "] に ", count_text(timeline.clipboard.size()),
                     "のクリップを貼り付けました"),
              "success");
}

void KinorollGUI::show_context_menu(const kr::CanvasEvent& e) {
  on_tl_press(e);
  const auto row = get_track_from_y(timeline.tl_canvas ? timeline.tl_canvas->canvas_point(e).y() : e.y);
  QMenu menu(this);
  if (const size_t n = timeline.selected_clips.size()) {
    menu.addAction(qs(concat("📄 コピー (", count_text(n), ") (Ctrl+C)")), this, [this] { copy_clip(false); });
    menu.addAction(qs("✂️ スライダー位置で分割 (S)"), this, [this] { split_selected_clip(); });
    menu.addSeparator();
    menu.addAction(qs("🗑️ 削除 (Del)"), this, [this] { delete_selected_clip(); });
  }
  if (const size_t n = timeline.clipboard.size()) {
    if (!menu.isEmpty()) menu.addSeparator();
    if (row)
      menu.addAction(qs(concat("📋 [", *row, "] へ貼り付け (", count_text(n), ")")), this,
                     [this, row] { paste_clip(false, row); });
    else
      menu.addAction(qs(concat("📋 貼り付け (", count_text(n), ") (Ctrl+V)")), this, [this] { paste_clip(false); });
  }
  if (menu.isEmpty()) {
    // A Ctrl+left press goes on as a plain gesture; other buttons have no release to
    // end it.
    if (e.button != Qt::LeftButton) end_timeline_gesture(*this);
    return;
  }
  // The menu takes the release: end the gesture now, so that playback and keying do
  // not stay held until some later click.
  end_timeline_gesture(*this);
  if (shell.dialogs.context_menu) {
    if (QAction* chosen = shell.dialogs.context_menu(menu)) chosen->trigger();
    return;
  }
  const QPoint at = timeline.tl_canvas ? timeline.tl_canvas->viewport()->mapToGlobal(QPoint(e.x, e.y)) : QPoint();
  menu.exec(at);
}

bool KinorollGUI::on_timeline_key(QKeyEvent* e) {
  const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  switch (e->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      delete_selected_clip();
      return true;
    case Qt::Key_S:
      if (!plain) return false;
      split_selected_clip();
      return true;
    default:
      return false;
  }
}
