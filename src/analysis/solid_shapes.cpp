#include "analysis/solid_shapes.h"

#include <opencv2/core.hpp>

namespace kr {

namespace {

// Shares of the box's height (for columns) or width (for rows) below which a line of the
// block is only something crossing: at an edge it is cut off, inside it is a gutter.
constexpr double TRIM_SHARE = 0.3;
constexpr double SPLIT_SHARE = 0.4;
constexpr int MAX_DEPTH = 12;

cv::Rect rect_of(const PixelBox& b) { return {b.x, b.y, b.w, b.h}; }

// Set pixels per column (along = 0) or per row (along = 1) of `box`.
std::vector<int> coverage(const cv::Mat& mask, const PixelBox& box, int along) {
  cv::Mat sums;
  cv::reduce(mask(rect_of(box)) / 255, sums, along == 0 ? 0 : 1, cv::REDUCE_SUM, CV_32S);
  return std::vector<int>(sums.begin<int>(), sums.end<int>());
}

// The first and one-past-last line whose coverage reaches `least`.
std::pair<int, int> covered_span(const std::vector<int>& cov, double least) {
  int first = 0, last = static_cast<int>(cov.size());
  while (first < last && cov[first] < least) ++first;
  while (last > first && cov[last - 1] < least) --last;
  return {first, last};
}

// Cuts thinly covered rows and columns off the edges until none are left.
PixelBox trimmed(const cv::Mat& mask, PixelBox box) {
  for (int round = 0; round < 4 && !box.empty(); ++round) {
    const auto [x0, x1] = covered_span(coverage(mask, box, 0), TRIM_SHARE * box.h);
    const auto [y0, y1] = covered_span(coverage(mask, box, 1), TRIM_SHARE * box.w);
    const PixelBox next{box.x + x0, box.y + y0, x1 - x0, y1 - y0};
    if (next == box) break;
    box = next;
  }
  return box;
}

struct Valley {
  int start = 0, end = 0;  // lines [start, end) relative to the box
  double depth = 1.0;      // mean coverage share in the valley (lower: surer gutter)
};

// The inside run of thinly covered lines with the lowest mean coverage.
Valley deepest_valley(const std::vector<int>& cov, int extent, int min_gap) {
  Valley best;
  const int n = static_cast<int>(cov.size());
  for (int i = 0; i < n;) {
    if (cov[i] >= SPLIT_SHARE * extent) {
      ++i;
      continue;
    }
    int j = i;
    long long sum = 0;
    while (j < n && cov[j] < SPLIT_SHARE * extent) sum += cov[j++];
    const double depth = static_cast<double>(sum) / ((j - i) * static_cast<double>(extent));
    if (i > 0 && j < n && j - i >= min_gap && depth < best.depth) best = {i, j, depth};
    i = j;
  }
  return best;
}

void split_into(const cv::Mat& mask, const PixelBox& box, int min_gap, int depth, std::vector<PixelBox>& out) {
  const PixelBox core = trimmed(mask, tight_box(mask, box));
  if (core.empty()) return;
  const Valley cols = deepest_valley(coverage(mask, core, 0), core.h, min_gap);
  const Valley rows = deepest_valley(coverage(mask, core, 1), core.w, min_gap);
  if (depth >= MAX_DEPTH || (cols.depth >= 1.0 && rows.depth >= 1.0)) {
    out.push_back(core);
    return;
  }
  if (cols.depth <= rows.depth) {
    split_into(mask, {core.x, core.y, cols.start, core.h}, min_gap, depth + 1, out);
    split_into(mask, {core.x + cols.end, core.y, core.w - cols.end, core.h}, min_gap, depth + 1, out);
  } else {
    split_into(mask, {core.x, core.y, core.w, rows.start}, min_gap, depth + 1, out);
    split_into(mask, {core.x, core.y + rows.end, core.w, core.h - rows.end}, min_gap, depth + 1, out);
  }
}

}  // namespace

PixelBox tight_box(const cv::Mat& mask, const PixelBox& box) {
  if (box.empty()) return {};
  const auto [x0, x1] = covered_span(coverage(mask, box, 0), 1);
  const auto [y0, y1] = covered_span(coverage(mask, box, 1), 1);
  if (x1 <= x0 || y1 <= y0) return {};
  return {box.x + x0, box.y + y0, x1 - x0, y1 - y0};
}

std::vector<PixelBox> split_block(const cv::Mat& mask, const PixelBox& box, int min_gap) {
  std::vector<PixelBox> out;
  split_into(mask, box, min_gap, 0, out);
  return out;
}

}  // namespace kr
