#pragma once
// Camera regions of scene clips and the boxes that show them on the source canvas.
// A region (`rect`, `rect_end`) is x, y, w, h in whole source pixels; a box is its
// corners in canvas pixels, where the medium is drawn at display scale from the origin.
#include <array>
#include <optional>
#include <vector>

#include "model/clip.h"

namespace kr {

using Region = std::array<int, 4>;

// What the source canvas's boxes mark for a scene: the Start (or only) region, and the
// End region when camera work has an End box drawn.
struct MarkedRegions {
  Region start{};
  std::optional<Region> end;
};

struct BoxCorners {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double width() const { return x2 - x1; }
  double height() const { return y2 - y1; }
  bool operator==(const BoxCorners&) const = default;
};

// Corners ordered so that x1 <= x2 and y1 <= y2.
BoxCorners normalised(const BoxCorners& b);

// Box to region with f = picture width / display width (both axes), each value
// truncated toward zero.
Region region_from_box(const BoxCorners& box, double f);
// A region as a clip record stores it: [x, y, w, h].
Json region_json(const Region& region);
// Region to box with g = display width / picture width.
BoxCorners box_from_region(const Region& region, double g);

// Width / height of the output frame; 1.0 when either side is not positive.
double output_aspect(int out_w, int out_h);

// The box offered before anything is drawn: 80 % of the displayed width at the output
// aspect, or 80 % of the displayed height when that is the tighter side; centred.
BoxCorners default_region_box(double display_w, double display_h, double aspect);
// The largest box of the output aspect inside the displayed medium, centred; with the
// lock off, the whole displayed medium.
BoxCorners maximized_region_box(double display_w, double display_h, double aspect, bool locked);
// The middle 70 % of a box (the End box that continues a camera move).
BoxCorners middle_part(const BoxCorners& box);

// Adjacent regions within 5 source pixels in each of x, y, w and h count as one camera
// move continued across two clips.
bool regions_linked(const Region& previous_end, const Region& start);
// The first clip of `clips` other than `clip` that ends within 0.05 s of its start.
ClipPtr clip_ending_at_start_of(const std::vector<ClipPtr>& clips, const Json& clip);
// Whether `clip` continues the camera move of the clip just before it on `clips`.
bool linked_to_previous(const std::vector<ClipPtr>& clips, const Json& clip);
// The clip with the greatest end time; of several, the last in list order.
ClipPtr last_ending_clip(const std::vector<ClipPtr>& clips);

}  // namespace kr
