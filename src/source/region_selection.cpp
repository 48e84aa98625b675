// The camera region boxes on the source canvas: which boxes exist and where they start,
// the mouse gestures that draw, move and resize them, and the maximise menu.
#include <QAction>
#include <QMenu>

#include "app/kinoroll_gui.h"
#include "model/camera_region.h"
#include "model/vocabulary.h"
#include "render/picture_cache.h"
#include "source/media_panel.h"
#include "source/panel_box_commands.h"
#include "source/region_selection.h"

namespace {

constexpr const char* CAMERA_WORK = kr::vocab::EFFECT_CAMERA_WORK;
constexpr const char* LINKED_COLOR = "#00FFFF";
constexpr const char* LINKED_LABEL = "Start(前と連結)";
constexpr const char* START_COLOR = "#44ff44";
constexpr const char* START_LABEL = "Start：ドラッグ";
constexpr const char* END_COLOR = "#ff4444";

std::string end_label() {
  return std::string("End：") + (KinorollGUI::IS_MAC ? "Command" : "Ctrl") + "+ドラッグ";
}

bool is_scene(const kr::Json& clip) {
  const std::string type = kr::type_of(clip);
  return type == "video" || type == "movie";
}

// Ctrl, or Command on macOS, where Qt reports Command as Control and Option as Alt.
bool secondary_modifier(Qt::KeyboardModifiers m) {
  if (KinorollGUI::IS_MAC) return m & (Qt::ControlModifier | Qt::AltModifier);
  return m & Qt::ControlModifier;
}

// The box takes the press (a handle or its inside) and comes to the top, or it is
// cleared so that the drag draws it anew from the press point.
void press_box(kr::ResizableRectangle& box, const kr::CanvasEvent& e) {
  if (box.on_press(e)) {
    box.lift();
    return;
  }
  box.clear();
  box.start_pos = QPointF(e.x, e.y);
}

// Nothing selected, camera work: the End region of the panel's track's last scene, when it
// shows the medium on the canvas; the next scene carries the camera on from there.
std::optional<kr::Region> track_camera_end(KinorollGUI& gui) {
  if (gui.panel.video_zoom_var.get() != CAMERA_WORK) return std::nullopt;
  const std::vector<kr::ClipPtr>* track = gui.document.tracks().find(gui.panel.video_layer_var.get());
  const kr::ClipPtr last = track ? kr::last_ending_clip(*track) : nullptr;
  if (!last || kr::media_index_of(*last, -1) != gui.source.active_image_index) return std::nullopt;
  return kr::rect_of(*last, "rect_end");
}

void show_link(kr::ResizableRectangle* start_box, bool linked) {
  if (start_box && start_box->item)
    start_box->restyle(linked ? LINKED_COLOR : START_COLOR, linked ? LINKED_LABEL : START_LABEL);
}

}  // namespace

std::optional<kr::Region> roi_region(KinorollGUI& gui, const kr::ResizableRectangle* box) {
  const auto corners = box ? box->get_coords() : std::nullopt;
  if (!corners || gui.source.display_w <= 0) return std::nullopt;
  const kr::PicturePtr picture = source_picture(gui);
  if (!picture) return std::nullopt;
  return kr::region_from_box(*corners, static_cast<double>(picture->full_size.width) / gui.source.display_w);
}

std::optional<kr::MarkedRegions> marked_regions(KinorollGUI& gui) {
  const auto start = roi_region(gui, gui.source.roi_manager.get());
  if (!start) return std::nullopt;
  kr::MarkedRegions out{*start, std::nullopt};
  if (gui.panel.video_zoom_var.get() == CAMERA_WORK) out.end = roi_region(gui, gui.source.roi_manager_end.get());
  return out;
}

void rebuild_roi_managers(KinorollGUI& gui) {
  const kr::PicturePtr picture = source_picture(gui);
  if (!picture || gui.source.display_w <= 0) return;
  const double to_canvas = static_cast<double>(gui.source.display_w) / picture->full_size.width;
  const double ar = kr::output_aspect(gui.document.settings().out_w, gui.document.settings().out_h);
  gui.source.active_roi = nullptr;
  gui.source.roi_manager.reset();
  gui.source.roi_manager_end.reset();

  // A scene of another medium counts as no clip.
  kr::ClipPtr clip = gui.timeline.active_clip;
  if (clip && is_scene(*clip) && kr::media_index_of(*clip, -1) != gui.source.active_image_index) clip = nullptr;

  kr::BoxCorners start = kr::default_region_box(gui.source.display_w, gui.source.display_h, ar);
  if (auto rect = clip ? kr::rect_of(*clip, "rect") : std::nullopt) start = kr::box_from_region(*rect, to_canvas);
  kr::BoxCorners end = start;
  if (auto rect = clip ? kr::rect_of(*clip, "rect_end") : std::nullopt) end = kr::box_from_region(*rect, to_canvas);

  bool linked = false;
  const bool camera = gui.panel.video_zoom_var.get() == CAMERA_WORK;
  const std::vector<kr::ClipPtr>* track = gui.document.tracks().find(gui.panel.video_layer_var.get());
  if (camera && clip) {
    linked = track && kr::linked_to_previous(*track, *clip);
  } else if (camera) {
    // Nothing selected: the next scene carries on from where the track's last one ends.
    if (const auto last_end = track_camera_end(gui)) {
      start = kr::box_from_region(*last_end, to_canvas);
      end = kr::middle_part(start);
      linked = true;
    }
  }

  auto make_box = [g = &gui, ar](const char* color, const std::string& label, const kr::BoxCorners& b) {
    auto box = std::make_unique<kr::ResizableRectangle>(
        g->source.canvas, ar, [g] { return g->panel.lock_aspect_var.get(); }, [g] { on_roi_changed(*g); }, color,
        label);
    box->hidden = panel_boxes_on_canvas(*g);  // the panels take the canvas for now
    box->create(b.x1, b.y1, b.x2, b.y2);
    return box;
  };
  if (!camera) {
    gui.source.roi_manager = make_box("red", "", start);
    return;
  }
  // The End box first, so that the Start box lies above it.
  gui.source.roi_manager_end = make_box(END_COLOR, end_label(), end);
  gui.source.roi_manager =
      make_box(linked ? LINKED_COLOR : START_COLOR, linked ? LINKED_LABEL : START_LABEL, start);
}

void on_roi_changed(KinorollGUI& gui) {
  const kr::ClipPtr clip = gui.timeline.active_clip;
  if (!clip) {
    // A Start box moved off the last scene's End region no longer carries its camera on.
    if (gui.panel.video_zoom_var.get() == CAMERA_WORK) {
      const auto last_end = track_camera_end(gui);
      const auto start = roi_region(gui, gui.source.roi_manager.get());
      show_link(gui.source.roi_manager.get(), last_end && start && kr::regions_linked(*last_end, *start));
    }
    gui.update_preview();
    return;
  }
  gui.update_selected_clip(false, kr::EditOrigin::SourceCanvas);
  if (gui.panel.video_zoom_var.get() != CAMERA_WORK || !is_scene(*clip)) return;
  const std::string track_name = gui.get_track_of_clip(kr::id_of(*clip)).value_or(gui.panel.video_layer_var.get());
  const std::vector<kr::ClipPtr>* track = gui.document.tracks().find(track_name);
  show_link(gui.source.roi_manager.get(), track && kr::linked_to_previous(*track, *clip));
}

void on_canvas_press_normal(KinorollGUI& gui, const kr::CanvasEvent& e) {
  gui.source.canvas->setFocus();
  gui.source.active_roi = nullptr;
  if (press_panel_box(gui, e)) return;
  kr::ResizableRectangle* box = gui.source.roi_manager.get();
  if (!box) return;
  press_box(*box, e);  // outside the Start box a new one begins, even over the End box
  gui.source.active_roi = box;
}

void on_canvas_press_ctrl(KinorollGUI& gui, const kr::CanvasEvent& e) {
  gui.source.canvas->setFocus();
  gui.source.active_roi = nullptr;
  if (press_panel_box(gui, e)) return;
  kr::ResizableRectangle* box = gui.source.roi_manager_end.get();
  if (gui.panel.video_zoom_var.get() != CAMERA_WORK || !secondary_modifier(e.modifiers) || !box) return;
  press_box(*box, e);
  gui.source.active_roi = box;
}

void on_canvas_drag(KinorollGUI& gui, const kr::CanvasEvent& e) {
  if (drag_panel_box(gui, e)) return;
  kr::ResizableRectangle* box = gui.source.active_roi;
  if (!box) return;
  if (!box->drag_mode.empty()) {
    box->on_drag(e);
    return;
  }
  if (!box->start_pos) return;
  const kr::BoxCorners b = box->enforce_aspect_ratio(box->start_pos->x(), box->start_pos->y(), e.x, e.y);
  box->draw_outline(b.x1, b.y1, b.x2, b.y2);
  on_roi_changed(gui);
}

void on_canvas_release(KinorollGUI& gui, const kr::CanvasEvent& e) {
  if (release_panel_box(gui)) return;
  if (kr::ResizableRectangle* box = gui.source.active_roi) {
    box->on_release(e);
    if (box->item) box->create_handles();
    if (gui.timeline.active_clip) gui.update_selected_clip(true, kr::EditOrigin::SourceCanvas);
  }
  gui.source.active_roi = nullptr;
  gui.update_preview();
}

void show_canvas_context_menu(KinorollGUI& gui, const kr::CanvasEvent& e) {
  if (!source_picture(gui)) return;
  auto* menu = new QMenu(&gui);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setTearOffEnabled(false);
  if (add_panel_box_actions(gui, *menu, e)) {
    // The region boxes are hidden under the panels.
  } else if (gui.panel.video_zoom_var.get() == CAMERA_WORK) {
    menu->addAction("Start枠(緑)を最大化", &gui, [g = &gui] { maximize_roi(*g, "start"); });
    menu->addAction("End枠(赤)を最大化", &gui, [g = &gui] { maximize_roi(*g, "end"); });
    menu->addSeparator();
    menu->addAction("両方を最大化", &gui, [g = &gui] { maximize_roi(*g, "both"); });
  } else {
    menu->addAction("選択枠を最大化（全選択）", &gui, [g = &gui] { maximize_roi(*g, "start"); });
  }
  menu->popup(gui.source.canvas->viewport()->mapToGlobal(QPoint(static_cast<int>(e.x), static_cast<int>(e.y))));
}

void maximize_roi(KinorollGUI& gui, const std::string& roi_type) {
  if (!source_picture(gui)) return;
  const double ar = kr::output_aspect(gui.document.settings().out_w, gui.document.settings().out_h);
  const kr::BoxCorners b =
      kr::maximized_region_box(gui.source.display_w, gui.source.display_h, ar, gui.panel.lock_aspect_var.get());
  bool changed = false;
  for (kr::ResizableRectangle* box : {roi_type != "end" ? gui.source.roi_manager.get() : nullptr,
                                      roi_type != "start" ? gui.source.roi_manager_end.get() : nullptr}) {
    if (!box || !box->item) continue;  // a box a click has just cleared stays cleared
    box->set_corners(b);
    changed = true;
  }
  if (!changed) return;
  on_roi_changed(gui);
  if (gui.timeline.active_clip) gui.update_selected_clip(true, kr::EditOrigin::SourceCanvas);
  gui.update_preview();
}
