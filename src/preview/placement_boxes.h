#pragma once
// Placement boxes of the preview: where the active clip stands, and how large, at its
// start and at its end, as boxes over the picture. A box covers the rectangle in which
// the compositor lays the clip's region at that placement; reading a box back gives the
// placement again.
#include <optional>
#include <utility>

#include "model/camera_region.h"
#include "model/clip.h"
#include "preview/preview_geometry.h"

namespace kr {

// A placement: centre as fractions of the frame, and the scale on top of the fit-inside
// size.
struct Placement {
  double px = 0.5, py = 0.5, sc = 1.0;
};

// Size of the clip's region: its `rect`, else the whole source picture (`source` when
// known), else the output frame (captions and shapes have no medium).
std::pair<double, double> clip_region_size(const Json& clip, std::optional<std::pair<int, int>> source, int out_w,
                                           int out_h);
// Width / height of a region, each side at least 1.
double region_aspect(double w, double h);

// The box of region w x h at placement `p`, in real canvas coordinates.
BoxCorners placement_box(const PreviewGeometry& g, double w, double h, const Placement& p);
// The placement a box shows; its height is not read (the aspect is the region's).
Placement placement_from_box(const PreviewGeometry& g, double w, double h, const BoxCorners& box);

// Start and end placements. A line (point shape) is placed at the middle of its two ends
// at scale 1; its end placement reads the `_end` ends, each defaulting to its start.
Placement start_placement(const Json& clip);
Placement end_placement(const Json& clip);
// Stores a placement read back from a box. A line is shifted whole so that its middle
// lands on the placement (the scale is ignored, so resizing its box leaves it alone);
// other clips store pos_x, pos_y, scale (or their `_end` forms).
void write_start_placement(Json& clip, const Placement& p);
void write_end_placement(Json& clip, const Placement& p);

}  // namespace kr
