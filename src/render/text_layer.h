#pragma once
// Captions of "Text 1" to "Text 3": each typeset into a picture of its own (plate,
// shadow, outline, text), turned, and laid over the frame at its anchor.
#include <string>

#include <opencv2/core.hpp>

#include "model/track_table.h"
#include "render/layer_paint.h"
#include "render/fonts.h"

namespace kr {

class EngineContext;

// The caption's text visible at t: the whole text, or for the typewriter animation the
// first int(n * progress * 1.1) code points.
std::string _get_display_text(const Json& txt_obj, double current_time);

// What one caption looks like at an instant, before any pixel is drawn.
struct CaptionTiming {
  double g = 1.0;      // pop-up size factor
  int pixel_size = 1;  // font size in picture pixels
  int alpha = 255;     // opacity 0..255 (fades and the pop-up ramp)
};
CaptionTiming caption_timing(const Json& clip, double t, double scale);

// How much room a caption takes at t on a picture at `scale`, as it is drawn (pop-up
// size included; vibration and turning not): the ink box of its visible text, whose
// top-left corner stands at the caption's anchor, and the margin of the caption's
// picture around it, which its plate fills.
struct CaptionBox {
  double ink_w = 0, ink_h = 0;
  int margin = 0;
};
CaptionBox measure_caption(const Json& clip, double t, double scale, FontCache& fonts);

// Draws every caption active at t over a copy of `frame_pic` (RGB 8UC3) and returns it.
// `scale` is picture pixels per output pixel. When no caption is drawn the result is
// `frame_pic` itself (sharing its pixels). Fonts, finished captions and the shaking of
// vibrating ones come from `engine`.
cv::Mat _render_texts_on_pic(const cv::Mat& frame_pic, const TrackTable& tracks,
                             double current_time, int out_w, int out_h, double scale,
                             EngineContext& engine);

// The same, drawn straight into `rgb`; false when no caption is active.
bool draw_texts_into(cv::Mat& rgb, const TrackTable& tracks, double current_time, int out_w, int out_h,
                     double scale, EngineContext& engine, ChannelOrder order = ChannelOrder::Rgb);

// True when any caption track holds a clip (the layer has work to look at).
bool has_caption_content(const TrackTable& tracks);

}  // namespace kr
