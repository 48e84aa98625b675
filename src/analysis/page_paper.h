#pragma once
// The colour of the paper a page is printed or drawn on, taken from its margins: gutters
// may be white, black, coloured or the yellowed paper of an old scan.
#include <opencv2/core.hpp>

namespace kr {

struct PaperColor {
  cv::Vec3b bgr{255, 255, 255};
  // How far (largest channel difference) a pixel may stray from `bgr` and still be
  // paper: grain, stains, scanner noise and JPEG artefacts of the margins set it.
  int tolerance = 40;
};

// From the outer ring of an 8-bit BGR page: the most common colour there (so that art
// running off an edge does not tint it), and the spread of the paper-like pixels.
PaperColor estimate_paper(const cv::Mat& page_bgr);

}  // namespace kr
