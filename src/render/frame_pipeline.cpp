/*
 * Composes the picture of one instant and lays shapes, captions and waveform bars over it, in that
 * order, so later layers cover earlier ones. The preview path composes at full output size,
 * shrinks, converts to RGB and then draws the layers at the reduced scale. The export path skips
 * shrinking and conversion and draws in BGR on the composed frame. Both share the same layer
 * routine, which can also be called alone on a picture already at the right scale.
 */
#include "render/frame_pipeline.h"

#include <algorithm>
#include <chrono>

#include <opencv2/imgproc.hpp>

#include "model/document.h"
#include "render/compositor.h"
#include "render/engine_context.h"
#include "render/layer_paint.h"
#include "render/shape_layer.h"
#include "render/text_layer.h"
#include "render/waveform_layer.h"

namespace kr {

namespace {

// Adds the time of one step to a LayerTimes member; costs nothing without one.
class StepClock {
 public:
  explicit StepClock(LayerTimes* times) : times_(times) {
    if (times_) last_ = std::chrono::steady_clock::now();
  }
  void lap(double LayerTimes::*member) {
    if (!times_) return;
    const auto now = std::chrono::steady_clock::now();
    // Adds to the member instead of setting it, so one LayerTimes can gather many frames.
    times_->*member += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }

 private:
  LayerTimes* times_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

cv::Size frame_size_at(int out_w, int out_h, double scale) {
  // trunc_int absorbs floating-point error: 100 * 0.29 comes out just under 29 and still gives 29,
  // while 1080 * 0.333 = 359.64 gives 359.
  return cv::Size(std::max(1, trunc_int(out_w * scale)), std::max(1, trunc_int(out_h * scale)));
}

void draw_layers_into(RenderContext& ctx, cv::Mat& rgb, double t, double scale, FrameExtras* extras,
                      ChannelOrder order) {
  // Without an engine the picture is left as it came, with no layers and no times added.
  if (!ctx.engine) return;
  EngineContext& engine = *ctx.engine;
  const Document& doc = *ctx.doc;
  const int out_w = doc.settings.out_w, out_h = doc.settings.out_h;
  StepClock clock(extras ? extras->times : nullptr);

  draw_shapes_into(rgb, doc.tracks, t, out_w, out_h, scale, engine, order);
  clock.lap(&LayerTimes::shapes);
  draw_texts_into(rgb, doc.tracks, t, out_w, out_h, scale, engine, order);
  clock.lap(&LayerTimes::texts);
  if (ctx.options.show_waveform) {
    WaveformSettings ws;
    ws.color_hex = ctx.options.waveform_color_hex;
    ws.x_pct = doc.settings.waveform_x_pct;
    ws.y_pct = doc.settings.waveform_y_pct;
    std::optional<WaveformGeometry> geom;
    draw_waveform_into(rgb, doc.tracks, t, out_w, out_h, scale, ws, engine, &geom, order);
    // The rectangle is written only when bars were drawn; otherwise the caller's earlier value
    // stays.
    if (geom && extras && extras->canvas_w > 0 && extras->canvas_h > 0)
      extras->last_waveform_rect_ui =
          waveform_rect_ui(*geom, extras->canvas_w, extras->canvas_h, out_w, out_h, scale);
  }
  clock.lap(&LayerTimes::waveform);
}

cv::Mat render_frame(RenderContext& ctx, double t, double scale, const cv::Mat* background,
                     FrameExtras* extras) {
  const Document& doc = *ctx.doc;
  const int out_w = doc.settings.out_w, out_h = doc.settings.out_h;
  LayerTimes* times = extras ? extras->times : nullptr;
  StepClock clock(times);

  // Declared at function level because `background` may point to it until composing is done.
  cv::Mat bg_local;
  if (!background || background->empty()) {
    bg_local = generate_background(ctx);
    background = &bg_local;
  }
  cv::Mat composed = get_frame_at_time(ctx, t, *background);
  clock.lap(&LayerTimes::compose);
  // This shares pixels with `composed` and copies nothing; it stays free of layers because they
  // are drawn into the separate `rgb`.
  if (extras && extras->keep_composed) extras->composed_bgr = composed;

  // Reduce before converting: nearest-neighbour picks whole pixels, so the order does
  // not change the result and the conversion touches fewer pixels.
  const cv::Size size = frame_size_at(out_w, out_h, scale);
  cv::Mat small;
  if (size == composed.size())
    small = composed;
  else
    cv::resize(composed, small, size, 0, 0, cv::INTER_NEAREST_EXACT);
  cv::Mat rgb;
  cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
  clock.lap(&LayerTimes::convert);

  // The converted picture is ours alone, so the layers draw straight into it.
  draw_layers_into(ctx, rgb, t, scale, extras);
  // Counted here only, so calling draw_layers_into alone adds layer times but no frame.
  if (times) ++times->frames;
  return rgb;
}

cv::Mat render_export_frame(RenderContext& ctx, double t, const cv::Mat& background) {
  cv::Mat frame = get_frame_at_time(ctx, t, background);  // always a frame of its own
  draw_layers_into(ctx, frame, t, 1.0, nullptr, ChannelOrder::Bgr);
  return frame;
}

}  // namespace kr
