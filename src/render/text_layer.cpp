#include "render/text_layer.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPathStroker>

#include "model/vocabulary.h"
#include "render/engine_context.h"
#include "render/layer_paint.h"

namespace kr {

namespace {

// A closed band of `width` pixels on each side of the glyph edges.
QPainterPath stroke_of(const QPainterPath& glyphs, int width) {
  QPainterPathStroker stroker;
  stroker.setWidth(2.0 * width);
  stroker.setJoinStyle(Qt::RoundJoin);
  stroker.setCapStyle(Qt::RoundCap);
  QPainterPath band = stroker.createStroke(glyphs);
  band.setFillRule(Qt::WindingFill);
  return band;
}

// Text with an optional stroke behind it, in one colour each.
void draw_text(QPainter& p, const QPainterPath& glyphs, const QPainterPath* band,
               const QColor& fill, const QColor& stroke) {
  if (band) p.fillPath(*band, stroke);
  p.fillPath(glyphs, fill);
}

}  // namespace

bool has_caption_content(const TrackTable& tracks) { return tracks.any_clips_on(vocab::TEXT_TRACKS); }

std::string _get_display_text(const Json& txt_obj, double current_time) {
  const std::string full = text(txt_obj, "text");
  if (text(txt_obj, "animation", vocab::ANIM_NONE) != vocab::ANIM_TYPEWRITER) return full;
  const double st = start_time(txt_obj);
  const double d = end_time(txt_obj) - st;
  const double e = current_time - st;
  const double progress = d > 0 ? e / d : 1.0;
  const std::u32string cps = utf8_to_u32(full);
  const int n_all = static_cast<int>(cps.size());
  const int n = std::clamp(trunc_int(n_all * progress * 1.1), 0, n_all);
  return u32_to_utf8(cps.substr(0, static_cast<size_t>(n)));
}

CaptionTiming caption_timing(const Json& clip, double t, double scale) {
  CaptionTiming c;
  const bool popup = text(clip, "animation", vocab::ANIM_NONE) == vocab::ANIM_POPUP;
  const double e = t - start_time(clip);
  if (popup) c.g = popup_factor(e);
  c.pixel_size = std::max(1, trunc_int(num(clip, "size", 40) * scale * c.g));

  const double f = vocab::clip_fade_factor(clip, t);
  double ramp = 1.0;
  if (popup && e < 0.05) ramp = std::max(0.0, e / 0.05);
  c.alpha = std::clamp(trunc_int(255.0 * f * ramp), 0, 255);
  return c;
}

namespace {

// Sizes of a caption picture that follow from the record alone, in picture pixels.
struct CaptionMetrics {
  int outline = 0;     // stroke width, 0 without an outline
  int margin = 0;      // room around the ink box
  int radius = 0;      // plate corner radius
  int shadow_off = 0;  // shadow displacement, 0 without a shadow
};

CaptionMetrics caption_metrics(const Json& clip, double scale, double g) {
  CaptionMetrics m;
  const bool bg_box = flag(clip, "bg_box", false);
  m.outline = flag(clip, "outline", false) ? trunc_int(num(clip, "outline_width", 3) * scale * g) : 0;
  m.margin = std::max(m.outline, trunc_int((bg_box ? 25 : 15) * scale * g));
  m.radius = trunc_int(15 * scale * g);
  // A shadow reaches past the caption's own box by its offset; the picture grows by that
  // much on every side so the shadow is never cut and the centre stays where it was.
  m.shadow_off = flag(clip, "shadow", false) ? std::max(3, trunc_int(8 * scale)) : 0;
  return m;
}

// The ink box of set text (left, top, right, bottom in whole pixels); when no font could
// be loaded, an estimate from the number of characters.
QRectF ink_bounds(const TextOutline& glyphs, size_t characters, int pixel_size) {
  if (!glyphs.measured)
    return QRectF(0, 0, static_cast<double>(characters) * pixel_size, trunc_int(pixel_size * 1.5));
  const double left = std::floor(glyphs.ink.left()), top = std::floor(glyphs.ink.top());
  return QRectF(QPointF(left, top), QPointF(std::ceil(glyphs.ink.right()), std::ceil(glyphs.ink.bottom())));
}

// Everything a caption picture depends on, as one memo key.
std::string caption_memo_key(const std::string& file, const std::string& shown, const Json& clip,
                             const CaptionTiming& timing, const CaptionMetrics& m) {
  const bool bg_box = flag(clip, "bg_box", false);
  const std::string fill_hex = text(clip, "color", "#ffffff");
  const std::string stroke_hex = text(clip, "outline_color", "#000000");
  const std::string plate_hex = bg_box ? text(clip, "bg_box_color", "#000000") : "";
  std::string key = file;
  for (const std::string* part : {&shown, &fill_hex, &stroke_hex, &plate_hex}) (key += '\x1f') += *part;
  for (double v : {double(timing.pixel_size), double(m.outline), double(m.margin), double(m.radius),
                   double(m.shadow_off), double(timing.alpha), num(clip, "angle", 0.0), double(bg_box)})
    (key += '\x1f') += std::to_string(v);
  return key;
}

// Plate, shadow, outline and text on a picture of pic_w x pic_h plus the shadow's room
// on every side. Each step replaces what it covers: the steps of one caption are not
// blended.
QImage paint_caption(const Json& clip, const QPainterPath& glyphs, const QRectF& ink, int pic_w, int pic_h,
                     int alpha, const CaptionMetrics& m) {
  const int pad = m.shadow_off;
  QImage pic = transparent_picture(pic_w + 2 * pad, pic_h + 2 * pad);
  QPainter p(&pic);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.translate(pad, pad);
  if (flag(clip, "bg_box", false)) {
    QPainterPath plate;
    plate.addRoundedRect(QRectF(0, 0, pic_w, pic_h), m.radius, m.radius);
    p.fillPath(plate, layer_color(text(clip, "bg_box_color", "#000000"), trunc_int(alpha * 0.75)));
  }
  const QPainterPath text_path = glyphs.translated(m.margin - ink.left(), m.margin - ink.top());
  const QPainterPath band = m.outline > 0 ? stroke_of(text_path, m.outline) : QPainterPath();
  const QPainterPath* band_ptr = m.outline > 0 ? &band : nullptr;
  if (m.shadow_off > 0) {
    const QColor dark(0, 0, 0, trunc_int(alpha * 0.7));
    p.save();
    p.translate(m.shadow_off, m.shadow_off);
    draw_text(p, text_path, band_ptr, dark, dark);
    p.restore();
  }
  draw_text(p, text_path, band_ptr, layer_color(text(clip, "color", "#ffffff"), alpha),
            layer_color(text(clip, "outline_color", "#000000"), alpha));
  return pic;
}

// The caption's own picture (plate, shadow, outline, text; turned) and its ink size.
MemoPicture typeset_caption(const Json& clip, double t, double scale, const CaptionTiming& timing,
                            const std::string& file, FontCache& fonts, PictureMemo* memo) {
  const std::string shown_utf8 = _get_display_text(clip, t);
  const CaptionMetrics m = caption_metrics(clip, scale, timing.g);
  const std::string key = memo ? caption_memo_key(file, shown_utf8, clip, timing, m) : std::string();
  if (memo)
    if (auto hit = memo->find(key)) return *hit;

  const std::u32string shown = utf8_to_u32(shown_utf8);
  const TextOutline glyphs = layout_text(fonts, fonts.get(file, timing.pixel_size), shown);
  const QRectF ink = ink_bounds(glyphs, shown.size(), timing.pixel_size);
  MemoPicture result;
  result.w = ink.width();
  result.h = ink.height();
  const int pic_w = trunc_int(result.w + 2 * m.margin), pic_h = trunc_int(result.h + 2 * m.margin);
  // Fully faded: nothing would show.
  if (pic_w > 0 && pic_h > 0 && timing.alpha > 0 &&
      picture_fits(pic_w + 2.0 * m.shadow_off, pic_h + 2.0 * m.shadow_off)) {
    result.picture = paint_caption(clip, glyphs.path, ink, pic_w, pic_h, timing.alpha, m);
    const double angle = num(clip, "angle", 0.0);
    if (angle != 0.0) result.picture = rotate_expand(result.picture, angle);
  }
  if (memo) memo->store(key, result);
  return result;
}

// Typesets one caption and lays it over `out`.
void render_caption(cv::Mat& out, const Json& clip, double t, int out_w, int out_h, double scale,
                    EngineContext& engine, ChannelOrder order) {
  const CaptionTiming timing = caption_timing(clip, t, scale);
  const std::string file = engine.fonts().font_file(text(clip, "font"), flag(clip, "bold", false));

  const auto [tx, ty] = layer_anchor(clip, vocab::CAPTION_X_RATIO, vocab::CAPTION_Y_RATIO, out_w, out_h, scale,
                                     engine.random());

  const MemoPicture cap = typeset_caption(clip, t, scale, timing, file, engine.fonts(), &engine.layers().captions);
  if (cap.picture.isNull()) return;
  const double cx = tx + cap.w / 2, cy = ty + cap.h / 2;
  composite_over(out, cap.picture, trunc_int(cx - cap.picture.width() / 2.0),
                 trunc_int(cy - cap.picture.height() / 2.0), order);
}

}  // namespace

CaptionBox measure_caption(const Json& clip, double t, double scale, FontCache& fonts) {
  const CaptionTiming timing = caption_timing(clip, t, scale);
  const std::string file = fonts.font_file(text(clip, "font"), flag(clip, "bold", false));
  const std::u32string shown = utf8_to_u32(_get_display_text(clip, t));
  const TextOutline glyphs = layout_text(fonts, fonts.get(file, timing.pixel_size), shown);
  const QRectF ink = ink_bounds(glyphs, shown.size(), timing.pixel_size);
  return CaptionBox{ink.width(), ink.height(), caption_metrics(clip, scale, timing.g).margin};
}

bool draw_texts_into(cv::Mat& rgb, const TrackTable& tracks, double current_time, int out_w, int out_h,
                     double scale, EngineContext& engine, ChannelOrder order) {
  if (!has_caption_content(tracks) || rgb.empty()) return false;
  bool drawn = false;
  for_each_active_layer_clip(tracks, vocab::TEXT_TRACKS, current_time, [&](const Json& clip) {
    render_caption(rgb, clip, current_time, out_w, out_h, scale, engine, order);
    drawn = true;
  });
  return drawn;
}

cv::Mat _render_texts_on_pic(const cv::Mat& frame_pic, const TrackTable& tracks,
                             double current_time, int out_w, int out_h, double scale,
                             EngineContext& engine) {
  if (!has_caption_content(tracks) || frame_pic.empty()) return frame_pic;
  cv::Mat out = frame_pic.clone();
  return draw_texts_into(out, tracks, current_time, out_w, out_h, scale, engine) ? out : frame_pic;
}

}  // namespace kr
