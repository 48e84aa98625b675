// Left-button gestures on the timeline: seeking on the ruler, selecting and dragging
// clips (move across tracks of their kind, trim either end), and the rubber band.
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPen>

#include <algorithm>

#include "app/kinoroll_gui.h"
#include "preview/canvas_tags.h"
#include "timeline/drag_rules.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_layout.h"
#include "util/time_format.h"

namespace {

const QString RUBBER_BAND_TAG = QStringLiteral("rubberband");

bool ctrl_held(const kr::CanvasEvent& e) { return e.modifiers & (Qt::ControlModifier | Qt::MetaModifier); }

// The item kinds a press can grab, and the gesture each starts.
struct Grip {
  const char* tag;
  const char* mode;
};
constexpr Grip GRIPS[] = {{"clip", "move"}, {"clip_left", "resize_left"}, {"clip_right", "resize_right"}};

}  // namespace

QPointF KinorollGUI::_timeline_point(const kr::CanvasEvent& e) const {
  if (!timeline.tl_canvas) return {e.x, e.y};
  return {e.x + timeline.tl_canvas->visible_left(), e.y + timeline.tl_canvas->visible_top()};
}

void KinorollGUI::on_tl_press(const kr::CanvasEvent& e) {
  if (timeline.tl_canvas) timeline.tl_canvas->setFocus(Qt::MouseFocusReason);
  timeline.is_dragging_timeline = true;
  const QPointF p = _timeline_point(e);
  if (p.y() < kr::TL_RULER_HEIGHT) {
    if (playback.is_playing) pause_playback();
    _seek_timeline_to(p.x());
    rebuild_roi_managers();
    timeline.drag_info = kr::TimelineDrag{"seek"};
    return;
  }
  const auto [clip, mode] = _clip_under(p);
  if (clip)
    _press_on_clip(clip, mode, ctrl_held(e), p);
  else
    _press_on_empty_space(ctrl_held(e), p);
  draw_timeline();
}

std::pair<kr::ClipPtr, std::string> KinorollGUI::_clip_under(QPointF p) const {
  if (!timeline.tl_canvas) return {};
  const QRectF square(p - QPointF(1, 1), p + QPointF(1, 1));
  // Topmost first; labels, waveforms, the playhead and the names are passed over.
  for (QGraphicsItem* item : timeline.tl_canvas->canvas_scene()->items(square, Qt::IntersectsItemShape,
                                                                          Qt::DescendingOrder)) {
    const QStringList tags = kr::tags_of(item);
    if (tags.size() < 2) continue;
    for (const auto& grip : GRIPS)
      if (tags[0] == QLatin1String(grip.tag))
        // An id that is gone from the table makes this a press on empty space.
        return {find_clip_by_id(tags[1].toStdString()), grip.mode};
  }
  return {};
}

void KinorollGUI::_press_on_clip(const kr::ClipPtr& clip, const std::string& mode, bool ctrl, QPointF p) {
  auto& sel = timeline.selected_clips;
  const auto found = std::find(sel.begin(), sel.end(), clip);
  if (ctrl && found != sel.end()) {
    sel.erase(found);
    if (timeline.active_clip == clip) timeline.active_clip = sel.empty() ? nullptr : sel.back();
  } else if (ctrl) {
    sel.push_back(clip);
    timeline.active_clip = clip;
  } else {
    // A press on a member of a multiple selection keeps it, so it can be dragged whole.
    if (found == sel.end()) sel = {clip};
    timeline.active_clip = clip;
  }
  if (timeline.active_clip) {
    reflect_clip_to_ui(timeline.active_clip);
    sync_preview_roi_boxes();
  }

  kr::TimelineDrag drag{mode, p.x(), p.y()};
  for (const auto& c : sel)
    if (const auto track = document.tracks().track_holding(c)) drag.orig_times.push_back(kr::record_origin(*c, *track));
  drag.target_clip_id = kr::id_of(*clip);
  drag.merge_key = "timeline drag " + std::to_string(++timeline.drag_serial);
  timeline.drag_info = std::move(drag);
  update_preview();
}

void KinorollGUI::_press_on_empty_space(bool ctrl, QPointF p) {
  if (!ctrl) clear_selection();
  timeline.drag_info = kr::TimelineDrag{"rubberband", p.x(), p.y()};
  update_preview();
  rebuild_roi_managers();
}

void KinorollGUI::_seek_timeline_to(double canvas_x) {
  set_playhead(get_snapped_time(std::max(0.0, canvas_x / timeline.pixels_per_second)));
  draw_timeline();
  update_preview();
  sync_preview_roi_boxes();
}

void KinorollGUI::on_tl_drag(const kr::CanvasEvent& e) {
  if (!timeline.drag_info) return;
  kr::TimelineDrag& drag = *timeline.drag_info;
  const QPointF p = _timeline_point(e);
  if (drag.mode == "seek") {
    _seek_timeline_to(p.x());
    return;
  }
  if (drag.mode == "rubberband") {
    _draw_rubber_band(QPointF(drag.start_x, drag.start_y), p);
    return;
  }
  if (!drag.edits_clips()) return;
  // Always from the recorded times, so rounding never accumulates over a long drag. The
  // whole drag is one step of the document; its notices redraw the moved clips.
  const double delta = (p.x() - drag.start_x) / timeline.pixels_per_second;
  const bool move = drag.mode == "move";
  if (document.edit(
          move ? "クリップの移動" : "クリップの長さ変更",
          [&](kr::DocumentEdit& e) { move ? _drag_selection(e, delta, p.y()) : _drag_trim(e, delta); },
          {kr::EditOrigin::Timeline, drag.merge_key}))
    drag.state_saved = true;
}

void KinorollGUI::_drag_selection(kr::DocumentEdit& e, double delta, double canvas_y) {
  const kr::TimelineDrag& drag = *timeline.drag_info;
  const kr::ClipPtr& active = timeline.active_clip;
  const kr::DragOrigin* start = active ? drag.origin_of(kr::id_of(*active)) : nullptr;
  const auto start_row = start ? std::optional<std::string>(start->track) : std::nullopt;
  for (const auto& clip : timeline.selected_clips) e.clip(clip);
  const auto changes =
      kr::apply_move_step(e.tracks(), timeline.selected_clips, drag.orig_times, start_row, get_track_at_y(canvas_y),
                          delta, playback.current_playback_time, kr::snap_threshold(timeline.pixels_per_second));
  for (const auto& change : changes) {
    const std::string kind = kr::type_of(*change.clip);
    // New scenes follow the layer the active scene was dragged to.
    if (change.clip == active && (kind == "video" || kind == "movie")) panel.video_layer_var.set(change.track);
  }
}

void KinorollGUI::_drag_trim(kr::DocumentEdit& e, double delta) {
  const kr::TimelineDrag& drag = *timeline.drag_info;
  const kr::ClipPtr clip = find_clip_by_id(drag.target_clip_id);
  const kr::DragOrigin* origin = drag.origin_of(drag.target_clip_id);
  if (!clip || !origin) return;
  const auto candidates = kr::trim_snap_candidates(document.tracks(), *origin, playback.current_playback_time);
  kr::apply_trim(e.clip(clip), kr::trim_clip_times(*clip, *origin, drag.mode == "resize_left", delta, candidates,
                                                   kr::snap_threshold(timeline.pixels_per_second)));
}

void KinorollGUI::_draw_rubber_band(QPointF from, QPointF to) {
  if (!timeline.tl_canvas) return;
  QGraphicsScene* scene = timeline.tl_canvas->canvas_scene();
  kr::delete_tag(scene, RUBBER_BAND_TAG);
  QPen pen(QColor("white"), 1);
  pen.setDashPattern({4, 4});
  auto* rect = scene->addRect(QRectF(from, to).normalized(), pen, Qt::NoBrush);
  rect->setZValue(200);
  kr::set_tags(rect, {RUBBER_BAND_TAG});
}

void KinorollGUI::on_tl_release(const kr::CanvasEvent& e) {
  if (!timeline.drag_info) return;
  timeline.is_dragging_timeline = false;
  const kr::TimelineDrag drag = std::move(*timeline.drag_info);
  timeline.drag_info.reset();
  if (drag.mode == "seek") {
    update_preview();
  } else if (drag.mode == "rubberband") {
    _finish_rubber_band(drag, _timeline_point(e), ctrl_held(e));
  } else if (drag.edits_clips()) {
    document.close_merge();
    if (drag.state_saved) draw_timeline();
    update_preview();
  }
}

void KinorollGUI::_finish_rubber_band(const kr::TimelineDrag& drag, QPointF p, bool ctrl) {
  if (timeline.tl_canvas) kr::delete_tag(timeline.tl_canvas->canvas_scene(), RUBBER_BAND_TAG);
  const auto hits = kr::rubber_band_hits(document.tracks(), timeline.track_heights, drag.start_x, drag.start_y, p.x(), p.y(),
                                         timeline.pixels_per_second);
  auto& sel = timeline.selected_clips;
  if (!ctrl) sel.clear();
  for (const auto& c : hits)
    if (std::find(sel.begin(), sel.end(), c) == sel.end()) sel.push_back(c);
  timeline.active_clip = sel.empty() ? nullptr : sel.back();
  if (timeline.active_clip) reflect_clip_to_ui(timeline.active_clip);
  draw_timeline();
}
