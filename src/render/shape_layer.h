#pragma once
// Shapes of "Shape 1" to "Shape 3": lines with arrow heads between two points, and
// rectangles, rounded rectangles, ellipses, triangles and diagonals in a turned box.
#include <opencv2/core.hpp>

#include "model/track_table.h"
#include "render/layer_paint.h"

namespace kr {

class EngineContext;

struct ShapeTiming {
  double f = 1.0;  // opacity from the fades and the fade-in animation
  double g = 1.0;  // pop-up size factor
};
ShapeTiming shape_timing(const Json& clip, double t);

// Draws every shape active at t over a copy of `frame_pic` (RGB 8UC3) and returns it.
// When no shape is drawn the result is `frame_pic` itself (sharing its pixels). Finished
// boxes and the shaking of vibrating shapes come from `engine`.
cv::Mat _render_shapes_on_pic(const cv::Mat& frame_pic, const TrackTable& tracks,
                              double current_time, int out_w, int out_h, double scale, EngineContext& engine);

// The same, drawn straight into `rgb`; false when nothing was drawn.
bool draw_shapes_into(cv::Mat& rgb, const TrackTable& tracks, double current_time, int out_w, int out_h,
                      double scale, EngineContext& engine, ChannelOrder order = ChannelOrder::Rgb);

bool has_shape_content(const TrackTable& tracks);

}  // namespace kr
