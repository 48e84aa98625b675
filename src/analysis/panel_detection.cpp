#include "analysis/panel_detection.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "analysis/block_masks.h"
#include "analysis/page_paper.h"
#include "analysis/panel_edges.h"
#include "analysis/solid_shapes.h"

namespace kr {

namespace {

// The long side of the copy the page is read on: gutters and frames survive at this size
// and a scan-sized page is read some ten times faster.
constexpr int WORK_SIDE = 1000;
// Paper shut in by ink is a panel's inside when a disc of this share of the page's shorter
// side fits in it; thinner pockets are gutter between strokes that cross it.
constexpr double MIN_INSIDE_SHARE = 0.02;
// A block this much filled (panel insides included) is drawn as panels.
constexpr double SOLID_FILL = 0.5;
// A panel is at least this share of the page's shorter side and of its longer side.
constexpr double MIN_SHORT_SHARE = 0.06, MIN_LONG_SHARE = 0.03;
// Next to other panels, a panel is at least this share of their median area...
constexpr double MIN_MEDIAN_AREA_SHARE = 0.08;
// ...and a frameless one at least this share of their median width and height.
constexpr double FRAMELESS_SIDE_SHARE = 0.5;
// On a page without framed panels, a drawing is a panel when it is this share of the page.
constexpr double LONE_DRAWING_SHARE = 0.2;
// Loose strokes this close (share of the page's long side) belong to one drawing.
constexpr double DRAWING_REACH = 0.012;
// Parts of a drawing lie apart by at most this share of a panel's width or height (of the
// page's when there are no framed panels), and nothing framed lies between them.
constexpr double DRAWING_PARTS_GAP = 0.25, LONE_DRAWING_PARTS_GAP = 0.05;

cv::Mat as_bgr(const cv::Mat& page) {
  if (page.empty() || page.type() == CV_8UC3) return page;
  cv::Mat bgr;
  if (page.type() == CV_8UC1) cv::cvtColor(page, bgr, cv::COLOR_GRAY2BGR);
  else if (page.type() == CV_8UC4) cv::cvtColor(page, bgr, cv::COLOR_BGRA2BGR);
  return bgr;
}

struct WorkPage {
  cv::Mat ink;     // full size
  cv::Mat small;   // the ink on the working copy
  cv::Mat blocks;  // of the working copy
  double scale = 1.0;
};

bool big_enough(const PixelBox& b, const cv::Size& page) {
  const bool wide = page.width >= page.height;
  const double short_side = std::min(page.width, page.height), long_side = std::max(page.width, page.height);
  const int along_short = wide ? b.h : b.w, along_long = wide ? b.w : b.h;
  return along_short >= MIN_SHORT_SHARE * short_side && along_long >= MIN_LONG_SHARE * long_side &&
         std::min(b.w, b.h) >= MIN_LONG_SHARE * long_side;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The solid blocks of the working copy, taken apart into framed panels.
std::vector<PixelBox> framed_panels(const WorkPage& work) {
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(work.blocks, labels, stats, centroids, 8, CV_32S);
  const int min_gap = 2;
  std::vector<PixelBox> out;
  for (int i = 1; i < n; ++i) {
    const PixelBox box{stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                       stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)};
    const double fill = static_cast<double>(stats.at<int>(i, cv::CC_STAT_AREA)) / static_cast<double>(box.area());
    if (fill < SOLID_FILL || !big_enough(box, work.blocks.size())) continue;
    const cv::Rect r(box.x, box.y, box.w, box.h);
    cv::Mat own = cv::Mat::zeros(work.blocks.size(), CV_8U);
    own(r).setTo(255, labels(r) == i);
    for (const PixelBox& part : split_block(own, box, min_gap))
      if (big_enough(part, work.blocks.size())) out.push_back(part);
  }
  std::vector<double> areas;
  for (const PixelBox& b : out) areas.push_back(static_cast<double>(b.area()));
  const double typical = median(areas);
  std::erase_if(out, [&](const PixelBox& b) { return b.area() < MIN_MEDIAN_AREA_SHARE * typical; });
  return out;
}

// Ink outside the framed panels, gathered into drawings: strokes closer than the reach
// join. Each drawing's box is the extent of its own ink.
std::vector<PixelBox> loose_drawings(const WorkPage& work, const std::vector<PixelBox>& framed) {
  cv::Mat loose = work.blocks.clone();
  for (const PixelBox& b : framed) {
    const cv::Rect grown = cv::Rect(b.x - 2, b.y - 2, b.w + 4, b.h + 4) & cv::Rect(0, 0, loose.cols, loose.rows);
    loose(grown).setTo(0);
  }
  const int reach = std::max(2, static_cast<int>(std::lround(DRAWING_REACH * std::max(loose.cols, loose.rows))));
  cv::Mat joined, labels;
  cv::dilate(loose, joined, cv::getStructuringElement(cv::MORPH_RECT, {2 * reach + 1, 2 * reach + 1}));
  const int n = cv::connectedComponents(joined, labels, 8, CV_32S);
  std::vector<PixelBox> boxes(n);
  for (int y = 0; y < loose.rows; ++y) {
    const uchar* m = loose.ptr<uchar>(y);
    const int* l = labels.ptr<int>(y);
    for (int x = 0; x < loose.cols; ++x)
      if (m[x]) boxes[l[x]] = box_union(boxes[l[x]], {x, y, 1, 1});
  }
  boxes.erase(boxes.begin());
  std::erase_if(boxes, [](const PixelBox& b) { return b.empty(); });
  return boxes;
}

// The gap between two intervals along one axis; 0 when they overlap.
int interval_gap(int a0, int a1, int b0, int b1) { return std::max({0, b0 - a1, a0 - b1}); }

// Parts of one drawing joined: two drawings whose gap is within `max_dx` and `max_dy` and
// whose joint box holds no framed panel become one.
std::vector<PixelBox> joined_drawings(std::vector<PixelBox> drawings, const std::vector<PixelBox>& framed,
                                      double max_dx, double max_dy) {
  auto joinable = [&](const PixelBox& a, const PixelBox& b) {
    if (interval_gap(a.x, a.right(), b.x, b.right()) > max_dx) return false;
    if (interval_gap(a.y, a.bottom(), b.y, b.bottom()) > max_dy) return false;
    const PixelBox joint = box_union(a, b);
    return std::none_of(framed.begin(), framed.end(),
                        [&](const PixelBox& f) { return !box_intersection(joint, f).empty(); });
  };
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < drawings.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < drawings.size() && !merged; ++j)
        if (joinable(drawings[i], drawings[j])) {
          drawings[i] = box_union(drawings[i], drawings[j]);
          drawings.erase(drawings.begin() + static_cast<long>(j));
          merged = true;
        }
  }
  return drawings;
}

// Drawings big enough to be panels beside the framed ones (a title, a credit line or a
// page number is not), and not lying over them.
std::vector<PixelBox> frameless_panels(const std::vector<PixelBox>& drawings, const std::vector<PixelBox>& framed,
                                       const cv::Size& page) {
  std::vector<double> widths, heights;
  for (const PixelBox& b : framed) {
    widths.push_back(b.w);
    heights.push_back(b.h);
  }
  const double min_w = framed.empty() ? LONE_DRAWING_SHARE * page.width : FRAMELESS_SIDE_SHARE * median(widths);
  const double min_h = framed.empty() ? LONE_DRAWING_SHARE * page.height : FRAMELESS_SIDE_SHARE * median(heights);
  const double max_dx = framed.empty() ? LONE_DRAWING_PARTS_GAP * page.width : DRAWING_PARTS_GAP * median(widths);
  const double max_dy = framed.empty() ? LONE_DRAWING_PARTS_GAP * page.height : DRAWING_PARTS_GAP * median(heights);
  std::vector<PixelBox> out;
  for (const PixelBox& d : joined_drawings(drawings, framed, max_dx, max_dy)) {
    if (d.w < min_w || d.h < min_h || !big_enough(d, page)) continue;
    const bool over_framed = std::any_of(framed.begin(), framed.end(), [&](const PixelBox& f) {
      return box_intersection(d, f).area() > 0.2 * std::min(d.area(), f.area());
    });
    if (!over_framed) out.push_back(d);
  }
  return out;
}

PixelBox to_full(const PixelBox& b, double scale, const cv::Size& full) {
  const int x0 = static_cast<int>(std::floor(b.x / scale)), y0 = static_cast<int>(std::floor(b.y / scale));
  const int x1 = std::min(full.width, static_cast<int>(std::ceil(b.right() / scale)));
  const int y1 = std::min(full.height, static_cast<int>(std::ceil(b.bottom() / scale)));
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::vector<PixelBox> detect_panels(const cv::Mat& page) {
  const cv::Mat bgr = as_bgr(page);
  if (bgr.empty()) return {};
  WorkPage work;
  work.ink = ink_mask(bgr, estimate_paper(bgr));
  work.scale = std::min(1.0, static_cast<double>(WORK_SIDE) / std::max(bgr.cols, bgr.rows));
  work.small = shrink_mask(work.ink, work.scale);
  work.blocks = block_mask(work.small, MIN_INSIDE_SHARE * std::min(work.small.cols, work.small.rows));

  const std::vector<PixelBox> framed = framed_panels(work);
  const std::vector<PixelBox> frameless = frameless_panels(loose_drawings(work, framed), framed, work.blocks.size());

  const int slack = static_cast<int>(std::ceil(1.0 / work.scale)) + 2;
  std::vector<PixelBox> out;
  for (const PixelBox& b : framed)
    out.push_back(refine_box(work.ink, to_full(b, work.scale, bgr.size()), slack, PanelEdge::Frame));
  for (const PixelBox& b : frameless)
    out.push_back(refine_box(work.ink, to_full(b, work.scale, bgr.size()), slack, PanelEdge::Drawing));
  std::sort(out.begin(), out.end(), [](const PixelBox& a, const PixelBox& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return out;
}

}  // namespace kr
