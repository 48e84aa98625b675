/*
 * Turns preview gestures into new values in a clip's JSON. A press makes a PreviewDrag that copies
 * the clip's position, ends and size; later pointer positions go through apply_clip_drag, which
 * adds the whole motion since the press to those copies, so repeating a step does not pile up.
 * Which keys are written depends on the clip kind and on the grip in `resize_mode`. Drawing a
 * shape and turning the wheel need no record: the first returns fresh geometry, the second steps
 * the clip's present values.
 */
#include "preview/preview_edits.h"

#include <algorithm>
#include <cmath>

namespace kr {

namespace {

bool is_scene(const Json& clip) {
  const std::string kind = type_of(clip);
  return kind == vocab::KIND_STILL || kind == vocab::KIND_MOVIE;
}

bool is_line(const Json& clip) { return type_of(clip) == vocab::KIND_SHAPE && flag(clip, "use_points", false); }

// Pointer motion since the press as fractions of the frame.
QPointF moved_fraction(const PreviewDrag& d, QPointF pointer, const PreviewGeometry& g) {
  // Only the difference of two canvas points counts, so the picture's offset drops out; 96 pixels
  // on a 960 wide picture is 0.1.
  return {(pointer.x() - d.start.x()) / picture_w(g), (pointer.y() - d.start.y()) / picture_h(g)};
}

// One wheel step applied to a value: `value + step * by`, then limited.
double stepped(double value, int step, double by, double lo, double hi) {
  return std::clamp(value + step * by, lo, hi);
}

void write_box_frame(Json& clip, const BoxShapeFrame& b) {
  clip["x_ratio"] = b.x_ratio;
  clip["y_ratio"] = b.y_ratio;
  clip["width_ratio"] = b.width_ratio;
  clip["height_ratio"] = b.height_ratio;
}

void move_clip(Json& clip, const PreviewDrag& d, QPointF f) {
  if (is_line(clip)) {
    clip["x1_ratio"] = d.orig_x1 + f.x();
    clip["y1_ratio"] = d.orig_y1 + f.y();
    clip["x2_ratio"] = d.orig_x2 + f.x();
    clip["y2_ratio"] = d.orig_y2 + f.y();
  } else if (is_scene(clip)) {
    clip["pos_x"] = d.orig_rx + f.x();
    clip["pos_y"] = d.orig_ry + f.y();
    if (d.orig_end) {
      clip["pos_x_end"] = d.orig_end->first + f.x();
      clip["pos_y_end"] = d.orig_end->second + f.y();
    }
  } else {
    clip["x_ratio"] = d.orig_rx + f.x();
    clip["y_ratio"] = d.orig_ry + f.y();
  }
}

}  // namespace

PreviewDrag clip_drag_record(const ClipPtr& clip, const std::string& mode, QPointF press) {
  PreviewDrag d;
  d.kind = PreviewDrag::Kind::Clip;
  d.clip = clip;
  d.start = press;
  d.resize_mode = mode;
  const Json& c = *clip;
  const LineEnds ends = line_ends_of(c);
  d.orig_x1 = ends.x1;
  d.orig_y1 = ends.y1;
  d.orig_x2 = ends.x2;
  d.orig_y2 = ends.y2;
  if (is_scene(c)) {
    d.orig_rx = num(c, "pos_x", 0.5);
    d.orig_ry = num(c, "pos_y", 0.5);
    // One end key is enough: the missing coordinate takes the start's, and a move then writes
    // both.
    if (has(c, "pos_x_end") || has(c, "pos_y_end"))
      d.orig_end = std::pair{num(c, "pos_x_end", d.orig_rx), num(c, "pos_y_end", d.orig_ry)};
  } else if (type_of(c) == "text") {
    d.orig_rx = num(c, "x_ratio", 0.5);
    d.orig_ry = num(c, "y_ratio", 0.8);
  } else if (!is_line(c)) {
    const BoxShapeFrame b = box_frame_of(c);
    d.orig_rx = b.x_ratio;
    d.orig_ry = b.y_ratio;
    d.orig_w_ratio = b.width_ratio;
    d.orig_h_ratio = b.height_ratio;
  }
  return d;
}

PreviewDrag waveform_drag_record(double x_pct, double y_pct, QPointF press) {
  PreviewDrag d;
  d.kind = PreviewDrag::Kind::Waveform;
  d.start = press;
  d.orig_x_pct = x_pct;
  d.orig_y_pct = y_pct;
  return d;
}

void apply_clip_drag(Json& clip, const PreviewDrag& d, QPointF pointer, const PreviewGeometry& g) {
  const QPointF f = moved_fraction(d, pointer, g);
  const std::string& mode = d.resize_mode;
  if (mode == "p1") {
    clip["x1_ratio"] = d.orig_x1 + f.x();
    clip["y1_ratio"] = d.orig_y1 + f.y();
  } else if (mode == "p2") {
    clip["x2_ratio"] = d.orig_x2 + f.x();
    clip["y2_ratio"] = d.orig_y2 + f.y();
  } else if (!mode.empty()) {
    const BoxShapeFrame at_press{d.orig_rx, d.orig_ry, d.orig_w_ratio, d.orig_h_ratio};
    // Back to canvas pixels, which corner_resized works in. The frame is the one seen at the
    // press, but the angle is read from the clip as it is now.
    const QPointF moved(f.x() * picture_w(g), f.y() * picture_h(g));
    write_box_frame(clip, corner_resized(at_press, mode, num(clip, "angle", 0.0), moved, g));
  } else {
    move_clip(clip, d, f);
  }
}

std::pair<double, double> dragged_waveform(const PreviewDrag& d, QPointF pointer, const PreviewGeometry& g) {
  const QPointF f = moved_fraction(d, pointer, g);
  return {d.orig_x_pct + f.x() * 100.0, d.orig_y_pct + f.y() * 100.0};
}

BoxShapeFrame corner_resized(const BoxShapeFrame& at_press, const std::string& corner, double angle_deg,
                             QPointF moved, const PreviewGeometry& g) {
  const double W = picture_w(g), H = picture_h(g);
  const double a = angle_deg * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  // The motion in the shape's own axes.
  const double ldx = moved.x() * c + moved.y() * s;
  // At 90 degrees these give ldx = moved.y and ldy = -moved.x, so pulling an east corner straight
  // down widens the shape.
  const double ldy = -moved.x() * s + moved.y() * c;

  double w = at_press.width_ratio * W, h = at_press.height_ratio * H;
  double sx = 0, sy = 0;
  const bool east = corner.find('e') != std::string::npos, west = corner.find('w') != std::string::npos;
  const bool south = corner.find('s') != std::string::npos, north = corner.find('n') != std::string::npos;
  if (east) w += ldx;
  if (west) w -= ldx;
  // The centre follows by half the growth, which pins the far side: an unturned box 300 wide,
  // centred at 500 and pulled 40 to the right, becomes 340 wide around 520, its left side still at
  // 350.
  if (east || west) sx += ldx / 2.0;
  if (south) h += ldy;
  if (north) h -= ldy;
  if (south || north) sy += ldy / 2.0;
  // The centre shift is kept as it is: past the smallest size the shape moves instead.
  w = std::max(RESIZED_SHAPE_MIN, w);
  h = std::max(RESIZED_SHAPE_MIN, h);

  const QPointF centre = frame_point(g, at_press.x_ratio, at_press.y_ratio);
  // The shift was found in the shape's axes, so it is turned back to canvas axes before it is
  // added.
  const double cx = centre.x() + sx * c - sy * s;
  const double cy = centre.y() + sx * s + sy * c;
  return {(cx - g.offset_x) / W, (cy - g.offset_y) / H, w / W, h / H};
}

std::optional<Json> drawn_shape_geometry(const PreviewGeometry& g, QPointF a, QPointF b, bool line) {
  if (std::abs(b.x() - a.x()) < DRAWN_SHAPE_MIN && std::abs(b.y() - a.y()) < DRAWN_SHAPE_MIN) return std::nullopt;
  const QPointF fa = g.to_fraction(a.x(), a.y()), fb = g.to_fraction(b.x(), b.y());
  Json geometry = Json::object();
  if (line) {
    geometry["x1_ratio"] = fa.x();
    geometry["y1_ratio"] = fa.y();
    geometry["x2_ratio"] = fb.x();
    geometry["y2_ratio"] = fb.y();
  } else {
    geometry["x_ratio"] = (fa.x() + fb.x()) / 2.0;
    geometry["y_ratio"] = (fa.y() + fb.y()) / 2.0;
    // The absolute value makes the drag direction irrelevant for a box; a line keeps `a` as its
    // first end.
    geometry["width_ratio"] = std::abs(fb.x() - fa.x());
    geometry["height_ratio"] = std::abs(fb.y() - fa.y());
  }
  geometry["use_points"] = line;
  return geometry;
}

WheelResult apply_wheel(Json& clip, int delta) {
  // Only the sign counts: a delta of 360 is one step, just like 120.
  const int step = delta > 0 ? 1 : -1;
  const std::string kind = type_of(clip);
  WheelResult r;
  if (is_scene(clip)) {
    // The limit is applied after the step: 0.04 going down stops at 0.01, and the next step up
    // gives 0.06.
    const double scale = stepped(num(clip, "scale", 1.0), step, 0.05, 0.01, 10.0);
    clip["scale"] = scale;
    r.scale = std::round(scale * 100.0) / 100.0;
  } else if (kind == "text") {
    // The fraction is cut before the step, so 42.7 going up becomes 47.
    const int size = static_cast<int>(stepped(std::trunc(num(clip, "size", 40)), step, 5, 5, 500));
    clip["size"] = size;
    r.size = size;
  } else if (kind == vocab::KIND_SHAPE) {
    const BoxShapeFrame b = box_frame_of(clip);
    // There is a floor but no ceiling: 0.08 going down becomes 0.05 rather than 0.03. Each side is
    // limited on its own, so the proportions can change there.
    clip["width_ratio"] = std::max(0.05, b.width_ratio + step * 0.05);
    clip["height_ratio"] = std::max(0.05, b.height_ratio + step * 0.05);
  }
  return r;
}

}  // namespace kr
