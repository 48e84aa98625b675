// Left-button gestures on the timeline: seeking on the ruler, selecting and dragging
// clips (move across tracks of their kind, trim either end), and the rubber band.
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPen>

#include <algorithm>

#include "app/kinoroll_gui.h"
#include "preview/canvas_tags.h"
#include "preview/preview_roi_boxes.h"
#include "source/region_selection.h"
#include "timeline/drag_rules.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_layout.h"
#include "timeline/timeline_mouse.h"
#include "timeline/timeline_view.h"
#include "util/time_format.h"

namespace {

// Turns a press, the moves after it and the release into one gesture, recorded in
// gui.timeline.drag_info from press to release. The press picks the mode from where it lands
// (ruler, clip body, clip end or empty space) and settles the selection. Moves then seek, stretch
// the band or edit the document, and the release takes the record away and finishes the gesture. A
// move or release that finds no record does nothing. Positions are canvas coordinates, and x
// divided by pixels_per_second gives seconds.
const QString RUBBER_BAND_TAG = QStringLiteral("rubberband");

// Qt on macOS reports Command as ControlModifier and the Control key as MetaModifier, so either
// one counts there.
bool ctrl_held(const kr::CanvasEvent& e) { return e.modifiers & (Qt::ControlModifier | Qt::MetaModifier); }

// The item kinds a press can grab, and the gesture each starts.
struct Grip {
  const char* tag;
  const char* mode;
};
constexpr Grip GRIPS[] = {{"clip", "move"}, {"clip_left", "resize_left"}, {"clip_right", "resize_right"}};

QPointF timeline_point(KinorollGUI& gui, const kr::CanvasEvent& e) {
  return gui.timeline.tl_canvas ? gui.timeline.tl_canvas->canvas_point(e) : QPointF(e.x, e.y);
}

// Tests a 2 × 2 px square around the point, so a press just beside a thin grip still catches it.
// The grips lie over the body because draw_clip adds them after it, so a press on a clip's end
// trims rather than moves. The tag names must match those draw_clip sets.
std::pair<kr::ClipPtr, std::string> clip_under(KinorollGUI& gui, QPointF p) {
  if (!gui.timeline.tl_canvas) return {};
  const QRectF square(p - QPointF(1, 1), p + QPointF(1, 1));
  // Topmost first; labels, waveforms, the playhead and the names are passed over.
  for (QGraphicsItem* item : gui.timeline.tl_canvas->canvas_scene()->items(square, Qt::IntersectsItemShape,
                                                                          Qt::DescendingOrder)) {
    const QStringList tags = kr::tags_of(item);
    if (tags.size() < 2) continue;
    for (const auto& grip : GRIPS)
      if (tags[0] == QLatin1String(grip.tag))
        // An id that is gone from the table makes this a press on empty space.
        return {gui.find_clip_by_id(tags[1].toStdString()), grip.mode};
  }
  return {};
}

// Ctrl toggles the clip in the selection, and removing the active clip makes the last one left
// active. A drag starts even after such a removal: a move then carries the remaining clips, while
// a trim finds no origin for its target and changes nothing.
void press_on_clip(KinorollGUI& gui, const kr::ClipPtr& clip, const std::string& mode, bool ctrl, QPointF p) {
  auto& sel = gui.timeline.selected_clips;
  const auto found = std::find(sel.begin(), sel.end(), clip);
  if (ctrl && found != sel.end()) {
    sel.erase(found);
    if (gui.timeline.active_clip == clip) gui.timeline.active_clip = sel.empty() ? nullptr : sel.back();
  } else if (ctrl) {
    sel.push_back(clip);
    gui.timeline.active_clip = clip;
  } else {
    // A press on a member of a multiple selection keeps it, so it can be dragged whole.
    if (found == sel.end()) sel = {clip};
    gui.timeline.active_clip = clip;
  }
  if (gui.timeline.active_clip) {
    gui.reflect_clip_to_ui(gui.timeline.active_clip);
    sync_preview_roi_boxes(gui);
  }

  // Recorded once the selection is settled, because each later step computes from these origins. A
  // selected clip that no track holds gets none.
  kr::TimelineDrag drag{mode, p.x(), p.y()};
  for (const auto& c : sel)
    if (const auto track = gui.document.tracks().track_holding(c)) drag.orig_times.push_back(kr::record_origin(*c, *track));
  drag.target_clip_id = kr::id_of(*clip);
  // A new number for each press keeps two successive drags of the same clip from sharing a merge
  // key.
  drag.merge_key = "timeline drag " + std::to_string(++gui.timeline.drag_serial);
  gui.timeline.drag_info = std::move(drag);
  gui.update_preview();
}

void press_on_empty_space(KinorollGUI& gui, bool ctrl, QPointF p) {
  if (!ctrl) gui.clear_selection();
  gui.timeline.drag_info = kr::TimelineDrag{"rubberband", p.x(), p.y()};
  gui.update_preview();
  rebuild_roi_managers(gui);
}

// The clamp keeps a pointer left of time 0 at 0. At 20 px per second, x = 203 gives 10.15 s, which
// snaps to a clip edge at 10.0 s. The playhead is not part of the redraw fingerprint, so a seek
// alone just moves its two items.
void seek_timeline_to(KinorollGUI& gui, double canvas_x) {
  gui.set_playhead(get_snapped_time(gui, std::max(0.0, canvas_x / gui.timeline.pixels_per_second)));
  gui.draw_timeline();
  gui.update_preview();
  sync_preview_roi_boxes(gui);
}

void drag_selection(KinorollGUI& gui, kr::DocumentEdit& e, double delta, double canvas_y) {
  const kr::TimelineDrag& drag = *gui.timeline.drag_info;
  const kr::ClipPtr& active = gui.timeline.active_clip;
  const kr::DragOrigin* start = active ? drag.origin_of(kr::id_of(*active)) : nullptr;
  const auto start_row = start ? std::optional<std::string>(start->track) : std::nullopt;
  // Called for its effect on the edit alone; the result is dropped here, whereas drag_trim writes
  // through it.
  for (const auto& clip : gui.timeline.selected_clips) e.clip(clip);
  const auto changes =
      kr::apply_move_step(e.tracks(), gui.timeline.selected_clips, drag.orig_times, start_row,
                          get_track_at_y(gui, canvas_y), delta, gui.playback.current_playback_time,
                          kr::snap_threshold(gui.timeline.pixels_per_second));
  for (const auto& change : changes) {
    const std::string kind = kr::type_of(*change.clip);
    // New scenes follow the layer the active scene was dragged to.
    if (change.clip == active && (kind == "video" || kind == "movie")) gui.panel.video_layer_var.set(change.track);
  }
}

// Trims just the clip that was pressed, even when several are selected. It leaves the document as
// it is when the clip is gone or has no recorded origin.
void drag_trim(KinorollGUI& gui, kr::DocumentEdit& e, double delta) {
  const kr::TimelineDrag& drag = *gui.timeline.drag_info;
  const kr::ClipPtr clip = gui.find_clip_by_id(drag.target_clip_id);
  const kr::DragOrigin* origin = drag.origin_of(drag.target_clip_id);
  if (!clip || !origin) return;
  const auto candidates = kr::trim_snap_candidates(gui.document.tracks(), *origin, gui.playback.current_playback_time);
  kr::apply_trim(e.clip(clip), kr::trim_clip_times(*clip, *origin, drag.mode == "resize_left", delta, candidates,
                                                   kr::snap_threshold(gui.timeline.pixels_per_second)));
}

void draw_rubber_band(KinorollGUI& gui, QPointF from, QPointF to) {
  if (!gui.timeline.tl_canvas) return;
  QGraphicsScene* scene = gui.timeline.tl_canvas->canvas_scene();
  kr::delete_tag(scene, RUBBER_BAND_TAG);
  QPen pen(QColor("white"), 1);
  pen.setDashPattern({4, 4});
  // Normalized because the band may be pulled up or left: from (100, 80) to (40, 30) gives x 40, y
  // 30, width 60, height 50. Its z of 200 puts it over the pinned names and corner.
  auto* rect = scene->addRect(QRectF(from, to).normalized(), pen, Qt::NoBrush);
  rect->setZValue(200);
  kr::set_tags(rect, {RUBBER_BAND_TAG});
}

// Ctrl is read at the release, so the hits join the old selection only if it is held then. The
// band is deleted by hand because draw_timeline clears the scene only when the fingerprint has
// changed, and an unchanged selection leaves it the same.
void finish_rubber_band(KinorollGUI& gui, const kr::TimelineDrag& drag, QPointF p, bool ctrl) {
  if (gui.timeline.tl_canvas) kr::delete_tag(gui.timeline.tl_canvas->canvas_scene(), RUBBER_BAND_TAG);
  const auto hits = kr::rubber_band_hits(gui.document.tracks(), gui.timeline.track_heights, drag.start_x, drag.start_y, p.x(), p.y(),
                                         gui.timeline.pixels_per_second);
  auto& sel = gui.timeline.selected_clips;
  if (!ctrl) sel.clear();
  for (const auto& c : hits)
    if (std::find(sel.begin(), sel.end(), c) == sel.end()) sel.push_back(c);
  gui.timeline.active_clip = sel.empty() ? nullptr : sel.back();
  if (gui.timeline.active_clip) gui.reflect_clip_to_ui(gui.timeline.active_clip);
  gui.draw_timeline();
}

}  // namespace

void on_tl_press(KinorollGUI& gui, const kr::CanvasEvent& e) {
  if (gui.timeline.tl_canvas) gui.timeline.tl_canvas->setFocus(Qt::MouseFocusReason);
  gui.timeline.is_dragging_timeline = true;
  const QPointF p = timeline_point(gui, e);
  if (p.y() < kr::TL_RULER_HEIGHT) {
    if (gui.playback.is_playing) gui.pause_playback();
    seek_timeline_to(gui, p.x());
    // Done once per press; the moves that follow only sync the boxes, through seek_timeline_to.
    rebuild_roi_managers(gui);
    gui.timeline.drag_info = kr::TimelineDrag{"seek"};
    return;
  }
  const auto [clip, mode] = clip_under(gui, p);
  if (clip)
    press_on_clip(gui, clip, mode, ctrl_held(e), p);
  else
    press_on_empty_space(gui, ctrl_held(e), p);
  gui.draw_timeline();
}

void on_tl_drag(KinorollGUI& gui, const kr::CanvasEvent& e) {
  if (!gui.timeline.drag_info) return;
  // A reference into drag_info: nothing reached from the edit below may reset the record before
  // state_saved is written.
  kr::TimelineDrag& drag = *gui.timeline.drag_info;
  const QPointF p = timeline_point(gui, e);
  if (drag.mode == "seek") {
    seek_timeline_to(gui, p.x());
    return;
  }
  if (drag.mode == "rubberband") {
    draw_rubber_band(gui, QPointF(drag.start_x, drag.start_y), p);
    return;
  }
  if (!drag.edits_clips()) return;
  // Always from the recorded times, so rounding never accumulates over a long drag. The
  // whole drag is one step of the document; its notices redraw the moved clips.
  const double delta = (p.x() - drag.start_x) / gui.timeline.pixels_per_second;
  const bool move = drag.mode == "move";
  // With 20 px per second, a pull from x = 100 to 160 makes delta 3 s on each step, measured from
  // the origins. The shared merge key joins the steps.
  if (gui.document.edit(
          move ? "クリップの移動" : "クリップの長さ変更",
          [&](kr::DocumentEdit& e) { move ? drag_selection(gui, e, delta, p.y()) : drag_trim(gui, e, delta); },
          {kr::EditOrigin::Timeline, drag.merge_key}))
    drag.state_saved = true;
}

void on_tl_release(KinorollGUI& gui, const kr::CanvasEvent& e) {
  if (!gui.timeline.drag_info) return;
  gui.timeline.is_dragging_timeline = false;
  // Taken out and reset first, so the redraws below run with no gesture in progress.
  const kr::TimelineDrag drag = std::move(*gui.timeline.drag_info);
  gui.timeline.drag_info.reset();
  if (drag.mode == "seek") {
    gui.update_preview();
  } else if (drag.mode == "rubberband") {
    finish_rubber_band(gui, drag, timeline_point(gui, e), ctrl_held(e));
  } else if (drag.edits_clips()) {
    // A plain click on a clip comes here too; with state_saved still false it needs no further
    // redraw, since the press has drawn the selection.
    gui.document.close_merge();
    if (drag.state_saved) gui.draw_timeline();
    gui.update_preview();
  }
}

