#pragma once
// A panel's box found on a small copy of the page, set on the full page's pixels.
#include <opencv2/core.hpp>

#include "analysis/pixel_box.h"

namespace kr {

enum class PanelEdge { Frame, Drawing };

// `box` (in full-page pixels, accurate to about `slack`) moved side by side to the
// outermost line of `ink` within `slack` of it: for a frame, the outermost line that ink
// covers for a good part of the side (so a stroke or balloon poking out does not count);
// for a frameless drawing, the outermost line with any ink.
PixelBox refine_box(const cv::Mat& ink, const PixelBox& box, int slack, PanelEdge kind);

}  // namespace kr
