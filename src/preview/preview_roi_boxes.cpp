// Placement boxes of the preview: a green Start box where the active clip stands at its
// start, and for a clip that moves a red End box where it stands at its end. Dragging a
// box moves that placement; a corner handle changes the clip's scale.
#include "app/kinoroll_gui.h"
#include "model/vocabulary.h"
#include "preview/placement_boxes.h"
#include "preview/preview_geometry.h"
#include "preview/preview_roi_boxes.h"
#include "render/picture_cache.h"

namespace {

constexpr const char* START_COLOR = "#22FF22";
constexpr const char* START_LABEL = "Start";
constexpr const char* END_COLOR = "#FF4444";
constexpr const char* END_LABEL = "End";

// Scene clips and lines. Audio clips have no place in the picture; captions and box
// shapes are placed by fields of their own that a placement box would not change, so a
// box over the whole picture would only catch presses meant for the clips below it.
bool has_placement_boxes(const kr::Json& clip) {
  const std::string kind = kr::type_of(clip);
  if (kind == kr::vocab::KIND_SHAPE) return kr::flag(clip, "use_points", false);
  return kind != kr::vocab::KIND_AUDIO && kind != kr::vocab::KIND_TEXT;
}

// Moves a box's items to new corners; only a box without items is drawn anew.
void place_box(kr::ResizableRectangle& box, const kr::BoxCorners& corners) {
  if (!box.item) {
    box.create(corners.x1, corners.y1, corners.x2, corners.y2);
    return;
  }
  box.set_corners(corners);
  box.lift();
}

}  // namespace

std::optional<std::pair<int, int>> clip_source_size(const KinorollGUI& gui, const kr::Json& clip) {
  const int index = kr::media_index_of(clip, -1);
  const std::vector<std::string>& paths = gui.document.settings().media_paths;
  if (index < 0 || index >= static_cast<int>(paths.size())) return std::nullopt;
  if (auto pic = gui.picture_cache().peek(paths[index])) return std::pair{pic->full_size.width, pic->full_size.height};
  return std::nullopt;
}

void rebuild_preview_roi_managers(KinorollGUI& gui) {
  kr::PreviewRoom& pv = gui.preview;
  pv.active_preview_roi = nullptr;
  pv.preview_roi.reset();  // a box deletes its items with it
  pv.preview_roi_end.reset();
  pv.preview_roi_clip = gui.timeline.active_clip;
  const kr::ClipPtr clip = gui.timeline.active_clip;
  if (!clip || !pv.preview_canvas || !has_placement_boxes(*clip)) return;

  const auto [w, h] = kr::clip_region_size(*clip, clip_source_size(gui, *clip), gui.document.settings().out_w,
                                           gui.document.settings().out_h);
  const double aspect = kr::region_aspect(w, h);
  auto make_box = [&](const char* color, const char* label) {
    return std::make_unique<kr::ResizableRectangle>(
        pv.preview_canvas, aspect, [] { return true; }, [g = &gui] { on_preview_roi_changed(*g); }, color, label);
  };
  pv.preview_roi = make_box(START_COLOR, START_LABEL);
  if (kr::flag(*clip, "use_motion", false)) pv.preview_roi_end = make_box(END_COLOR, END_LABEL);
  sync_preview_roi_boxes(gui);
}

void sync_preview_roi_boxes(KinorollGUI& gui) {
  kr::PreviewRoom& pv = gui.preview;
  const kr::ClipPtr clip = gui.timeline.active_clip;
  const auto source_size = clip ? clip_source_size(gui, *clip) : std::nullopt;
  const int out_w = gui.document.settings().out_w, out_h = gui.document.settings().out_h;
  const auto [w, h] = clip ? kr::clip_region_size(*clip, source_size, out_w, out_h) : std::pair{1.0, 1.0};

  // Boxes made for another clip, or for this one before it started or stopped moving or
  // got another region, are made again, whichever way the change came about.
  const bool current = pv.preview_roi_clip == clip &&
                       (!pv.preview_roi || (static_cast<bool>(pv.preview_roi_end) ==
                                                kr::flag(*clip, "use_motion", false) &&
                                            pv.preview_roi->aspect_ratio == kr::region_aspect(w, h)));
  if (!current && !pv.active_preview_roi) return rebuild_preview_roi_managers(gui);

  if (!clip) return;
  const auto g = gui.preview_geometry();
  if (!g) return;
  if (pv.preview_roi) place_box(*pv.preview_roi, kr::placement_box(*g, w, h, kr::start_placement(*clip)));
  if (pv.preview_roi_end) place_box(*pv.preview_roi_end, kr::placement_box(*g, w, h, kr::end_placement(*clip)));
}

void on_preview_roi_changed(KinorollGUI& gui) {
  kr::PreviewRoom& pv = gui.preview;
  const kr::ClipPtr clip = gui.timeline.active_clip;
  // A press and release without motion leaves the clip as it was.
  if (!clip || !pv.active_preview_roi || !pv.preview_roi_moved) return;
  const auto box = pv.active_preview_roi->get_coords();
  const auto g = gui.preview_geometry();
  if (!box || !g) return;

  const auto [w, h] = kr::clip_region_size(*clip, clip_source_size(gui, *clip), g->out_w, g->out_h);
  const kr::Placement placed = kr::placement_from_box(*g, w, h, *box);
  const bool end = pv.active_preview_roi == pv.preview_roi_end.get();
  gui.document.edit(
      "配置の変更",
      [&](kr::DocumentEdit& e) {
        kr::Json& c = e.clip(clip);
        end ? kr::write_end_placement(c, placed) : kr::write_start_placement(c, placed);
      },
      {kr::EditOrigin::Preview, pv.drag_merge_key});
}
