#pragma once
// Generated media shared by the benchmarks.
#include <random>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace kr::bench {

// A comic-like page: paper, framed panels with ink strokes and speech balloons.
inline cv::Mat comic_page(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> u(0, 255);
  cv::Mat page(h, w, CV_8UC3, cv::Scalar(245, 245, 245));
  const int rows = 4, cols = 2, m = 60;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const cv::Rect p(m + c * (w - m) / cols, m + r * (h - m) / rows, (w - m) / cols - m, (h - m) / rows - m);
      cv::rectangle(page, p, cv::Scalar(u(rng), u(rng), u(rng)), cv::FILLED);
      for (int k = 0; k < 120; ++k) {
        const cv::Point a(p.x + u(rng) * p.width / 256, p.y + u(rng) * p.height / 256);
        cv::line(page, a, a + cv::Point(u(rng) - 128, u(rng) - 128), cv::Scalar(20, 20, 20), 3, cv::LINE_AA);
      }
      cv::ellipse(page, {p.x + p.width / 3, p.y + p.height / 4}, {p.width / 6, p.height / 8}, 0, 0, 360,
                  cv::Scalar(255, 255, 255), cv::FILLED, cv::LINE_AA);
      cv::rectangle(page, p, cv::Scalar(0, 0, 0), 8);
    }
  return page;
}

// A line-art page: white paper, black panel borders, flat grey fills and a few
// balloons and ink lines; the kind of scan x264 encodes quickly.
inline cv::Mat line_art_page(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> grey(140, 230), coin(0, 2), u(0, 255);
  cv::Mat page(h, w, CV_8UC3, cv::Scalar::all(255));
  const int m = 90, rows = 3 + static_cast<int>(seed % 3), cols = 2;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const cv::Rect p(m + c * (w - m) / cols, m + r * (h - m) / rows, (w - m) / cols - m, (h - m) / rows - m);
      if (coin(rng) > 0) cv::rectangle(page, p, cv::Scalar::all(grey(rng)), cv::FILLED);
      for (int k = 0; k < 6; ++k) {
        const cv::Point a(p.x + u(rng) * p.width / 256, p.y + u(rng) * p.height / 256);
        cv::line(page, a, {p.x + u(rng) * p.width / 256, p.y + u(rng) * p.height / 256}, cv::Scalar::all(0), 4);
      }
      const cv::Point centre(p.x + p.width / 3, p.y + p.height / 4);
      const cv::Size axes(p.width / 6, p.height / 8);
      cv::ellipse(page, centre, axes, 0, 0, 360, cv::Scalar::all(255), cv::FILLED);
      cv::ellipse(page, centre, axes, 0, 0, 360, cv::Scalar::all(0), 5);
      cv::rectangle(page, p, cv::Scalar::all(0), 12);
    }
  return page;
}

}  // namespace kr::bench
