/*
 * Fits the output frame into the preview canvas and maps clip positions onto it.
 * compute_preview_geometry comes first: it fixes one scale and the offsets that centre the
 * picture, and the mapping functions read them to place captions, shapes, scenes and motion paths.
 * Scene centres are cut to whole pixels from the offset, while ratio points keep their fraction,
 * so the two helpers are not interchangeable.
 */
#include "preview/preview_geometry.h"
#include "model/vocabulary.h"

#include <algorithm>
#include <cmath>

namespace kr {

namespace {

// Halves rounded down (toward minus infinity), also for the negative offsets of a frame
// larger than the canvas.
int floor_div2(int v) { return static_cast<int>(std::floor(v / 2.0)); }

double trunc_d(double v) { return std::trunc(v); }

// Whole pixels from a product that a hand-edited record can make absurd.
int to_px(double v) {
  // Clamping would let NaN through, and casting NaN or a value too large for int is undefined.
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(v, -1e8, 1e8));
}

}  // namespace

std::optional<PreviewGeometry> compute_preview_geometry(int canvas_w, int canvas_h, int out_w,
                                                        int out_h) {
  if (canvas_w <= 1 || out_w <= 0 || out_h <= 0) return std::nullopt;
  PreviewGeometry g;
  g.out_w = out_w;
  g.out_h = out_h;
  // The smaller ratio lets the whole frame fit: 1920 x 1080 on a 960 x 600 canvas gives min(0.5,
  // 0.556) = 0.5, a 960 x 540 picture and offsets 0 and 30.
  g.scale = std::min(static_cast<double>(canvas_w) / out_w, static_cast<double>(canvas_h) / out_h);
  g.w = static_cast<int>(out_w * g.scale);
  g.h = static_cast<int>(out_h * g.scale);
  g.offset_x = floor_div2(canvas_w - g.w);
  g.offset_y = floor_div2(canvas_h - g.h);
  return g;
}

QPointF PreviewGeometry::from_output(double x, double y) const {
  return {offset_x + x * scale, offset_y + y * scale};
}

QPointF PreviewGeometry::centre_point(double pos_x, double pos_y) const {
  return {offset_x + trunc_d(out_w * pos_x * scale), offset_y + trunc_d(out_h * pos_y * scale)};
}

QPointF PreviewGeometry::ratio_point(double rx, double ry) const {
  return {offset_x + rx * w, offset_y + ry * h};
}

QPointF PreviewGeometry::to_fraction(double x, double y) const {
  // Divides by the unrounded picture size, not by `w` and `h`: 1920 x 1080 on a 1000 x 1000 canvas
  // is 562.5 high here, while `h` is 562.
  return {(x - offset_x) / (out_w * scale), (y - offset_y) / (out_h * scale)};
}

std::array<QPointF, 4> turned_box(QPointF centre, double hw, double hh, double angle_deg) {
  const double a = angle_deg * M_PI / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  // Top left, top right, bottom right, bottom left before the turn. Canvas y grows downward, so a
  // positive angle turns clockwise.
  const QPointF corners[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  std::array<QPointF, 4> out;
  for (int i = 0; i < 4; ++i) {
    const double x = corners[i].x(), y = corners[i].y();
    out[i] = QPointF(centre.x() + x * c - y * s, centre.y() + x * s + y * c);
  }
  return out;
}

std::array<QPointF, 4> caption_outline(const PreviewGeometry& g, const Json& clip, double tw,
                                       double th, double margin) {
  const QPointF top_left =
      g.ratio_point(num(clip, "x_ratio", vocab::CAPTION_X_RATIO), num(clip, "y_ratio", vocab::CAPTION_Y_RATIO));
  // The ratios give the text's top left corner before turning; the turn is about the middle of the
  // text, and `margin` widens the box without moving that middle.
  const QPointF centre(top_left.x() + tw / 2.0, top_left.y() + th / 2.0);
  return turned_box(centre, tw / 2.0 + margin, th / 2.0 + margin, num(clip, "angle", 0.0));
}

std::array<QPointF, 4> box_shape_outline(const PreviewGeometry& g, const Json& clip) {
  const vocab::BoxGeometry box = vocab::box_geometry_of(clip);
  const QPointF centre = g.ratio_point(box.x_ratio, box.y_ratio);
  const double bw = box.width_ratio * g.w;
  const double bh = box.height_ratio * g.h;
  return turned_box(centre, bw / 2.0, bh / 2.0, num(clip, "angle", 0.0));
}

std::array<QPointF, 2> point_shape_ends(const PreviewGeometry& g, const Json& clip) {
  // Each end defaults to where a new line's end lies, as the shape layer draws it.
  const vocab::PointGeometry ends = vocab::point_geometry_of(clip);
  return {g.ratio_point(ends.x1_ratio, ends.y1_ratio), g.ratio_point(ends.x2_ratio, ends.y2_ratio)};
}

ScenePlacement scene_placement(const PreviewGeometry& g, const Json& clip, double fw, double fh) {
  // Sides under 1 count as 1, so an empty region does not divide by zero.
  const double base = std::min(g.out_w / std::max(1.0, fw), g.out_h / std::max(1.0, fh));
  const double factor = base * num(clip, "scale", 1.0);
  return {g.centre_point(num(clip, "pos_x", 0.5), num(clip, "pos_y", 0.5)), to_px(fw * factor * g.scale),
          to_px(fh * factor * g.scale)};
}

QRectF scene_outline(const PreviewGeometry& g, const Json& clip, int src_w, int src_h) {
  double fw = src_w, fh = src_h;
  // Only the size of the rect matters; its position in the source does not shift the outline.
  if (auto r = rect_of(clip, "rect")) {
    fw = (*r)[2];
    fh = (*r)[3];
  }
  const ScenePlacement s = scene_placement(g, clip, fw, fh);
  // For an odd width of 5 the left edge lies 2 pixels before the centre and the right edge 3 after
  // it.
  return QRectF(s.centre.x() - floor_div2(s.nw), s.centre.y() - floor_div2(s.nh), s.nw, s.nh);
}

std::array<QPointF, 2> motion_path(const PreviewGeometry& g, const Json& clip) {
  return {g.centre_point(num(clip, "pos_x", 0.5), num(clip, "pos_y", 0.5)),
          g.centre_point(num(clip, "pos_x_end", 0.5), num(clip, "pos_y_end", 0.5))};
}

}  // namespace kr
