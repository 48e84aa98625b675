#pragma once
// The whole picture of one instant, as the export and the preview both make it:
// background and video tracks at the full output size, then (reduced to the requested
// scale with nearest-neighbour sampling) the shapes, the captions and the waveform bars
// drawn at that scale.
#include <array>
#include <optional>

#include <opencv2/core.hpp>

#include "render/layer_paint.h"
#include "render/render_context.h"

namespace kr {

// Time spent in each layer, added up over the frames rendered with it (benchmarks).
struct LayerTimes {
  double compose = 0, convert = 0, shapes = 0, texts = 0, waveform = 0;
  long frames = 0;
};

struct FrameExtras {
  // In: the preview canvas size; when both are above 0 and the bars are drawn,
  // `last_waveform_rect_ui` receives where they lie on that canvas.
  int canvas_w = 0, canvas_h = 0;
  // In: keep the composed full-size BGR frame (before the layers) in `composed_bgr`.
  bool keep_composed = false;
  LayerTimes* times = nullptr;

  // Out.
  cv::Mat composed_bgr;
  std::optional<std::array<double, 4>> last_waveform_rect_ui;  // left, top, right, bottom
};

// Size of the picture render_frame returns: int(out_w * scale) by int(out_h * scale),
// at least 1 by 1.
cv::Size frame_size_at(int out_w, int out_h, double scale);

// RGB 8UC3 picture of the instant t at `scale` (1.0 for the export). `background` is the
// BGR background at the output size (made here when null; the export passes the one it
// made once). The document's output size decides the frame size.
cv::Mat render_frame(RenderContext& ctx, double t, double scale, const cv::Mat* background,
                     FrameExtras* extras = nullptr);

// The export's frame: what render_frame makes at scale 1, in BGR for the encoder. The
// layers are drawn straight into the composed frame, so no conversion is needed.
cv::Mat render_export_frame(RenderContext& ctx, double t, const cv::Mat& background);

// The layers alone (shapes, captions, waveform) drawn straight into a picture at
// `scale` (the preview uses this while it keeps its own reduced picture).
void draw_layers_into(RenderContext& ctx, cv::Mat& frame, double t, double scale, FrameExtras* extras = nullptr,
                      ChannelOrder order = ChannelOrder::Rgb);

}  // namespace kr
