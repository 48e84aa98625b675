/*
 * Reads shape geometry and fades out of clip records: a missing geometry key takes its default
 * singly, and clip_fade_factor turns timeline time into time since the clip's start before
 * fade_factor applies the rule.
 */
#include "model/vocabulary.h"

#include <algorithm>

namespace kr::vocab {

BoxGeometry box_geometry_of(const Json& clip) {
  const BoxGeometry d = BOX_SHAPE_DEFAULT;
  return {num(clip, "x_ratio", d.x_ratio), num(clip, "y_ratio", d.y_ratio),
          num(clip, "width_ratio", d.width_ratio), num(clip, "height_ratio", d.height_ratio)};
}

PointGeometry point_geometry_of(const Json& clip) {
  const PointGeometry d = POINT_SHAPE_DEFAULT;
  return {num(clip, "x1_ratio", d.x1_ratio), num(clip, "y1_ratio", d.y1_ratio),
          num(clip, "x2_ratio", d.x2_ratio), num(clip, "y2_ratio", d.y2_ratio)};
}

double fade_factor(double elapsed, double length, double fade_in, double fade_out) {
  if (fade_in > 0 && elapsed < fade_in) return std::max(0.0, elapsed / fade_in);
  const double left = length - elapsed;
  // With length 10 and fade_out 2, elapsed 9 leaves 1 and gives 0.5; past the end the clamp holds
  // 0.
  if (fade_out > 0 && left < fade_out) return std::max(0.0, left / fade_out);
  return 1.0;
}

double clip_fade_factor(const Json& clip, double t) {
  const double start = start_time(clip);
  return fade_factor(t - start, end_time(clip) - start, num(clip, "fade_in", 0.0), num(clip, "fade_out", 0.0));
}

}  // namespace kr::vocab
