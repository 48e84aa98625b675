#pragma once
// What a drag, a drawn rubber band or a wheel step on the preview does to a clip or to
// the waveform position. Positions are fractions of the output frame, so an edit holds at
// any preview size; pointer motion is turned into fractions by the real picture size.
#include <QPointF>

#include <optional>
#include <string>
#include <utility>

#include "model/clip.h"
#include "preview/preview_geometry.h"
#include "preview/preview_hit_test.h"

namespace kr {

// A drawn shape smaller than this in both directions (canvas pixels) is not made.
inline constexpr double DRAWN_SHAPE_MIN = 5.0;
// A box shape resized by a corner keeps at least this much of each side (canvas pixels).
inline constexpr double RESIZED_SHAPE_MIN = 5.0;

// A gesture on the preview from its press to its release: a clip being moved or resized,
// or the waveform being moved. Holds what the press saw, so every step is computed from
// the press and not accumulated.
struct PreviewDrag {
  enum class Kind { Clip, Waveform };
  Kind kind = Kind::Clip;
  ClipPtr clip;
  QPointF start;  // pointer at the press, canvas pixels
  // Scene clips: pos_x, pos_y; captions and box shapes: x_ratio, y_ratio.
  double orig_rx = 0.5, orig_ry = 0.5;
  // A scene clip that has an end position moves it along, so its motion keeps its shape.
  std::optional<std::pair<double, double>> orig_end;
  double orig_x1 = 0, orig_y1 = 0, orig_x2 = 0, orig_y2 = 0;  // ends of a line
  double orig_w_ratio = 0.3, orig_h_ratio = 0.3;              // a box shape's size
  std::string resize_mode;  // "" move, "p1"/"p2" line ends, "nw"/"ne"/"sw"/"se" corners
  double orig_x_pct = 0, orig_y_pct = 0;  // waveform position at the press, percent
};

PreviewDrag clip_drag_record(const ClipPtr& clip, const std::string& mode, QPointF press);
PreviewDrag waveform_drag_record(double x_pct, double y_pct, QPointF press);

// Writes the clip's new position (or line end, or corner resize) for the pointer at
// `pointer`.
void apply_clip_drag(Json& clip, const PreviewDrag& d, QPointF pointer, const PreviewGeometry& g);

// The waveform centre, in percent of the frame, for the pointer at `pointer`; unbounded.
std::pair<double, double> dragged_waveform(const PreviewDrag& d, QPointF pointer, const PreviewGeometry& g);

// A box shape turned by `angle_deg`, resized by dragging `corner` by `moved` canvas
// pixels: the motion is taken in the shape's own axes and the opposite corner stays put
// until a side is down to RESIZED_SHAPE_MIN; the aspect ratio is not kept.
BoxShapeFrame corner_resized(const BoxShapeFrame& at_press, const std::string& corner, double angle_deg,
                             QPointF moved, const PreviewGeometry& g);

// Geometry keys of a shape drawn from `a` to `b` on the canvas: the two ends of a line,
// or the box between them. Nothing when it spans less than DRAWN_SHAPE_MIN both ways.
std::optional<Json> drawn_shape_geometry(const PreviewGeometry& g, QPointF a, QPointF b, bool line);

// One wheel step on the active clip: scenes change `scale` by 0.05 within [0.01, 10],
// captions `size` by 5 within [5, 500], shapes both size ratios by 0.05 (at least 0.05).
// A positive delta grows; zero counts as shrinking. Answers the values the panel shows.
struct WheelResult {
  std::optional<double> scale;  // rounded to two decimals, for the panel
  std::optional<int> size;
};
WheelResult apply_wheel(Json& clip, int delta);

}  // namespace kr
