// Track table, selection and undo as the window sees them.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "app/kinoroll_gui.h"

namespace {

// Ctrl+Z belongs to these widgets while they have the keyboard focus.
bool is_text_input(const QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
        qobject_cast<const QTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QComboBox*>(w))
      return true;
    if (w->isWindow()) break;
  }
  return false;
}

}  // namespace

void KinorollGUI::save_state() {
  end_live_edit();  // a later commit of the panel is an undo step of its own
  undo_stack.push(tracks);
}

void KinorollGUI::undo(bool from_key) {
  if (from_key) {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus) focus = focusWidget();
    if (is_text_input(focus)) return;
  }
  std::optional<kr::TrackTable> snapshot = undo_stack.pop();
  if (!snapshot) {
    post_status("元に戻す履歴がありません", "warning");
    return;
  }
  tracks = std::move(*snapshot);
  clear_selection();
  playback.audio_needs_update = true;
  draw_timeline();
  update_preview();
  post_status("操作を元に戻しました (Undo)", "info");
}

void KinorollGUI::clear_selection() {
  timeline.selected_clips.clear();
  timeline.active_clip.reset();
}

kr::ClipPtr KinorollGUI::find_clip_by_id(const std::string& clip_id) const {
  return tracks.find_clip_by_id(clip_id);
}

std::optional<std::string> KinorollGUI::get_track_of_clip(const std::string& clip_id) const {
  return tracks.get_track_of_clip(clip_id);
}

const std::vector<std::string>& KinorollGUI::get_track_list() { return kr::get_track_list(); }

std::optional<std::string> KinorollGUI::get_track_category(const std::string& name) {
  return kr::get_track_category(name);
}
