/*
 * Converts between a clip's stored placement and a box on the preview canvas, for its start and
 * its end. A placement is read from the clip and laid out as a box with the region's size; a box
 * is read back into a placement and written to the clip. Both directions use the same fit-inside
 * scale, so they must change together. Lines store two end points instead, so they are read by
 * their middle and written by shifting both ends.
 */
#include "preview/placement_boxes.h"

#include <algorithm>
#include <array>

#include "preview/preview_hit_test.h"

namespace kr {

namespace {

bool is_line(const Json& clip) { return type_of(clip) == vocab::KIND_SHAPE && flag(clip, "use_points", false); }

// Keys of a line's ends, and of their end-placement forms.
constexpr std::array<const char*, 4> LINE_KEYS = {"x1_ratio", "y1_ratio", "x2_ratio", "y2_ratio"};
constexpr std::array<const char*, 4> LINE_END_KEYS = {"x1_ratio_end", "y1_ratio_end", "x2_ratio_end",
                                                      "y2_ratio_end"};

std::array<double, 4> line_at_start(const Json& clip) {
  const LineEnds e = line_ends_of(clip);
  return {e.x1, e.y1, e.x2, e.y2};
}

std::array<double, 4> line_at_end(const Json& clip) {
  // A missing end coordinate takes the start's, so a line without `_end` keys stands still.
  std::array<double, 4> v = line_at_start(clip);
  for (size_t i = 0; i < 4; ++i) v[i] = num(clip, LINE_END_KEYS[i], v[i]);
  return v;
}

Placement line_middle(const std::array<double, 4>& v) { return {(v[0] + v[2]) / 2.0, (v[1] + v[3]) / 2.0, 1.0}; }

// Moves the line `v` so its middle lands on `p`, and writes it under `keys`.
void write_shifted_line(Json& clip, std::array<double, 4> v, const Placement& p,
                        const std::array<const char*, 4>& keys) {
  // For a line from (0.2, 0.4) to (0.6, 0.4) the middle is (0.4, 0.4); a target of (0.5, 0.5)
  // shifts both ends by 0.1 each way, to (0.3, 0.5) and (0.7, 0.5).
  const Placement middle = line_middle(v);
  const double dx = p.px - middle.px, dy = p.py - middle.py;
  v[0] += dx;
  v[2] += dx;
  v[1] += dy;
  v[3] += dy;
  for (size_t i = 0; i < 4; ++i) clip[keys[i]] = v[i];
}

double base_scale(const PreviewGeometry& g, double w, double h) {
  return std::min(g.out_w / std::max(1.0, w), g.out_h / std::max(1.0, h));
}

}  // namespace

std::pair<double, double> clip_region_size(const Json& clip, std::optional<std::pair<int, int>> source, int out_w,
                                           int out_h) {
  if (const auto r = rect_of(clip, "rect")) return {(*r)[2], (*r)[3]};
  if (source) return {source->first, source->second};
  return {out_w, out_h};
}

double region_aspect(double w, double h) { return std::max(1.0, w) / std::max(1.0, h); }

BoxCorners placement_box(const PreviewGeometry& g, double w, double h, const Placement& p) {
  // A 960 x 540 region in a 1920 x 1080 frame has base scale 2; at `sc` 0.5 and preview scale 0.5
  // the box is 480 x 270.
  const double factor = base_scale(g, w, h) * p.sc;
  const double nw = w * factor * g.scale, nh = h * factor * g.scale;
  const double cx = g.offset_x + g.out_w * p.px * g.scale;
  const double cy = g.offset_y + g.out_h * p.py * g.scale;
  return {cx - nw / 2.0, cy - nh / 2.0, cx + nw / 2.0, cy + nh / 2.0};
}

Placement placement_from_box(const PreviewGeometry& g, double w, double h, const BoxCorners& box) {
  const double cx = (box.x1 + box.x2) / 2.0, cy = (box.y1 + box.y2) / 2.0;
  return {(cx - g.offset_x) / (g.out_w * g.scale), (cy - g.offset_y) / (g.out_h * g.scale),
          box.width() / (std::max(1.0, w) * base_scale(g, w, h) * g.scale)};
}

Placement start_placement(const Json& clip) {
  if (is_line(clip)) return line_middle(line_at_start(clip));
  return {num(clip, "pos_x", 0.5), num(clip, "pos_y", 0.5), num(clip, "scale", 1.0)};
}

Placement end_placement(const Json& clip) {
  if (is_line(clip)) return line_middle(line_at_end(clip));
  const Placement s = start_placement(clip);
  return {num(clip, "pos_x_end", s.px), num(clip, "pos_y_end", s.py), num(clip, "scale_end", s.sc)};
}

void write_start_placement(Json& clip, const Placement& p) {
  if (is_line(clip)) return write_shifted_line(clip, line_at_start(clip), p, LINE_KEYS);
  clip["pos_x"] = p.px;
  clip["pos_y"] = p.py;
  clip["scale"] = p.sc;
}

// Stores the full set of `_end` values, after which the end no longer follows later changes of the
// start.
void write_end_placement(Json& clip, const Placement& p) {
  if (is_line(clip)) return write_shifted_line(clip, line_at_end(clip), p, LINE_END_KEYS);
  clip["pos_x_end"] = p.px;
  clip["pos_y_end"] = p.py;
  clip["scale_end"] = p.sc;
}

}  // namespace kr
