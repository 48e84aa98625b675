#pragma once
// The keying eyedropper's arithmetic: a click on the preview canvas to a pixel of the
// composed picture, and the colour of the small block around it.
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

namespace kr {

struct PickedPixel {
  int px = 0;
  int py = 0;
};

// The output pixel under canvas point (x, y), when the picture of out_w x out_h output
// pixels is shown at `scale` and centred in a canvas_w x canvas_h canvas. The position is
// truncated toward zero, so up to one pixel left of or above the picture reads as column
// or row 0. Nothing when the scale is not positive or the point is hopelessly far away.
std::optional<PickedPixel> pick_pixel(double x, double y, int canvas_w, int canvas_h, int out_w, int out_h,
                                      double scale);

// "#rrggbb" averaged over the 3 x 3 block centred on (px, py), cut to the part inside
// the picture (2 x 2 at a corner); each channel's mean truncated. Nothing when the pixel
// lies outside `bgr` or `bgr` is not an 8-bit three-channel picture.
std::optional<std::string> block_colour_hex(const cv::Mat& bgr, int px, int py);

}  // namespace kr
