#pragma once
// Comic pages drawn with OpenCV for the panel reading tests: frames, art, balloons,
// titles and frameless drawings placed where the test says, so the true panels are known.
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace kr::test {

inline const cv::Scalar WHITE_PAPER{255, 255, 255};
inline const cv::Scalar BLACK_INK{20, 20, 20};

inline cv::Mat blank_page(cv::Size size, const cv::Scalar& paper = WHITE_PAPER) {
  return cv::Mat(size, CV_8UC3, paper);
}

// Some art inside `r`: a ground line, a figure and a hatched patch, kept off the edges.
inline void draw_art(cv::Mat& page, const cv::Rect& r, const cv::Scalar& ink = BLACK_INK) {
  const int m = std::max(4, std::min(r.width, r.height) / 8);
  const cv::Point c(r.x + r.width / 2, r.y + r.height / 2);
  cv::line(page, {r.x + m, r.y + r.height * 3 / 4}, {r.x + r.width - m, r.y + r.height * 3 / 4}, ink, 2);
  cv::circle(page, {c.x, c.y - r.height / 8}, std::max(3, r.height / 10), ink, 2);
  cv::line(page, {c.x, c.y}, {c.x, r.y + r.height * 3 / 4}, ink, 2);
  cv::rectangle(page, cv::Rect(r.x + m, r.y + m, r.width / 5, r.height / 6), cv::Scalar(150, 160, 170), cv::FILLED);
}

// A panel whose frame's outer edge is `r`, with art inside.
inline void draw_framed(cv::Mat& page, const cv::Rect& r, int thickness = 3, const cv::Scalar& ink = BLACK_INK) {
  const int half = thickness / 2;
  cv::rectangle(page, cv::Rect(r.x + half, r.y + half, r.width - 2 * half, r.height - 2 * half), ink, thickness);
  draw_art(page, cv::Rect(r.x + thickness, r.y + thickness, r.width - 2 * thickness, r.height - 2 * thickness), ink);
}

// A speech balloon (white, outlined) centred at `c`.
inline void draw_balloon(cv::Mat& page, cv::Point c, cv::Size axes, const cv::Scalar& ink = BLACK_INK) {
  cv::ellipse(page, c, axes, 0, 0, 360, cv::Scalar(255, 255, 255), cv::FILLED);
  cv::ellipse(page, c, axes, 0, 0, 360, ink, 2);
  cv::putText(page, "HEY!", {c.x - axes.width / 2, c.y + 5}, cv::FONT_HERSHEY_SIMPLEX, axes.height / 30.0, ink, 2);
}

// A drawing without a frame spanning `r` exactly: text lines above, figures below.
inline void draw_frameless(cv::Mat& page, const cv::Rect& r, const cv::Scalar& ink = BLACK_INK) {
  const int line_h = std::max(6, r.height / 14);
  for (int i = 0; i < 4; ++i) {
    const int y = r.y + i * line_h * 3 / 2;
    const int w = i == 0 ? r.width : r.width * (8 - i) / 9;
    cv::rectangle(page, cv::Rect(r.x + (r.width - w) / 2, y, w, line_h), ink, cv::FILLED);
  }
  const int ground = r.y + r.height - 1;
  for (int k : {1, 3}) {
    const int x = r.x + r.width * k / 4;
    cv::circle(page, {x, ground - r.height / 3}, std::max(3, r.height / 16), ink, 2);
    cv::line(page, {x, ground - r.height / 3 + r.height / 16}, {x, ground - r.height / 8}, ink, 2);
    cv::line(page, {x, ground - r.height / 8}, {x - r.width / 10, ground}, ink, 2);
    cv::line(page, {x, ground - r.height / 8}, {x + r.width / 10, ground}, ink, 2);
  }
  cv::line(page, {r.x, r.y + r.height / 2}, {r.x + r.width / 8, r.y + r.height / 2}, ink, 2);
  cv::line(page, {r.x + r.width - 1 - r.width / 8, r.y + r.height / 2}, {r.x + r.width - 1, r.y + r.height / 2}, ink, 2);
}

// The cells of a grid of `cols` x `rows` panels inside `area` with `gutter` between them,
// row by row, left to right.
inline std::vector<cv::Rect> grid_cells(const cv::Rect& area, int cols, int rows, int gutter) {
  std::vector<cv::Rect> out;
  const int w = (area.width - (cols - 1) * gutter) / cols, h = (area.height - (rows - 1) * gutter) / rows;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) out.emplace_back(area.x + c * (w + gutter), area.y + r * (h + gutter), w, h);
  return out;
}

// A page of a framed grid with its cells, as the panel tests and the window tests use it.
inline cv::Mat grid_page(cv::Size size, int cols, int rows, std::vector<cv::Rect>* cells = nullptr) {
  cv::Mat page = blank_page(size);
  const int margin = std::max(8, size.width / 20), gutter = std::max(6, size.width / 40);
  const auto grid = grid_cells({margin, margin, size.width - 2 * margin, size.height - 2 * margin}, cols, rows, gutter);
  for (const cv::Rect& r : grid) draw_framed(page, r);
  if (cells) *cells = grid;
  return page;
}

}  // namespace kr::test
