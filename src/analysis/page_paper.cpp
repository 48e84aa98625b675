/*
 * Estimates the paper colour and its tolerance from a sampled ring along the page's edges. A
 * coarse histogram finds the dominant colour, nearby samples refine it to an average, and the same
 * samples' distances from that average then set the tolerance. The colour must therefore come
 * first. If the ring yields no samples, the default PaperColor is returned.
 */
#include "analysis/page_paper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kr {

namespace {

constexpr int QUANT_SHIFT = 4;           // 16 levels per channel for the colour census
constexpr int SAME_COLOR = 24;           // pixels this close to the commonest bin make the paper colour
constexpr int PAPER_LIKE = 64;           // pixels this close count when measuring the spread
constexpr int MIN_TOLERANCE = 36, MAX_TOLERANCE = 80;
constexpr int SAMPLES_PER_SIDE = 4000;

int channel_distance(const cv::Vec3b& a, const cv::Vec3b& b) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Pixels of the ring along the four edges, `depth` pixels deep, sampled evenly.
std::vector<cv::Vec3b> margin_samples(const cv::Mat& page) {
  // A 1000x1400 page gives 25 pixels. The half-size caps keep opposite strips from overlapping,
  // and on a page one pixel wide they make the depth 0, so nothing is sampled.
  const int depth = std::min({std::max(6, static_cast<int>(std::lround(0.025 * std::min(page.cols, page.rows)))),
                              page.cols / 2, page.rows / 2});
  std::vector<cv::Vec3b> out;
  auto take = [&](cv::Rect strip) {
    strip &= cv::Rect(0, 0, page.cols, page.rows);
    const long long n = static_cast<long long>(strip.area());
    if (n <= 0) return;
    // A strip of 1000x25 has 25000 pixels, so the step is 6 and about 4167 are taken; strips under
    // 8000 pixels are read whole.
    const long long step = std::max<long long>(1, n / SAMPLES_PER_SIDE);
    for (long long i = 0; i < n; i += step)
      out.push_back(page.at<cv::Vec3b>(strip.y + static_cast<int>(i / strip.width),
                                       strip.x + static_cast<int>(i % strip.width)));
  };
  take({0, 0, page.cols, depth});
  take({0, page.rows - depth, page.cols, depth});
  // The side strips skip the rows already taken at top and bottom, so corners are not counted
  // twice.
  take({0, depth, depth, page.rows - 2 * depth});
  take({page.cols - depth, depth, depth, page.rows - 2 * depth});
  return out;
}

cv::Vec3b commonest_color(const std::vector<cv::Vec3b>& samples) {
  constexpr int LEVELS = 256 >> QUANT_SHIFT;
  std::vector<int> census(LEVELS * LEVELS * LEVELS, 0);
  auto bin = [](const cv::Vec3b& c) {
    return ((c[0] >> QUANT_SHIFT) * LEVELS + (c[1] >> QUANT_SHIFT)) * LEVELS + (c[2] >> QUANT_SHIFT);
  };
  for (const cv::Vec3b& c : samples) ++census[bin(c)];
  const int mode = static_cast<int>(std::max_element(census.begin(), census.end()) - census.begin());
  const int half = 1 << (QUANT_SHIFT - 1);
  // Unpacks the bin index into the middle of its colour cell: level 15 becomes 15 * 16 + 8 = 248.
  const cv::Vec3b centre((mode / (LEVELS * LEVELS) << QUANT_SHIFT) + half,
                         ((mode / LEVELS) % LEVELS << QUANT_SHIFT) + half, ((mode % LEVELS) << QUANT_SHIFT) + half);
  std::array<double, 3> sum{};
  int n = 0;
  // Averaging around the centre also picks up paper split between bins: 238 and 242 fall in
  // different ones, yet both lie within 24 of 248.
  for (const cv::Vec3b& c : samples)
    if (channel_distance(c, centre) <= SAME_COLOR) {
      for (int k = 0; k < 3; ++k) sum[k] += c[k];
      ++n;
    }
  if (n == 0) return centre;
  return cv::Vec3b(cv::saturate_cast<uchar>(sum[0] / n), cv::saturate_cast<uchar>(sum[1] / n),
                   cv::saturate_cast<uchar>(sum[2] / n));
}

// Twice the 90th percentile of the paper-like pixels' distance, plus room for JPEG
// ringing: flat paper gets a tolerance that still sees faint pencil lines.
int tolerance_for(const std::vector<cv::Vec3b>& samples, const cv::Vec3b& paper) {
  std::vector<int> d;
  d.reserve(samples.size());
  for (const cv::Vec3b& c : samples)
    if (int dist = channel_distance(c, paper); dist < PAPER_LIKE) d.push_back(dist);
  if (d.empty()) return MIN_TOLERANCE;
  // For a non-empty list this index is always below the size, so it can be dereferenced.
  auto p90 = d.begin() + static_cast<long>(d.size() * 9 / 10);
  std::nth_element(d.begin(), p90, d.end());
  // A percentile distance of 8 gives 40; 6 or less gives the minimum 36, and 28 or more the
  // maximum 80.
  return std::clamp(2 * *p90 + 24, MIN_TOLERANCE, MAX_TOLERANCE);
}

}  // namespace

PaperColor estimate_paper(const cv::Mat& page_bgr) {
  CV_Assert(page_bgr.type() == CV_8UC3);
  PaperColor paper;
  if (page_bgr.empty()) return paper;
  const std::vector<cv::Vec3b> samples = margin_samples(page_bgr);
  if (samples.empty()) return paper;
  paper.bgr = commonest_color(samples);
  paper.tolerance = tolerance_for(samples, paper.bgr);
  return paper;
}

}  // namespace kr
