#include "analysis/panel_edges.h"

#include <algorithm>

#include <opencv2/core.hpp>

namespace kr {

namespace {

constexpr double FRAME_SHARE = 0.3;  // of the side's length
constexpr int DRAWING_PIXELS = 2;    // fewer is noise

// Ink per column (vertical = true) or row of `rows x cols` region `r`.
std::vector<int> line_counts(const cv::Mat& ink, const cv::Rect& r, bool columns) {
  cv::Mat sums;
  cv::reduce(ink(r) / 255, sums, columns ? 0 : 1, cv::REDUCE_SUM, CV_32S);
  return std::vector<int>(sums.begin<int>(), sums.end<int>());
}

// The side's line among `counts` (the window's lines, `lo` the first): of the runs of
// lines whose count reaches `least`, the one nearest to the estimate `at`, and of it the
// line farthest out (`outward`: +1 toward higher lines, -1 toward lower). -1 when none.
int side_line(const std::vector<int>& counts, int lo, int at, int outward, int least) {
  const int n = static_cast<int>(counts.size());
  int best = -1, best_distance = 0;
  for (int i = 0; i < n;) {
    if (counts[i] < least) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && counts[j] >= least) ++j;
    const int distance = std::max({0, lo + i - at, at - (lo + j - 1)});
    if (best < 0 || distance < best_distance) {
      best = lo + (outward > 0 ? j - 1 : i);
      best_distance = distance;
    }
    i = j;
  }
  return best;
}

}  // namespace

PixelBox refine_box(const cv::Mat& ink, const PixelBox& box, int slack, PanelEdge kind) {
  const cv::Rect page(0, 0, ink.cols, ink.rows);
  // The sides' lengths leave out the corners, where a neighbour's frame may pass.
  const bool frame = kind == PanelEdge::Frame;
  const int inset_x = frame ? std::min(slack, box.w / 4) : 0, inset_y = frame ? std::min(slack, box.h / 4) : 0;
  const int span_y0 = box.y + inset_y, span_h = std::max(1, box.h - 2 * inset_y);
  const int span_x0 = box.x + inset_x, span_w = std::max(1, box.w - 2 * inset_x);
  auto least = [&](int length) {
    return frame ? std::max(DRAWING_PIXELS, static_cast<int>(FRAME_SHARE * length))
                                    : DRAWING_PIXELS;
  };

  PixelBox out = box;
  // `at` is the estimated line of the side; `outward` +1 for the right and bottom sides.
  auto side = [&](bool columns, int at, int outward) {
    cv::Rect window = columns ? cv::Rect(at - slack, span_y0, 2 * slack + 1, span_h)
                              : cv::Rect(span_x0, at - slack, span_w, 2 * slack + 1);
    window &= page;
    if (window.area() <= 0) return at;
    const int lo = columns ? window.x : window.y;
    const int found = side_line(line_counts(ink, window, columns), lo, at, outward,
                                least(columns ? span_h : span_w));
    return found >= 0 ? found : at;
  };
  const int left = side(true, box.x, -1);
  const int right = side(true, box.right() - 1, +1);
  const int top = side(false, box.y, -1);
  const int bottom = side(false, box.bottom() - 1, +1);
  if (right > left && bottom > top) out = {left, top, right - left + 1, bottom - top + 1};
  return out;
}

}  // namespace kr
