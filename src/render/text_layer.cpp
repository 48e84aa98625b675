#include "render/text_layer.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPathStroker>

#include "render/layer_paint.h"

namespace kr {

namespace {

const char* const kTextTracks[] = {"Text 1", "Text 2", "Text 3"};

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

bool has_caption_content(const TrackTable& tracks) { return tracks.any_clips_on(kTextTracks); }

std::string _get_display_text(const Json& txt_obj, double current_time) {
  const std::string full = text(txt_obj, "text");
  if (text(txt_obj, "animation", "なし") != "タイプライター") return full;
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
  const std::string anim = text(clip, "animation", "なし");
  const double e = t - start_time(clip);
  const double d = end_time(clip) - start_time(clip);
  if (anim == "ポップアップ") c.g = popup_factor(e);
  c.pixel_size = std::max(1, trunc_int(num(clip, "size", 40) * scale * c.g));

  const double fade_in = num(clip, "fade_in", 0.0);
  const double fade_out = num(clip, "fade_out", 0.0);
  double f = 1.0;
  if (fade_in > 0 && e < fade_in)
    f = std::max(0.0, e / fade_in);
  else if (fade_out > 0 && d - e < fade_out)
    f = std::max(0.0, (d - e) / fade_out);
  double ramp = 1.0;
  if (anim == "ポップアップ" && e < 0.05) ramp = std::max(0.0, e / 0.05);
  c.alpha = std::clamp(trunc_int(255.0 * f * ramp), 0, 255);
  return c;
}

namespace {

// The caption's own picture (plate, shadow, outline, text; turned) and its ink size.
MemoPicture typeset_caption(const Json& clip, double t, double scale, const CaptionTiming& timing,
                            const std::string& file, FontCache& fonts) {
  const double g = timing.g;
  const std::string shown_utf8 = _get_display_text(clip, t);
  const bool outline = flag(clip, "outline", false);
  const bool bg_box = flag(clip, "bg_box", false);
  const bool shadow = flag(clip, "shadow", false);
  const int o = outline ? trunc_int(num(clip, "outline_width", 3) * scale * g) : 0;
  const int base = trunc_int((bg_box ? 25 : 15) * scale * g);
  const int margin = std::max(o, base);
  const int radius = trunc_int(15 * scale * g);
  // A shadow reaches past the caption's own box by its offset; the picture grows by that
  // much on every side so the shadow is never cut and the centre stays where it was.
  const int shadow_off = shadow ? std::max(3, trunc_int(8 * scale)) : 0;
  const int alpha = timing.alpha;
  const double angle = num(clip, "angle", 0.0);
  const std::string fill_hex = text(clip, "color", "#ffffff");
  const std::string stroke_hex = text(clip, "outline_color", "#000000");
  const std::string plate_hex = bg_box ? text(clip, "bg_box_color", "#000000") : "";

  static PictureMemo memo(96u << 20);
  std::string key = file;
  for (const std::string* part : {&shown_utf8, &fill_hex, &stroke_hex, &plate_hex}) (key += '\x1f') += *part;
  for (double v : {double(timing.pixel_size), double(o), double(margin), double(radius), double(shadow_off),
                   double(alpha), angle, double(bg_box)})
    (key += '\x1f') += std::to_string(v);
  if (auto hit = memo.find(key)) return *hit;

  std::shared_ptr<Font> font = fonts.get(file, timing.pixel_size);
  const std::u32string shown = utf8_to_u32(shown_utf8);
  const TextOutline glyphs = layout_text(fonts, font, shown);
  double left = 0, top = 0, right = 0, bottom = 0;
  if (glyphs.measured) {
    left = std::floor(glyphs.ink.left());
    top = std::floor(glyphs.ink.top());
    right = std::ceil(glyphs.ink.right());
    bottom = std::ceil(glyphs.ink.bottom());
  } else {
    right = static_cast<double>(shown.size()) * timing.pixel_size;
    bottom = trunc_int(timing.pixel_size * 1.5);
  }
  MemoPicture result;
  result.w = right - left;
  result.h = bottom - top;
  const int pic_w = trunc_int(result.w + 2 * margin), pic_h = trunc_int(result.h + 2 * margin);
  // Fully faded: nothing would show.
  if (pic_w > 0 && pic_h > 0 && alpha > 0 && picture_fits(pic_w + 2.0 * shadow_off, pic_h + 2.0 * shadow_off)) {
    const int pad = shadow_off;
    QImage pic = transparent_picture(pic_w + 2 * pad, pic_h + 2 * pad);
    {
      QPainter p(&pic);
      p.setRenderHint(QPainter::Antialiasing, true);
      // Each step replaces what it covers: the steps of one caption are not blended.
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.translate(pad, pad);
      if (bg_box) {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(0, 0, pic_w, pic_h), radius, radius);
        p.fillPath(plate, layer_color(plate_hex, trunc_int(alpha * 0.75)));
      }
      const QPainterPath text_path = glyphs.path.translated(margin - left, margin - top);
      const QPainterPath band = o > 0 ? stroke_of(text_path, o) : QPainterPath();
      const QPainterPath* band_ptr = o > 0 ? &band : nullptr;
      if (shadow) {
        const QColor dark(0, 0, 0, trunc_int(alpha * 0.7));
        p.save();
        p.translate(shadow_off, shadow_off);
        draw_text(p, text_path, band_ptr, dark, dark);
        p.restore();
      }
      draw_text(p, text_path, band_ptr, layer_color(fill_hex, alpha), layer_color(stroke_hex, alpha));
    }
    if (angle != 0.0) pic = rotate_expand(pic, angle);
    result.picture = pic;
  }
  memo.store(key, result);
  return result;
}

// Typesets one caption and lays it over `out`.
void render_caption(cv::Mat& out, const Json& clip, double t, int out_w, int out_h, double scale,
                    FontCache& fonts, ChannelOrder order) {
  const CaptionTiming timing = caption_timing(clip, t, scale);
  const std::string file = _get_font_file(text(clip, "font"), flag(clip, "bold", false));

  const auto [tx, ty] = layer_anchor(clip, 0.8, out_w, out_h, scale);

  const MemoPicture cap = typeset_caption(clip, t, scale, timing, file, fonts);
  if (cap.picture.isNull()) return;
  const double cx = tx + cap.w / 2, cy = ty + cap.h / 2;
  composite_over(out, cap.picture, trunc_int(cx - cap.picture.width() / 2.0),
                 trunc_int(cy - cap.picture.height() / 2.0), order);
}

}  // namespace

bool draw_texts_into(cv::Mat& rgb, const TrackTable& tracks, double current_time, int out_w, int out_h,
                     double scale, FontCache& fonts, ChannelOrder order) {
  if (!has_caption_content(tracks) || rgb.empty()) return false;
  bool drawn = false;
  for_each_active_layer_clip(tracks, kTextTracks, current_time, [&](const Json& clip) {
    render_caption(rgb, clip, current_time, out_w, out_h, scale, fonts, order);
    drawn = true;
  });
  return drawn;
}

cv::Mat _render_texts_on_pic(const cv::Mat& frame_pic, const TrackTable& tracks,
                             double current_time, int out_w, int out_h, double scale,
                             FontCache& fonts) {
  if (!has_caption_content(tracks) || frame_pic.empty()) return frame_pic;
  cv::Mat out = frame_pic.clone();
  return draw_texts_into(out, tracks, current_time, out_w, out_h, scale, fonts) ? out : frame_pic;
}

}  // namespace kr
