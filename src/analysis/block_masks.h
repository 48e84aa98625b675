#pragma once
// Masks of a page (CV_8U, 255 = set): its ink, that ink on a smaller copy of the page, and
// its blocks (what the paper around the art does not reach).
#include <opencv2/core.hpp>

#include "analysis/page_paper.h"

namespace kr {

// Pixels differing from the paper by more than its tolerance in some channel.
cv::Mat ink_mask(const cv::Mat& page_bgr, const PaperColor& paper);

// The mask at `scale` (at most 1): a cell is ink where ink covers at least the share a
// one-pixel line through it would, so thin frames survive and lone specks of noise do not.
cv::Mat shrink_mask(const cv::Mat& mask, double scale);

// Everything the paper does not reach from the page's edge: panels with their insides,
// and loose ink. Gaps of a pixel or two in a drawn frame are bridged first. Paper shut in
// by ink stays paper when it is thin: such pockets are bits of gutter between strokes that
// cross it, while a panel's inside is wide (a disc of `min_inside` radius fits in it).
cv::Mat block_mask(const cv::Mat& ink, double min_inside);

}  // namespace kr
