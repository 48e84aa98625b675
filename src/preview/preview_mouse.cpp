// The preview as an editing surface: a press picks the clip under the pointer (or a
// placement box, or the waveform), a drag moves or resizes it, a drag over an empty spot
// on the shape tab draws a new shape, and the wheel sizes the active clip. While the
// button is held only the overlays and boxes follow; the release composes the picture.
#include <QTabWidget>

#include <algorithm>

#include "app/kinoroll_gui.h"
#include "model/clip_records.h"
#include "model/vocabulary.h"
#include "panel/panel_fields.h"
#include "preview/preview_mouse.h"
#include "preview/preview_roi_boxes.h"
#include "render/engine_context.h"
#include "render/scene_clip.h"
#include "render/text_layer.h"
#include "preview/preview_edits.h"
#include "preview/preview_geometry.h"
#include "preview/preview_hit_test.h"
#include "source/region_selection.h"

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

// The end is excluded: a clip from 2 to 5 is active at 2 but not at 5, so of two clips that meet
// only the later one counts.
bool is_active_at(const kr::Json& clip, double t) { return kr::start_time(clip) <= t && t < kr::end_time(clip); }

// The Start box is asked first, or the End box on a modified press, which lets either be reached
// where they overlap. The box that accepts becomes active_preview_roi, to which the drag and
// release handlers send their events.
bool offer_press_to_preview_boxes(KinorollGUI& gui, const kr::CanvasEvent& e, bool handle_only) {
  kr::PreviewRoom& pv = gui.preview;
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

// Captions are measured at the geometry's scale, so their size is in canvas pixels like the
// pointer.
std::optional<kr::PreviewHit> find_preview_hit(KinorollGUI& gui, const kr::PreviewGeometry& g, QPointF p) {
  const double t = gui.playback.current_playback_time;
  const kr::CaptionMeasure measure = [&](const kr::Json& clip) {
    return std::optional(kr::measure_caption(clip, t, g.scale, gui.engine().fonts()));
  };
  return kr::find_overlay_hit(gui.document.tracks(), t, g, p, gui.timeline.active_clip, measure);
}

void select_from_preview(KinorollGUI& gui, const kr::PreviewHit& hit, QPointF p) {
  auto& selected = gui.timeline.selected_clips;
  // A press on one of several selected clips keeps them all selected.
  if (std::find(selected.begin(), selected.end(), hit.clip) == selected.end()) selected = {hit.clip};
  // Must be set before the boxes are rebuilt, because they are made for the active clip.
  gui.timeline.active_clip = hit.clip;
  gui.reflect_clip_to_ui(hit.clip);
  rebuild_preview_roi_managers(gui);
  // on_preview_drag changes a clip only while this record exists; it holds the mode found by the
  // hit test and the point of the press.
  gui.preview.preview_drag_data = kr::clip_drag_record(hit.clip, hit.mode, p);
  gui.draw_timeline();
  gui.update_preview();
}

void end_selection_from_preview(KinorollGUI& gui) {
  gui.clear_selection();
  gui.draw_timeline();
  gui.update_preview();
  rebuild_roi_managers(gui);
}

void finish_drawn_shape(KinorollGUI& gui) {
  kr::PreviewRoom& pv = gui.preview;
  // Cleared before the early return below, so the gesture ends even when no shape comes of it.
  pv.is_drawing_shape = false;
  const auto g = gui.preview_geometry();
  const bool line = gui.panel.shape_type_var.get() == LINE_SHAPE;
  const auto geometry =
      g ? kr::drawn_shape_geometry(*g, pv.shape_draw_start_pos, pv.shape_draw_current_pos, line) : std::nullopt;
  if (!geometry) {
    gui.update_preview();
    return;
  }
  const kr::ClipPtr clip =
      kr::make_clip(kr::drawn_shape_record(kr::read_shape_fields(gui.panel), gui.playback.current_playback_time, *geometry));
  gui.timeline.selected_clips = {clip};
  // Set before rebuild_preview_roi_managers below, which reads it to make the boxes.
  gui.timeline.active_clip = clip;
  const std::string track = gui.panel.shape_layer_var.get();
  // Added at the end of its track, where the hit test looks first.
  gui.document.edit("図形の追加", [&](kr::DocumentEdit& e) { e.track(track).push_back(clip); });
  rebuild_preview_roi_managers(gui);
  gui.reflect_clip_to_ui(clip);
}

}  // namespace

// The press goes to the first taker in this order: box handles, captions and shapes, a new drawing
// on the shape tab, box bodies, scene clips, the waveform. If nothing takes it, the selection
// ends. The state left behind (an active box, the drawing flag or a drag record) tells the drag
// and release handlers which gesture is running.
void on_preview_press(KinorollGUI& gui, const kr::CanvasEvent& e) {
  kr::PreviewRoom& pv = gui.preview;
  pv.preview_canvas->setFocus();
  const QPointF p(e.x, e.y);
  pv.is_dragging_preview = true;
  // Remains of an earlier gesture must go first: on_preview_drag checks the active box before
  // anything else and would send this drag to it.
  pv.active_preview_roi = nullptr;
  pv.preview_roi_moved = false;
  pv.preview_drag_data.reset();
  // One drag, one step of the document, whatever it moves.
  pv.drag_merge_key = "preview drag " + std::to_string(++pv.drag_serial);

  // Handles only, so that a corner can be grabbed even where a caption or shape lies under it.
  if (offer_press_to_preview_boxes(gui, e, true)) return;
  const auto g = gui.preview_geometry();
  std::optional<kr::PreviewHit> hit = g ? find_preview_hit(gui, *g, p) : std::nullopt;
  // Returns before box bodies and scene clips are asked, so a shape can be drawn on top of them.
  if (!hit && gui.panel.notebook && gui.panel.notebook->currentIndex() == SHAPE_TAB_INDEX) {
    pv.is_drawing_shape = true;
    pv.shape_draw_start_pos = pv.shape_draw_current_pos = p;
    if (!gui.timeline.selected_clips.empty()) end_selection_from_preview(gui);
    return;
  }
  // Box bodies come after the overlays; a box covering the picture would otherwise keep captions
  // and shapes from being picked.
  if (!hit && offer_press_to_preview_boxes(gui, e, false)) return;
  if (!hit && g) {
    const double t = gui.playback.current_playback_time;
    // Measuring a scene clip means rendering its frame, so this is left until the cheaper tests
    // have failed, and the search stops at the first hit.
    const kr::SceneSize size_of = [&](const kr::Json& clip) -> std::optional<std::pair<int, int>> {
      const cv::Mat pic = kr::render_clip_frame(gui.preview_renderer(), clip, t);
      if (pic.empty()) return std::nullopt;
      return std::pair{pic.cols, pic.rows};
    };
    if (kr::ClipPtr scene = kr::find_scene_hit(gui.document.tracks(), t, *g, p, size_of))
      hit = kr::PreviewHit{scene, ""};
  }
  if (!hit && gui.panel.show_waveform_var.get() && pv.last_waveform_rect_ui &&
      kr::inside_rect(*pv.last_waveform_rect_ui, p)) {
    // Returns without touching the selection, so moving the waveform leaves the selected clips
    // selected.
    pv.preview_drag_data = kr::waveform_drag_record(gui.panel.waveform_x_pct.get(), gui.panel.waveform_y_pct.get(), p);
    return;
  }
  if (hit)
    select_from_preview(gui, *hit, p);
  else if (!gui.timeline.selected_clips.empty())
    end_selection_from_preview(gui);
}

// Follows the gesture begun by the press: an active box first, then a shape being drawn, then the
// drag record. With none of them the motion changes nothing.
void on_preview_drag(KinorollGUI& gui, const kr::CanvasEvent& e) {
  kr::PreviewRoom& pv = gui.preview;
  const QPointF p(e.x, e.y);
  if (pv.active_preview_roi) {
    // Must be set before on_drag, whose callback on_preview_roi_changed stores nothing while this
    // is false.
    pv.preview_roi_moved = true;
    pv.active_preview_roi->on_drag(e);  // its change callback stores the placement
    return;
  }
  if (pv.is_drawing_shape) {
    pv.shape_draw_current_pos = p;
    gui.update_preview();
    return;
  }
  // Worked out anew for each event; without a laid-out canvas the motion is ignored.
  const auto g = gui.preview_geometry();
  if (!g || !pv.preview_drag_data) return;
  kr::PreviewDrag& d = *pv.preview_drag_data;
  if (d.kind == kr::PreviewDrag::Kind::Waveform) {
    const auto [x_pct, y_pct] = kr::dragged_waveform(d, p, *g);
    gui.document.edit(
        "波形の移動",
        [&](kr::DocumentEdit& e) {
          e.settings().waveform_x_pct = x_pct;
          e.settings().waveform_y_pct = y_pct;
        },
        {kr::EditOrigin::Preview, pv.drag_merge_key});
    return;
  }
  if (!gui.timeline.active_clip || !d.clip) return;
  gui.document.edit("クリップの移動", [&](kr::DocumentEdit& e) { kr::apply_clip_drag(e.clip(d.clip), d, p, *g); },
                {kr::EditOrigin::Preview, pv.drag_merge_key});
}

void on_preview_release(KinorollGUI& gui, const kr::CanvasEvent& e) {
  kr::PreviewRoom& pv = gui.preview;
  pv.is_dragging_preview = false;
  gui.document.close_merge();
  if (pv.active_preview_roi) {
    pv.active_preview_roi->on_release(e);  // its change callback stores the last step
    // Dropped only after on_release, since on_preview_roi_changed needs the active box to store
    // the placement. It must be dropped all the same, as sync_preview_roi_boxes does not remake
    // boxes while one is active.
    pv.active_preview_roi = nullptr;
    gui.update_preview();
    gui.draw_timeline();
    return;
  }
  if (pv.is_drawing_shape) {
    finish_drawn_shape(gui);
    return;
  }
  pv.preview_drag_data.reset();
  gui.update_preview();
  gui.draw_timeline();
}

// Acts on the active clip wherever the pointer is, and only while that clip is active at the
// playback time, so a clip that is not in the picture keeps its size.
void on_preview_wheel(KinorollGUI& gui, const kr::CanvasEvent& e) {
  const kr::ClipPtr clip = gui.timeline.active_clip;
  if (!clip || !is_active_at(*clip, gui.playback.current_playback_time)) return;
  gui.document.edit("サイズの変更", [&](kr::DocumentEdit& edit) { kr::apply_wheel(edit.clip(clip), e.wheel_delta); },
                {kr::EditOrigin::Preview, {}});
}
