#pragma once
// What a press on the preview picks: captions and shapes by their turned boxes with a
// little tolerance, the ends and corners that resize them, scene clips by their start
// placement. Searched top layer first, so the clip drawn last is the one picked.
#include <QPointF>
#include <QRectF>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "model/track_table.h"
#include "model/vocabulary.h"
#include "preview/preview_geometry.h"
#include "render/text_layer.h"

namespace kr {

// Tolerances in canvas pixels.
inline constexpr double BOX_HIT_MARGIN = 10.0;   // captions and box shapes, outside their box
inline constexpr double LINE_HIT_RADIUS = 15.0;  // ends and body of a line (strictly less)
inline constexpr double CORNER_ZONE = 25.0;      // corner zones of a box shape, inward

// The preview picture in real (untruncated) canvas pixels: W = out_w * S, H = out_h * S.
double picture_w(const PreviewGeometry& g);
double picture_h(const PreviewGeometry& g);
// Fractions of the frame to a canvas point, by the real picture size.
QPointF frame_point(const PreviewGeometry& g, double rx, double ry);

// Centre and size of a box shape, and the ends of a line shape, as fractions of the
// frame; missing keys take the values a new shape gets, so a shape is picked where it is
// drawn.
using BoxShapeFrame = vocab::BoxGeometry;
struct LineEnds {
  double x1, y1, x2, y2;
};
BoxShapeFrame box_frame_of(const Json& clip);
LineEnds line_ends_of(const Json& clip);

// `p` relative to `centre`, turned by -angle into the axes of a box turned by angle.
QPointF to_box_axes(QPointF p, QPointF centre, double angle_deg);

// A press that found a clip: the clip and how a drag changes it ("" moves it; "p1", "p2"
// move one end of a line; "nw", "ne", "sw", "se" resize a box shape by that corner).
struct PreviewHit {
  ClipPtr clip;
  std::string mode;
};

// Ink size of a caption at the preview scale, tw x th canvas pixels; nothing when it
// cannot be measured (the hit test then takes 100 x 40).
using CaptionMeasure = std::function<std::optional<CaptionBox>(const Json& clip)>;

// Each answers nothing when the pointer misses, else the drag mode.
// `margin`: the caption's own room around its ink, which its plate fills.
bool caption_hit(const PreviewGeometry& g, const Json& clip, double tw, double th, QPointF p, double margin = 0.0);
std::optional<std::string> point_shape_hit(const PreviewGeometry& g, const Json& clip, QPointF p);
// Corner zones count only for the active clip; an inactive shape is only ever moved.
std::optional<std::string> box_shape_hit(const PreviewGeometry& g, const Json& clip, QPointF p, bool is_active);

// Captions of "Text 3" down to "Text 1", then shapes of "Shape 3" down to "Shape 1",
// each track from its last clip to its first, clips drawn at t only.
std::optional<PreviewHit> find_overlay_hit(const TrackTable& tracks, double t, const PreviewGeometry& g,
                                           QPointF p, const ClipPtr& active, const CaptionMeasure& measure);

// Where a scene clip whose rendered picture measures fw x fh stands at its start
// placement; the press area reaches nw // 2 either side of the centre.
bool scene_hit(const PreviewGeometry& g, const Json& clip, double fw, double fh, QPointF p);

// Size of a scene clip's picture at t; nothing when it renders nothing.
using SceneSize = std::function<std::optional<std::pair<int, int>>(const Json& clip)>;
// Scene clips of "Video 3" down to "Video 1", each track from its last clip to its first,
// clips active at t only; stops at the first hit, so later clips are not rendered.
ClipPtr find_scene_hit(const TrackTable& tracks, double t, const PreviewGeometry& g, QPointF p,
                       const SceneSize& size_of);

// Borders included.
bool inside_rect(const std::array<double, 4>& r, QPointF p);

}  // namespace kr
