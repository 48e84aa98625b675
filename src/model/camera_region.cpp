#include "model/camera_region.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kr {

namespace {

// Truncation toward zero that stays defined for values no int can hold. A value a hair
// short of a whole number counts as that number: a region shown as a box and read back
// (display scale, then its inverse) comes back as 100.99999999 and must stay 101, or
// every edit of a clip would move its region by a pixel.
int truncate_to_int(double v) {
  if (!std::isfinite(v)) return 0;
  v += std::copysign(1e-6, v);
  return static_cast<int>(std::clamp(v, -2147483647.0, 2147483647.0));
}

// Width w at `aspect` limited by a height of at most `max_h`, centred in the display.
BoxCorners fitted_box(double w, double max_h, double aspect, double display_w, double display_h) {
  double h = w / aspect;
  if (h > max_h) {
    h = max_h;
    w = h * aspect;
  }
  const double x = (display_w - w) / 2.0;
  const double y = (display_h - h) / 2.0;
  return {x, y, x + w, y + h};
}

}  // namespace

BoxCorners normalised(const BoxCorners& b) {
  return {std::min(b.x1, b.x2), std::min(b.y1, b.y2), std::max(b.x1, b.x2), std::max(b.y1, b.y2)};
}

Region region_from_box(const BoxCorners& box, double f) {
  return {truncate_to_int(box.x1 * f), truncate_to_int(box.y1 * f), truncate_to_int(box.width() * f),
          truncate_to_int(box.height() * f)};
}

Json region_json(const Region& r) { return Json::array({r[0], r[1], r[2], r[3]}); }

BoxCorners box_from_region(const Region& r, double g) {
  return {r[0] * g, r[1] * g, (static_cast<double>(r[0]) + r[2]) * g, (static_cast<double>(r[1]) + r[3]) * g};
}

double output_aspect(int out_w, int out_h) {
  if (out_w <= 0 || out_h <= 0) return 1.0;
  return static_cast<double>(out_w) / out_h;
}

BoxCorners default_region_box(double display_w, double display_h, double aspect) {
  return fitted_box(display_w * 0.8, display_h * 0.8, aspect, display_w, display_h);
}

BoxCorners maximized_region_box(double display_w, double display_h, double aspect, bool locked) {
  if (!locked) return {0, 0, display_w, display_h};
  return fitted_box(display_w, display_h, aspect, display_w, display_h);
}

BoxCorners middle_part(const BoxCorners& b) {
  const double x = b.x1 + 0.15 * b.width();
  const double y = b.y1 + 0.15 * b.height();
  return {x, y, x + 0.7 * b.width(), y + 0.7 * b.height()};
}

bool regions_linked(const Region& previous_end, const Region& start) {
  for (size_t i = 0; i < 4; ++i)
    if (std::llabs(static_cast<long long>(previous_end[i]) - start[i]) > 5) return false;
  return true;
}

ClipPtr clip_ending_at_start_of(const std::vector<ClipPtr>& clips, const Json& clip) {
  const double st = start_time(clip);
  for (const auto& other : clips)
    if (other && other.get() != &clip && std::abs(end_time(*other) - st) < 0.05)
      return other;
  return nullptr;
}

bool linked_to_previous(const std::vector<ClipPtr>& clips, const Json& clip) {
  const ClipPtr previous = clip_ending_at_start_of(clips, clip);
  if (!previous) return false;
  const auto previous_end = rect_of(*previous, "rect_end");
  const auto start = rect_of(clip, "rect");
  return previous_end && start && regions_linked(*previous_end, *start);
}

ClipPtr last_ending_clip(const std::vector<ClipPtr>& clips) {
  ClipPtr last;
  for (const auto& c : clips)
    if (c && (!last || end_time(*c) >= end_time(*last))) last = c;
  return last;
}

}  // namespace kr
