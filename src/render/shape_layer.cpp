/*
 * Draws the shape clips active at one moment onto a borrowed transparent picture, then lays the
 * touched part over the frame in one pass. draw_shapes_into gives each clip its opacity and size
 * factor and sends it either down the two-point path, which paints straight on the layer, or down
 * the box path, which stamps a memoised picture of the turned shape. Both paths must report what
 * they painted through touch(), since pixels outside that area are neither composited nor wiped.
 * Their painters end before compositing starts.
 */
#include "render/shape_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "model/vocabulary.h"
#include "render/engine_context.h"
#include "render/layer_paint.h"
#include "render/shared_random.h"

namespace kr {

namespace {

// The shape layer: a transparent picture of the frame's size, borrowed from the
// engine's scratch pictures, and the area that has been drawn on (only that part is
// laid over the frame, and wiped before the picture goes back).
struct ShapeLayer {
  explicit ShapeLayer(ScratchPictures& pool) : pool(pool) {}
  // A copy would point `image` at the other object's `held` and give the same picture back twice.
  ShapeLayer(const ShapeLayer&) = delete;
  ShapeLayer& operator=(const ShapeLayer&) = delete;

  ScratchPictures& pool;
  QImage held;
  QImage* image = nullptr;
  QRect dirty;
  QImage& get(int w, int h) {
    if (!image) {
      // Borrowed on first use, so a moment without a drawable shape takes nothing from the pool.
      // Later calls ignore w and h and must ask for the same size.
      held = pool.take(w, h);
      image = &held;
    }
    return *image;
  }
  // Grows one bounding rectangle over all shapes, with two spare pixels for antialiased edges.
  // Needs get() first, because the clip to the image rectangle reads `image`; that clip also keeps
  // the wipe inside the rows.
  void touch(const QRectF& r) {
    dirty |= r.toAlignedRect().adjusted(-2, -2, 2, 2).intersected(image->rect());
  }
  ~ShapeLayer() {
    if (!image) return;
    if (!dirty.isEmpty())
      for (int y = dirty.top(); y <= dirty.bottom(); ++y)
        std::memset(held.scanLine(y) + 4 * dirty.left(), 0, 4 * static_cast<size_t>(dirty.width()));
    pool.give_back(std::move(held));
  }
};

void begin_straight(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  // Shapes replace what lies beneath them on their picture instead of blending with it.
  p.setCompositionMode(QPainter::CompositionMode_Source);
}

// Fills a triangle whose two sides of length `size` run back from the tip, each half_angle_deg off
// the axis. With tip (100, 0), base (0, 0), size 20 and 35 degrees, the back corners are about
// (83.6, 11.5) and (83.6, -11.5). The painter is left without a pen, so the line must be drawn
// before its heads.
void draw_arrow_head(QPainter& p, QPointF tip, QPointF base, double size, double half_angle_deg,
                     const QColor& color, ShapeLayer& layer) {
  const QPointF dir = tip - base;
  if (std::hypot(dir.x(), dir.y()) < 1.0) return;  // no direction to point in
  const double a = std::atan2(dir.y(), dir.x());
  const double th = half_angle_deg * M_PI / 180.0;
  const QPointF h1 = tip - size * QPointF(std::cos(a - th), std::sin(a - th));
  const QPointF h2 = tip - size * QPointF(std::cos(a + th), std::sin(a + th));
  const QPolygonF tri({tip, h1, h2});
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPolygon(tri);
  layer.touch(tri.boundingRect());
}

void draw_point_shape(ShapeLayer& layer, int pic_w, int pic_h, const Json& clip, int out_w, int out_h,
                      double scale, const ShapeTiming& timing, SharedRandom& random) {
  const vocab::PointGeometry ends = vocab::point_geometry_of(clip);
  // Ratios refer to the full output size and `scale` brings them to picture pixels: 0.5 of 1920 at
  // scale 0.5 gives x = 480.
  QPointF p1(ends.x1_ratio * out_w * scale, ends.y1_ratio * out_h * scale);
  QPointF p2(ends.x2_ratio * out_w * scale, ends.y2_ratio * out_h * scale);
  if (text(clip, "animation", vocab::ANIM_NONE) == vocab::ANIM_VIBRATE) {
    // Both ends move by the same offset, so the line shakes without changing length or direction.
    // The lock covers the pair of draws and ends with this block.
    SharedRandom::Lock rng(random);
    const double dx = rng.uniform(-3, 3) * scale;
    const double dy = rng.uniform(-3, 3) * scale;
    p1 += QPointF(dx, dy);
    p2 += QPointF(dx, dy);
  }
  const QColor fill = layer_color(text(clip, "fill_color", "#ff0000"),
                                  trunc_int(num(clip, "fill_alpha", 255) * timing.f));
  // A line never gets thinner than one pixel, even at a small preview scale.
  const double lw = std::max(1, trunc_int(num(clip, "outline_width", 3) * scale * timing.g));

  QPainter p(&layer.get(pic_w, pic_h));
  begin_straight(p);
  QPen pen(fill, lw, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  p.setPen(pen);
  p.drawLine(p1, p2);
  // A level or upright line has a box with no height or width, so the line width is added on each
  // side.
  layer.touch(QRectF(p1, p2).normalized().adjusted(-lw, -lw, lw, lw));

  const double size = num(clip, "arrow_size", 20.0) * scale * timing.g;
  const double half = num(clip, "arrow_angle", 35.0);
  if (text(clip, "end_cap", vocab::CAP_NONE) == vocab::CAP_ARROW) draw_arrow_head(p, p2, p1, size, half, fill, layer);
  if (text(clip, "start_cap", vocab::CAP_NONE) == vocab::CAP_ARROW) draw_arrow_head(p, p1, p2, size, half, fill, layer);
}

// The box shape on a picture of its own, the box centred in it.
QImage draw_box_picture(const Json& clip, double w, double h, double scale, const ShapeTiming& timing) {
  const std::string type = text(clip, "shape_type", vocab::SHAPE_RECTANGLE);
  const bool outline = flag(clip, "outline", false);
  // Truncated to whole pixels, so a width of 3 at scale 0.25 becomes 0 and the outline disappears,
  // while the line shape still gets its one-pixel minimum below.
  const int width_px = trunc_int(num(clip, "outline_width", 3) * scale * timing.g);
  const int ow = outline ? width_px : 0;
  const QColor fill = layer_color(text(clip, "fill_color", "#ff0000"),
                                  trunc_int(num(clip, "fill_alpha", 255) * timing.f));
  // The edge follows the fades but not fill_alpha, so a see-through fill can have a solid outline.
  const QColor edge = layer_color(text(clip, "outline_color", "#ffffff"), trunc_int(255 * timing.f));

  // Room for what reaches past the box: the triangle's round-joined edge and the width
  // of a diagonal line.
  const int pad = 2 + std::max(ow, width_px) / 2 + 1;
  // Tested as doubles, before the sizes are cast to int.
  if (!picture_fits(std::ceil(w) + 2.0 * pad, std::ceil(h) + 2.0 * pad)) return {};
  QImage pic = transparent_picture(static_cast<int>(std::ceil(w)) + 2 * pad,
                                   static_cast<int>(std::ceil(h)) + 2 * pad);
  const double c_x = pic.width() / 2.0, c_y = pic.height() / 2.0;
  const QRectF box(c_x - w / 2, c_y - h / 2, w, h);
  // Inset by half the outline so that the stroke's outer side meets the box: an outline of 4 is
  // centred 2 pixels in and covers the outermost 4 pixels.
  const QRectF inner = box.adjusted(ow / 2.0, ow / 2.0, -ow / 2.0, -ow / 2.0);

  QPainter p(&pic);
  begin_straight(p);
  const QPen edge_pen(edge, ow, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
  if (type == vocab::SHAPE_RECTANGLE) {
    p.fillRect(box, fill);
    if (ow > 0) {
      p.setPen(edge_pen);
      p.setBrush(Qt::NoBrush);
      p.drawRect(inner);
    }
  } else if (type == vocab::SHAPE_ROUNDED_RECTANGLE) {
    const double r = 0.1 * std::min(w, h);
    QPainterPath rr;
    rr.addRoundedRect(box, r, r);
    p.fillPath(rr, fill);
    if (ow > 0) {
      QPainterPath ri;
      // Reducing the radius by the same inset keeps the corners concentric: a 200 x 100 box has
      // radius 10, and an outline of 4 is stroked at radius 8. A thick outline stops at square
      // corners.
      const double r2 = std::max(0.0, r - ow / 2.0);
      ri.addRoundedRect(inner, r2, r2);
      p.strokePath(ri, edge_pen);
    }
  } else if (type == vocab::SHAPE_ELLIPSE) {
    QPainterPath el;
    el.addEllipse(box);
    p.fillPath(el, fill);
    if (ow > 0) {
      QPainterPath ei;
      ei.addEllipse(inner);
      p.strokePath(ei, edge_pen);
    }
  } else if (type == vocab::SHAPE_TRIANGLE) {
    const QPolygonF tri({QPointF(c_x, box.top()), box.bottomLeft(), box.bottomRight()});
    // Unlike the other outlines, the triangle's is centred on the box edge itself, so half of it
    // falls outside, in the padding.
    p.setPen(ow > 0 ? QPen(edge, 1) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawPolygon(tri);
    if (ow > 0) {
      QPainterPath edge_path;
      edge_path.moveTo(tri[0]);
      edge_path.lineTo(tri[1]);
      edge_path.lineTo(tri[2]);
      edge_path.closeSubpath();
      p.strokePath(edge_path, QPen(edge, ow, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
  } else if (type == vocab::SHAPE_LINE) {
    // The diagonal takes the fill colour and ignores the outline flag.
    p.setPen(QPen(fill, std::max(1, width_px), Qt::SolidLine, Qt::FlatCap));
    p.drawLine(box.topLeft(), box.bottomRight());
  } else {
    // An unknown type gives a null picture, which the caller skips.
    return {};
  }
  return pic;
}

void draw_box_shape(ShapeLayer& layer, int pic_w, int pic_h, const Json& clip, int out_w, int out_h,
                    double scale, const ShapeTiming& timing, EngineContext& engine) {
  const vocab::BoxGeometry box = vocab::box_geometry_of(clip);
  // The anchor is found outside the memo and is not part of its key, so a moving shape can still
  // reuse its picture.
  const auto [cx, cy] = layer_anchor(clip, box.x_ratio, box.y_ratio, out_w, out_h, scale, engine.random());
  const double w = box.width_ratio * out_w * scale * timing.g;
  const double h = box.height_ratio * out_h * scale * timing.g;
  // Written as negations so that NaN sizes are rejected too.
  if (!(w >= 1.0) || !(h >= 1.0) || !picture_fits(w + 64, h + 64)) return;

  const double angle = num(clip, "angle", 0.0);
  // A shape that does not animate looks the same every frame: draw and turn it once.
  PictureMemo& memo = engine.layers().shapes;
  std::string key = text(clip, "shape_type", vocab::SHAPE_RECTANGLE);
  for (const char* k : {"fill_color", "outline_color"}) (key += '\x1f') += text(clip, k, "");
  // Whatever changes the pixels must be in this key, or a stale picture would be shown. During a
  // fade or pop-up the values differ from frame to frame, and so do the keys.
  for (double v : {w, h, scale * timing.g, timing.f, num(clip, "fill_alpha", 255), num(clip, "outline_width", 3),
                   double(flag(clip, "outline", false)), angle})
    (key += '\x1f') += std::to_string(v);
  QImage pic;
  if (auto hit = memo.find(key)) {
    pic = hit->picture;
  } else {
    pic = draw_box_picture(clip, w, h, scale, timing);
    if (!pic.isNull() && angle != 0.0) pic = rotate_expand(pic, angle);
    // Null results are stored as well.
    memo.store(key, MemoPicture{pic, 0, 0});
  }
  if (pic.isNull()) return;

  // Placed by its centre, so neither the padding nor the growth from turning shifts the shape: a
  // 109-pixel picture centred on 200 starts at 145.
  const int x = trunc_int(cx - pic.width() / 2.0), y = trunc_int(cy - pic.height() / 2.0);
  QPainter p(&layer.get(pic_w, pic_h));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(x, y, pic);
  layer.touch(QRectF(x, y, pic.width(), pic.height()));
}

}  // namespace

bool has_shape_content(const TrackTable& tracks) { return tracks.any_clips_on(vocab::SHAPE_TRACKS); }

ShapeTiming shape_timing(const Json& clip, double t) {
  ShapeTiming s;
  const double e = t - start_time(clip);
  s.f = vocab::clip_fade_factor(clip, t);
  const std::string anim = text(clip, "animation", vocab::ANIM_NONE);
  // The fade-in lasts one second and multiplies the clip's own fade: 0.25 s in, a clip fade of 0.8
  // gives 0.2.
  if (anim == vocab::ANIM_FADE_IN && e < 1.0) s.f *= std::max(0.0, e / 1.0);
  if (anim == vocab::ANIM_POPUP) s.g = popup_factor(e);
  return s;
}

bool draw_shapes_into(cv::Mat& rgb, const TrackTable& tracks, double current_time, int out_w, int out_h,
                      double scale, EngineContext& engine, ChannelOrder order) {
  if (!has_shape_content(tracks) || rgb.empty()) return false;
  ShapeLayer layer(engine.layers().scratch);
  const int pw = rgb.cols, ph = rgb.rows;
  for_each_active_layer_clip(tracks, vocab::SHAPE_TRACKS, current_time, [&](const Json& clip) {
    const ShapeTiming timing = shape_timing(clip, current_time);
    if (flag(clip, "use_points", false))
      draw_point_shape(layer, pw, ph, clip, out_w, out_h, scale, timing, engine.random());
    else
      draw_box_shape(layer, pw, ph, clip, out_w, out_h, scale, timing, engine);
  });
  // Shapes wholly outside the picture leave the area empty, and the frame is then untouched.
  if (!layer.image || layer.dirty.isEmpty()) return false;
  composite_area_over(rgb, *layer.image, layer.dirty, order);
  return true;
}

cv::Mat _render_shapes_on_pic(const cv::Mat& frame_pic, const TrackTable& tracks,
                              double current_time, int out_w, int out_h, double scale, EngineContext& engine) {
  if (!has_shape_content(tracks) || frame_pic.empty()) return frame_pic;
  // Copying a cv::Mat shares its pixels, so only a clone keeps the caller's frame unchanged.
  cv::Mat out = frame_pic.clone();
  return draw_shapes_into(out, tracks, current_time, out_w, out_h, scale, engine) ? out : frame_pic;
}

}  // namespace kr
