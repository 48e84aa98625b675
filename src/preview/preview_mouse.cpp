// The preview as an editing surface: a press picks the clip under the pointer (or a
// placement box, or the waveform), a drag moves or resizes it, a drag over an empty spot
// on the shape tab draws a new shape, and the wheel sizes the active clip. While the
// button is held only the overlays and boxes follow; the release composes the picture.
#include <QTabWidget>

#include <algorithm>

#include "app/kinoroll_gui.h"
#include "model/vocabulary.h"
#include "preview/preview_edits.h"
#include "preview/preview_geometry.h"
#include "preview/preview_hit_test.h"

namespace {

// The panel's shape tab, where a drag over an empty spot draws a new shape.
constexpr int SHAPE_TAB_INDEX = 4;
constexpr const char* LINE_SHAPE = kr::vocab::SHAPE_LINE;

// Ctrl, or Command on macOS (which Qt reports as Control); the Windows and macOS
// toolkits also count Alt (Option) as the secondary modifier.
bool is_modified_press(Qt::KeyboardModifiers mods) {
  Qt::KeyboardModifiers secondary = Qt::ControlModifier;
  if (KinorollGUI::IS_WIN || KinorollGUI::IS_MAC) secondary |= Qt::AltModifier;
  return (mods & secondary) != 0;
}

bool is_active_at(const kr::Json& clip, double t) { return kr::start_time(clip) <= t && t < kr::end_time(clip); }

}  // namespace

bool KinorollGUI::_offer_press_to_preview_boxes(const kr::CanvasEvent& e, bool handle_only) {
  kr::PreviewRoom& pv = preview;
  kr::ResizableRectangle* order[2] = {pv.preview_roi.get(), pv.preview_roi_end.get()};
  if (is_modified_press(e.modifiers)) std::swap(order[0], order[1]);
  for (kr::ResizableRectangle* box : order) {
    if (box && box->on_press(e, handle_only)) {
      pv.active_preview_roi = box;
      return true;
    }
  }
  return false;
}

std::optional<kr::PreviewHit> KinorollGUI::_find_preview_hit(const kr::PreviewGeometry& g, QPointF p) {
  const double t = playback.current_playback_time;
  const kr::CaptionMeasure measure = [&](const kr::Json& clip) {
    return std::optional(_measure_caption(clip, t, g.scale));
  };
  return kr::find_overlay_hit(tracks, t, g, p, timeline.active_clip, measure);
}

void KinorollGUI::on_preview_press(const kr::CanvasEvent& e) {
  kr::PreviewRoom& pv = preview;
  pv.preview_canvas->setFocus();
  const QPointF p(e.x, e.y);
  pv.is_dragging_preview = true;
  pv.active_preview_roi = nullptr;
  pv.preview_roi_saved = false;
  pv.preview_drag_data.reset();

  if (_offer_press_to_preview_boxes(e, true)) return;
  const auto g = preview_geometry();
  std::optional<kr::PreviewHit> hit = g ? _find_preview_hit(*g, p) : std::nullopt;
  if (!hit && panel.notebook && panel.notebook->currentIndex() == SHAPE_TAB_INDEX) {
    pv.is_drawing_shape = true;
    pv.shape_draw_start_pos = pv.shape_draw_current_pos = p;
    if (!timeline.selected_clips.empty()) _end_selection_from_preview();
    return;
  }
  if (!hit && _offer_press_to_preview_boxes(e, false)) return;
  if (!hit && g) {
    const double t = playback.current_playback_time;
    const kr::SceneSize size_of = [&](const kr::Json& clip) -> std::optional<std::pair<int, int>> {
      const cv::Mat pic = _render_clip_frame(clip, t);
      if (pic.empty()) return std::nullopt;
      return std::pair{pic.cols, pic.rows};
    };
    if (kr::ClipPtr scene = kr::find_scene_hit(tracks, t, *g, p, size_of)) hit = kr::PreviewHit{scene, ""};
  }
  if (!hit && panel.show_waveform_var.get() && pv.last_waveform_rect_ui &&
      kr::inside_rect(*pv.last_waveform_rect_ui, p)) {
    pv.preview_drag_data = kr::waveform_drag_record(panel.waveform_x_pct.get(), panel.waveform_y_pct.get(), p);
    return;
  }
  if (hit)
    _select_from_preview(*hit, p);
  else if (!timeline.selected_clips.empty())
    _end_selection_from_preview();
}

void KinorollGUI::_select_from_preview(const kr::PreviewHit& hit, QPointF p) {
  auto& selected = timeline.selected_clips;
  // A press on one of several selected clips keeps them all selected.
  if (std::find(selected.begin(), selected.end(), hit.clip) == selected.end()) selected = {hit.clip};
  timeline.active_clip = hit.clip;
  reflect_clip_to_ui(hit.clip);
  rebuild_preview_roi_managers();
  preview.preview_drag_data = kr::clip_drag_record(hit.clip, hit.mode, p);
  draw_timeline();
  update_preview();
}

void KinorollGUI::_end_selection_from_preview() {
  clear_selection();
  draw_timeline();
  update_preview();
  rebuild_roi_managers();
}

void KinorollGUI::on_preview_drag(const kr::CanvasEvent& e) {
  kr::PreviewRoom& pv = preview;
  const QPointF p(e.x, e.y);
  if (pv.active_preview_roi) {
    // A box drag is one edit: one undo snapshot, before its first change.
    if (!pv.preview_roi_saved) {
      save_state();
      pv.preview_roi_saved = true;
    }
    pv.active_preview_roi->on_drag(e);
    return;
  }
  if (pv.is_drawing_shape) {
    pv.shape_draw_current_pos = p;
    update_preview();
    return;
  }
  const auto g = preview_geometry();
  if (!g || !pv.preview_drag_data) return;
  kr::PreviewDrag& d = *pv.preview_drag_data;
  if (d.kind == kr::PreviewDrag::Kind::Waveform) {
    const auto [x_pct, y_pct] = kr::dragged_waveform(d, p, *g);
    panel.waveform_x_pct.set(x_pct);
    panel.waveform_y_pct.set(y_pct);
    update_preview();
    return;
  }
  if (!timeline.active_clip || !d.clip) return;
  if (!d.state_saved) {
    save_state();
    d.state_saved = true;
  }
  kr::apply_clip_drag(*d.clip, d, p, *g);
  reflect_clip_to_ui(d.clip);
  draw_timeline();
  update_preview();
}

void KinorollGUI::on_preview_release(const kr::CanvasEvent& e) {
  kr::PreviewRoom& pv = preview;
  pv.is_dragging_preview = false;
  if (pv.active_preview_roi) {
    pv.active_preview_roi->on_release(e);  // its change callback stores the last step
    pv.active_preview_roi = nullptr;
    update_preview();
    draw_timeline();
    return;
  }
  if (pv.is_drawing_shape) {
    _finish_drawn_shape();
    return;
  }
  pv.preview_drag_data.reset();
  update_preview();
  draw_timeline();
}

void KinorollGUI::_finish_drawn_shape() {
  kr::PreviewRoom& pv = preview;
  pv.is_drawing_shape = false;
  const auto g = preview_geometry();
  const bool line = panel.shape_type_var.get() == LINE_SHAPE;
  const auto geometry =
      g ? kr::drawn_shape_geometry(*g, pv.shape_draw_start_pos, pv.shape_draw_current_pos, line) : std::nullopt;
  if (!geometry) {
    update_preview();
    return;
  }
  save_state();
  const double t = playback.current_playback_time;
  kr::Json record = {{"id", kr::new_uuid4()},
                     {"type", kr::vocab::KIND_SHAPE},
                     {"start_time", t},
                     {"end_time", t + 5.0},
                     {"shape_type", panel.shape_type_var.get()},
                     {"fill_color", panel.shape_fill_color_hex},
                     {"fill_alpha", panel.shape_fill_alpha_var.get()},
                     {"outline", panel.shape_outline_var.get()},
                     {"outline_color", panel.shape_outline_color_hex},
                     {"outline_width", panel.shape_outline_width_var.get()},
                     {"angle", panel.shape_angle_var.get()},
                     {"fade_in", panel.shape_fade_in_var.get()},
                     {"fade_out", panel.shape_fade_out_var.get()},
                     {"animation", panel.shape_anim_var.get()},
                     {"arrow_size", panel.shape_arrow_size_var.get()},
                     {"arrow_angle", panel.shape_arrow_angle_var.get()},
                     {"start_cap", panel.shape_start_cap_var.get()},
                     {"end_cap", panel.shape_end_cap_var.get()}};
  record.update(*geometry);
  const kr::ClipPtr clip = kr::make_clip(std::move(record));
  tracks[panel.shape_layer_var.get()].push_back(clip);
  timeline.selected_clips = {clip};
  timeline.active_clip = clip;
  draw_timeline();
  update_preview();
  rebuild_preview_roi_managers();
  reflect_clip_to_ui(clip);
}

void KinorollGUI::on_preview_wheel(const kr::CanvasEvent& e) {
  const kr::ClipPtr clip = timeline.active_clip;
  if (!clip || !is_active_at(*clip, playback.current_playback_time)) return;
  save_state();
  const kr::WheelResult shown = kr::apply_wheel(*clip, e.wheel_delta);
  if (shown.scale) panel.clip_scale_var.set(*shown.scale);
  if (shown.size) panel.size_var.set(*shown.size);
  if (kr::type_of(*clip) != kr::vocab::KIND_AUDIO) update_preview();
}
