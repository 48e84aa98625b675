#pragma once
// The audio level bars laid over the frame: 60 rounded bars read from the peak
// envelopes of the audio clips playing at an instant.
#include <array>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "model/track_table.h"
#include "render/layer_paint.h"

namespace kr {

class EngineContext;

constexpr int WAVEFORM_BARS = 60;

struct WaveformSettings {
  std::string color_hex = "#ffffff";  // waveform_color_hex
  double x_pct = 50.0;                // waveform_x_pct: centre of the row, % of width
  double y_pct = 85.0;                // waveform_y_pct: centre line, % of height
};

// Bar values 0.. (not yet limited to 1) at t: the largest envelope value times level
// over the active audio clips. Empty when no audio clip is active.
std::optional<std::array<double, WAVEFORM_BARS>> waveform_bar_values(const TrackTable& tracks, double t);

// Where the bars lie, in picture pixels: left edge, centre line, row width, full height.
struct WaveformGeometry {
  double x0 = 0, y0 = 0;
  int row_width = 0, full_height = 0, bar_width = 0, gap = 0, min_height = 0;
};
WaveformGeometry waveform_geometry(int out_w, int out_h, double scale, const WaveformSettings& s);

// (left, top, right, bottom) of the bar area on a canvas of cw x ch with the picture
// centred in it.
std::array<double, 4> waveform_rect_ui(const WaveformGeometry& g, int canvas_w, int canvas_h,
                                       int out_w, int out_h, double scale);

// Draws the bars over a copy of `frame_pic` (RGB 8UC3) and returns it; returns
// `frame_pic` itself when no audio clip is active. When bars are drawn and scale > 0.01,
// `geometry_out` (if given) receives where they lie.
// Bar pictures drawn once are kept in `engine`.
cv::Mat _render_waveform_on_pic(const cv::Mat& frame_pic, const TrackTable& tracks,
                                double current_time, int out_w, int out_h, double scale,
                                const WaveformSettings& settings, EngineContext& engine,
                                std::optional<WaveformGeometry>* geometry_out = nullptr);

// The same, drawn straight into `rgb`; false when no audio clip is active.
bool draw_waveform_into(cv::Mat& rgb, const TrackTable& tracks, double current_time, int out_w, int out_h,
                        double scale, const WaveformSettings& settings, EngineContext& engine,
                        std::optional<WaveformGeometry>* geometry_out = nullptr,
                        ChannelOrder order = ChannelOrder::Rgb);

}  // namespace kr
