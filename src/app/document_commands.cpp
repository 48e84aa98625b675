// The document as the window sees it: undo and redo, the selection kept valid, and every
// view refreshed from the document's change notices.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "app/kinoroll_gui.h"
#include "app/project_commands.h"
#include "app/version.h"
#include "model/vocabulary.h"
#include "preview/preview_roi_boxes.h"
#include "source/media_panel.h"
#include "source/region_selection.h"
#include "timeline/timeline_view.h"

namespace {

// Gives false when the change names no tracks.
bool touches_video_tracks(const kr::DocumentChange& c) {
  return std::any_of(c.tracks.begin(), c.tracks.end(), [](const std::string& name) {
    return kr::get_track_category(name) == kr::vocab::category_word(kr::vocab::TrackCategory::Video);
  });
}

// Drops selected clips that the document no longer holds. Clips are matched by the address of
// their record, not by id, so a clip replaced by a new record with the same id counts as gone.
void prune_selection(KinorollGUI& gui) {
  if (gui.timeline.selected_clips.empty() && !gui.timeline.active_clip) return;
  std::unordered_set<const kr::Json*> present;
  for (const auto& track : gui.document.tracks().tracks())
    for (const auto& clip : track.clips) present.insert(clip.get());
  std::erase_if(gui.timeline.selected_clips, [&](const kr::ClipPtr& clip) { return !present.count(clip.get()); });
  if (gui.timeline.active_clip && !present.count(gui.timeline.active_clip.get())) gui.timeline.active_clip.reset();
}

}  // namespace

// Ctrl+Z, Ctrl+C and Ctrl+V belong to these widgets while they have the keyboard focus.
bool KinorollGUI::_focus_in_text_input() const {
  const QWidget* w = QApplication::focusWidget();
  // The application reports no focus widget while none of its windows is active; the window's own
  // remembered one is used then.
  if (!w) w = focusWidget();
  // The focus may sit on a child inside an editor widget, so the parents are tried too, up to the
  // window that holds them.
  for (; w; w = w->parentWidget()) {
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
        qobject_cast<const QTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QComboBox*>(w))
      return true;
    if (w->isWindow()) break;
  }
  return false;
}

void KinorollGUI::undo(bool from_key) {
  // Only the shortcut gives way to a text field; a call with from_key false always acts on the
  // document.
  if (from_key && _focus_in_text_input()) return;
  if (!document.undo()) {
    post_status("元に戻す履歴がありません", "warning");
    return;
  }
  post_status("操作を元に戻しました (Undo)", "info");
}

void KinorollGUI::redo(bool from_key) {
  if (from_key && _focus_in_text_input()) return;
  if (!document.redo()) {
    post_status("やり直す履歴がありません", "warning");
    return;
  }
  post_status("操作をやり直しました (Redo)", "info");
}

// The selection is put right before anything is drawn, since the drawing and panel code below
// reads it. A replaced document clears it entirely, while a structural change only removes clips
// that are gone.
void KinorollGUI::on_document_changed(const kr::DocumentChange& c) {
  if (c.audio) playback.audio_needs_update = true;
  if (c.replaced())
    clear_selection();
  else if (c.structural())
    prune_selection(*this);
  if (c.media) show_media_list(*this);
  // The comparison must come before the next line, which overwrites the remembered size.
  const bool size_changed = preview.shown_out_size != std::pair{document.settings().out_w, document.settings().out_h};
  preview.shown_out_size = {document.settings().out_w, document.settings().out_h};
  // The folder label too.
  if ((c.settings || c.media) && c.origin != kr::EditOrigin::Panel) show_project_settings(*this);

  // While clips are dragged on the timeline only they are redrawn; the release shows the rest.
  if (timeline.drag_info && timeline.drag_info->edits_clips() && !c.replaced()) {
    // Redraws the selected clips and any others the change names, each once: with A and B selected
    // and a change to B and C, the list is A, B, C. The early return leaves out the full timeline,
    // the panel and update_preview.
    std::vector<kr::ClipPtr> moved = timeline.selected_clips;
    for (const auto& clip : c.clips)
      if (std::find(moved.begin(), moved.end(), clip) == moved.end()) moved.push_back(clip);
    redraw_timeline_clips(*this, moved);
    sync_preview_roi_boxes(*this);
    update_title();
    return;
  }

  draw_timeline();
  const kr::ClipPtr active = timeline.active_clip;
  // Decides between refilling the panel and only rebuilding the region boxes. A Panel edit of the
  // active clip skips reflect_clip_to_ui but still reaches rebuild_roi_managers through
  // active_touched. A SourceCanvas edit gets neither, and only the timeline, preview and title are
  // refreshed.
  const bool active_touched = active && c.touches(active);
  // A view does not refill itself from its own edit: the panel would lose the cursor in
  // the field being typed in, the source canvas the box being dragged.
  if (active_touched && c.origin != kr::EditOrigin::Panel && c.origin != kr::EditOrigin::SourceCanvas)
    reflect_clip_to_ui(active);
  else if (c.origin != kr::EditOrigin::SourceCanvas &&
           (c.replaced() || size_changed || active_touched || touches_video_tracks(c)))
    rebuild_roi_managers(*this);
  update_preview();
  update_title();
}

// Changes the selection state only; the caller has to redraw.
void KinorollGUI::clear_selection() {
  timeline.selected_clips.clear();
  timeline.active_clip.reset();
}

namespace {

std::string project_display_name(const KinorollGUI& gui) {
  if (!gui.last_project_path) return "無題";
  return std::filesystem::path(*gui.last_project_path).filename().string();
}

}  // namespace

void KinorollGUI::update_title() {
  // The stamp is fetched once and kept, because the title is rebuilt on every document change.
  if (shell.build_stamp.empty()) shell.build_stamp = get_build_datetime_str();
  const std::string mark = document.is_modified() ? "● " : "";
  setWindowTitle(QString::fromStdString(mark + project_display_name(*this) + " - Kinoroll " KINOROLL_VERSION_TEXT "（" +
                                        shell.build_stamp + "）"));
}

kr::ClipPtr KinorollGUI::find_clip_by_id(const std::string& clip_id) const {
  return document.tracks().find_clip_by_id(clip_id);
}

std::optional<std::string> KinorollGUI::get_track_of_clip(const std::string& clip_id) const {
  return document.tracks().get_track_of_clip(clip_id);
}

const std::vector<std::string>& KinorollGUI::get_track_list() { return kr::get_track_list(); }

std::optional<std::string> KinorollGUI::get_track_category(const std::string& name) {
  return kr::get_track_category(name);
}
