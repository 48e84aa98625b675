#pragma once
// One solid block of a page's block mask taken apart into panels: a balloon or a sound
// effect that crosses a gutter joins two panels into one block, and one that crosses a
// frame sticks out of its panel; neither belongs to a panel's box.
#include <vector>

#include <opencv2/core.hpp>

#include "analysis/pixel_box.h"

namespace kr {

// The panels of the block whose pixels `mask` holds (other blocks cleared), inside `box`.
// Edge rows and columns that the block covers thinly are cut off; a run of at least
// `min_gap` thinly covered columns (or rows) inside splits it, and each side is taken
// apart the same way.
std::vector<PixelBox> split_block(const cv::Mat& mask, const PixelBox& box, int min_gap);

// The tight box of the set pixels of `mask` inside `box` (empty when there are none).
PixelBox tight_box(const cv::Mat& mask, const PixelBox& box);

}  // namespace kr
