#pragma once
// The panels of a comic page as boxes in page pixels.
#include <vector>

#include <opencv2/core.hpp>

#include "analysis/pixel_box.h"

namespace kr {

// The panels of a decoded page (8-bit grey, BGR or BGRA), top to bottom and left to
// right (order_panels puts them in reading order). A framed panel is its frame, whatever
// crosses it; a panel without a frame is the extent of its drawing; titles, credits and
// page numbers outside the panels are left out. Empty when nothing looks like a panel.
std::vector<PixelBox> detect_panels(const cv::Mat& page);

}  // namespace kr
