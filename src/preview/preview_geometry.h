#pragma once
// Where the output frame lies in the preview canvas, and the shapes of the editing
// overlays drawn over it. The mouse handlers of the preview use the same rules to turn
// pointer positions back into frame coordinates.
#include <QPointF>
#include <QRectF>

#include <array>
#include <optional>

#include "model/clip.h"

namespace kr {

struct PreviewGeometry {
  double scale = 1.0;  // preview pixels per output pixel (S)
  int w = 0;           // preview picture size, truncated
  int h = 0;
  int offset_x = 0;    // top-left corner of the picture in the canvas
  int offset_y = 0;
  int out_w = 0;
  int out_h = 0;

  // A point of the output frame, in output pixels.
  QPointF from_output(double x, double y) const;
  // A scene clip's centre from `pos_x`, `pos_y`: each product truncated before the offset.
  QPointF centre_point(double pos_x, double pos_y) const;
  // Fractions of the frame (the `*_ratio` keys of captions and shapes).
  QPointF ratio_point(double rx, double ry) const;
  // A canvas point back to fractions of the frame.
  QPointF to_fraction(double x, double y) const;
};

// Nothing when the canvas is not laid out (width <= 1) or the output size is not
// positive.
std::optional<PreviewGeometry> compute_preview_geometry(int canvas_w, int canvas_h, int out_w,
                                                        int out_h);

// Corners (-hw,-hh), (hw,-hh), (hw,hh), (-hw,hh) turned by `angle_deg` (clockwise on the
// screen for positive angles) about `centre`.
std::array<QPointF, 4> turned_box(QPointF centre, double hw, double hh, double angle_deg);

// Outline of a caption whose ink measures tw x th preview pixels: `margin` pixels around
// the text box anchored at its top-left (`x_ratio`, `y_ratio`). The preview passes the
// caption's own margin (measure_caption), so the outline is the drawn caption's box.
std::array<QPointF, 4> caption_outline(const PreviewGeometry& g, const Json& clip, double tw,
                                       double th, double margin = 5.0);
// Outline of a box shape (no margin).
std::array<QPointF, 4> box_shape_outline(const PreviewGeometry& g, const Json& clip);
// Ends of a point shape; missing ends are those a new line gets.
std::array<QPointF, 2> point_shape_ends(const PreviewGeometry& g, const Json& clip);
// A region of fw x fh placed by a scene clip's start placement (`pos_x`, `pos_y`,
// `scale`): its centre by the centre rule and its size nw x nh in whole canvas pixels.
struct ScenePlacement {
  QPointF centre;
  int nw = 0;
  int nh = 0;
};
ScenePlacement scene_placement(const PreviewGeometry& g, const Json& clip, double fw, double fh);
// Start placement of a scene clip whose source picture measures src_w x src_h (or is
// unknown: pass the output size). Whole canvas pixels.
QRectF scene_outline(const PreviewGeometry& g, const Json& clip, int src_w, int src_h);
// Motion path of a moving scene clip: start centre to end centre.
std::array<QPointF, 2> motion_path(const PreviewGeometry& g, const Json& clip);

}  // namespace kr
