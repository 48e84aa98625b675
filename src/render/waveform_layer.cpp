/*
 * Turns the peak envelopes of active audio clips into a row of level bars and blends them onto a
 * frame. Values are sampled first, and nothing is drawn when no audio clip is active; otherwise
 * the geometry is worked out in picture pixels and each bar is centred vertically on one line.
 * Finished bar pictures live in the engine's memo, so repeated heights skip the painter.
 */
#include "render/waveform_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QPainter>
#include <QPainterPath>

#include "model/vocabulary.h"
#include "render/engine_context.h"
#include "render/layer_paint.h"

namespace kr {

namespace {

constexpr int BAR_ALPHA = 220;

}  // namespace

std::optional<std::array<double, WAVEFORM_BARS>> waveform_bar_values(const TrackTable& tracks, double t) {
  std::array<double, WAVEFORM_BARS> bars{};
  bool any_active = false;
  for_each_active_layer_clip(tracks, vocab::AUDIO_TRACKS, t, [&](const Json& clip) {
    // Set before the envelope check, so a clip without an envelope still yields a row of
    // minimum-height bars.
    any_active = true;
    const auto it = clip.find("waveform");
    if (it == clip.end() || !it->is_array() || it->empty()) return;
    const Json& env = *it;
    const double e = t - start_time(clip);
    const double level = num(clip, "volume", 100) / 100.0 * vocab::clip_fade_factor(clip, t);
    // The envelope is indexed at 100 entries per second of media: offset 2.0 s and 1.5 s into the
    // clip give entry 350.
    const long long p = static_cast<long long>((num(clip, "media_offset", 0.0) + e) * 100);
    const long long n = static_cast<long long>(env.size());
    for (int i = 0; i < WAVEFORM_BARS; ++i) {
      // Bar 30 stands at the current instant; for entry 350 the row covers 320 to 379. Entries
      // before the start or past the end leave their bar unchanged.
      const long long idx = p - 30 + i;
      if (idx < 0 || idx >= n) continue;
      const Json& v = env[static_cast<size_t>(idx)];
      if (!v.is_number()) continue;  // a damaged entry draws as silence
      bars[i] = std::max(bars[i], v.get<double>() * level);
    }
  });
  if (!any_active) return std::nullopt;
  return bars;
}

WaveformGeometry waveform_geometry(int out_w, int out_h, double scale, const WaveformSettings& s) {
  WaveformGeometry g;
  g.bar_width = trunc_int(8 * scale);
  g.gap = trunc_int(4 * scale);
  g.full_height = trunc_int(120 * scale);
  g.min_height = trunc_int(4 * scale);
  // Built from the truncated sizes so that it matches the drawn steps; it includes the gap after
  // the last bar. At scale 0.5 this is 60 * (4 + 2) = 360.
  g.row_width = WAVEFORM_BARS * (g.bar_width + g.gap);
  g.x0 = out_w * scale * s.x_pct / 100.0 - (g.row_width / 2);
  g.y0 = out_h * scale * s.y_pct / 100.0;
  return g;
}

std::array<double, 4> waveform_rect_ui(const WaveformGeometry& g, int canvas_w, int canvas_h,
                                       int out_w, int out_h, double scale) {
  // Rounded down to whole pixels: an 801-wide canvas around a 640-wide picture gives 80, not 80.5.
  const double ox = std::floor((canvas_w - out_w * scale) / 2.0);
  const double oy = std::floor((canvas_h - out_h * scale) / 2.0);
  return {ox + g.x0, oy + g.y0 - g.full_height / 2.0, ox + g.x0 + g.row_width,
          oy + g.y0 + g.full_height / 2.0};
}

bool draw_waveform_into(cv::Mat& rgb, const TrackTable& tracks, double current_time, int out_w, int out_h,
                        double scale, const WaveformSettings& settings, EngineContext& engine,
                        std::optional<WaveformGeometry>* geometry_out, ChannelOrder order) {
  if (rgb.empty()) return false;
  const auto bars = waveform_bar_values(tracks, current_time);
  if (!bars) return false;
  const WaveformGeometry g = waveform_geometry(out_w, out_h, scale, settings);
  if (geometry_out && scale > 0.01) *geometry_out = g;

  // Bars repeat from frame to frame: one picture per height (and sub-pixel offset, which
  // all bars of a row share horizontally) is drawn once and laid in many times.
  PictureMemo& memo = engine.layers().bars;
  const int step = g.bar_width + g.gap;
  const double radius = trunc_int(g.bar_width / 2.0);
  const double left = std::floor(g.x0), fx = g.x0 - left;
  for (int i = 0; i < WAVEFORM_BARS; ++i) {
    // Louder values are capped at full height and silence keeps the minimum: with a full height of
    // 60, 0.5 gives 30.
    const int h = std::max(g.min_height, trunc_int(std::min(1.0, (*bars)[i]) * g.full_height));
    const double top_y = g.y0 - h / 2.0;
    const double top = std::floor(top_y), fy = top_y - top;
    char key[160];
    // Whatever shapes the bar's pixels must be in this key, or a stale picture would be reused;
    // the opacity is a constant and can stay out.
    std::snprintf(key, sizeof key, "%d|%d|%.4f|%.4f|%.1f|%s", g.bar_width, h, fx, fy, radius,
                  settings.color_hex.c_str());
    QImage bar;
    if (auto hit = memo.find(key)) {
      bar = hit->picture;
    } else {
      // Two spare pixels each way hold the sub-pixel shift, which is below 1, and the softened
      // edge.
      bar = transparent_picture(g.bar_width + 2, h + 2);
      QPainter p(&bar);
      p.setRenderHint(QPainter::Antialiasing, true);
      QPainterPath shape;
      shape.addRoundedRect(QRectF(fx, fy, g.bar_width, h), radius, radius);
      p.fillPath(shape, layer_color(settings.color_hex, BAR_ALPHA));
      p.end();
      memo.store(key, MemoPicture{bar, 0, 0});
    }
    composite_over(rgb, bar, static_cast<int>(left) + i * step, static_cast<int>(top), order);
  }
  return true;
}

cv::Mat _render_waveform_on_pic(const cv::Mat& frame_pic, const TrackTable& tracks,
                                double current_time, int out_w, int out_h, double scale,
                                const WaveformSettings& settings, EngineContext& engine,
                                std::optional<WaveformGeometry>* geometry_out) {
  // Tested before cloning, so a frame without active audio costs no pixel copy.
  if (frame_pic.empty() || !waveform_bar_values(tracks, current_time)) return frame_pic;
  cv::Mat out = frame_pic.clone();
  draw_waveform_into(out, tracks, current_time, out_w, out_h, scale, settings, engine, geometry_out);
  return out;
}

}  // namespace kr
