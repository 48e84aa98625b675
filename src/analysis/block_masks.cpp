/*
 * Turns a page into binary masks in three stages: a per-pixel comparison with the paper colour, an
 * optional reduction, and a flood from the page's edge that separates outer paper from enclosed
 * paper. Enclosed pockets are then measured by distance to the nearest ink, and only wide ones
 * join the blocks. The stages share no state; each returns a new mask.
 */
#include "analysis/block_masks.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace kr {

namespace {

constexpr uchar SET = 255;
constexpr uchar PAPER_FILL = 128;  // the flood's mark on a padded copy

// Sets in `blocks` the holes (paper shut in by ink, set in `holes`) that are wide.
void fill_wide_holes(const cv::Mat& holes, double min_inside, cv::Mat& blocks) {
  // Each hole pixel gets its distance to the nearest non-hole pixel; a component's largest
  // distance is roughly the radius of the widest disc inside it.
  cv::Mat inside, labels;
  cv::distanceTransform(holes, inside, cv::DIST_L2, 3);
  const int n = cv::connectedComponents(holes, labels, 4, CV_32S);
  std::vector<float> widest(n, 0.0f);
  for (int y = 0; y < holes.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    const float* d = inside.ptr<float>(y);
    for (int x = 0; x < holes.cols; ++x) widest[l[x]] = std::max(widest[l[x]], d[x]);
  }
  for (int y = 0; y < holes.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    uchar* b = blocks.ptr<uchar>(y);
    for (int x = 0; x < holes.cols; ++x)
      if (l[x] > 0 && widest[l[x]] >= min_inside) b[x] = SET;
  }
}

}  // namespace

cv::Mat ink_mask(const cv::Mat& page_bgr, const PaperColor& paper) {
  CV_Assert(page_bgr.type() == CV_8UC3);
  cv::Mat ink(page_bgr.size(), CV_8U);
  const int b = paper.bgr[0], g = paper.bgr[1], r = paper.bgr[2], tol = paper.tolerance;
  for (int y = 0; y < page_bgr.rows; ++y) {
    const uchar* p = page_bgr.ptr<uchar>(y);
    uchar* out = ink.ptr<uchar>(y);
    for (int x = 0; x < page_bgr.cols; ++x, p += 3) {
      const int d = std::max({std::abs(p[0] - b), std::abs(p[1] - g), std::abs(p[2] - r)});
      out[x] = d > tol ? SET : 0;
    }
  }
  return ink;
}

cv::Mat shrink_mask(const cv::Mat& mask, double scale) {
  if (scale >= 1.0) return mask.clone();
  cv::Mat small;
  // At scale 0.25 a one-pixel line averages about 64 per cell and passes the threshold of about
  // 32, while a lone pixel averages 16 and is dropped.
  cv::resize(mask, small, cv::Size(), scale, scale, cv::INTER_AREA);
  // A line one pixel wide covers about `scale` of each cell it crosses.
  cv::threshold(small, small, std::max(1.0, 0.5 * scale * SET), SET, cv::THRESH_BINARY);
  return small;
}

cv::Mat block_mask(const cv::Mat& ink, double min_inside) {
  cv::Mat closed;
  cv::morphologyEx(ink, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
  cv::Mat padded;
  // The added ring is paper, so the flood can start at its corner and reach every edge, even where
  // ink touches the page's border.
  cv::copyMakeBorder(closed, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::floodFill(padded, cv::Point(0, 0), cv::Scalar(PAPER_FILL), nullptr, cv::Scalar(0), cv::Scalar(0),
                4 | cv::FLOODFILL_FIXED_RANGE);
  const cv::Mat reached = padded(cv::Rect(1, 1, ink.cols, ink.rows));
  cv::Mat blocks = closed.clone();
  fill_wide_holes(reached == 0, min_inside, blocks);
  return blocks;
}

}  // namespace kr
