/*
 * Maps a canvas position to an output pixel, and averages the image around a pixel into a #rrggbb
 * string; both return nullopt for unusable input.
 */
#include "panel/eyedropper.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace kr {

std::optional<PickedPixel> pick_pixel(double x, double y, int canvas_w, int canvas_h, int out_w, int out_h,
                                      double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  // The scaled output is centred: canvas 1000, output 1920 and scale 0.5 give offset 20, so x 500
  // becomes pixel 960.
  const double off_x = std::floor((canvas_w - out_w * scale) / 2);
  const double off_y = std::floor((canvas_h - out_h * scale) / 2);
  const double tx = std::trunc((x - off_x) / scale);
  const double ty = std::trunc((y - off_y) / scale);
  // Converting an out-of-range double to int is undefined, so this check must precede the casts.
  const auto fits = [](double v) { return std::isfinite(v) && v > INT_MIN && v < INT_MAX; };
  if (!fits(tx) || !fits(ty)) return std::nullopt;
  return PickedPixel{static_cast<int>(tx), static_cast<int>(ty)};
}

std::optional<std::string> block_colour_hex(const cv::Mat& bgr, int px, int py) {
  if (bgr.empty() || bgr.type() != CV_8UC3) return std::nullopt;
  const int w = bgr.cols;
  const int h = bgr.rows;
  if (px < 0 || px >= w || py < 0 || py >= h) return std::nullopt;
  long sum[3] = {0, 0, 0};
  int count = 0;
  // The 3x3 block is clipped at the borders, so a corner of a larger image averages four pixels.
  for (int y = std::max(0, py - 1); y < std::min(h, py + 2); ++y) {
    const auto* row = bgr.ptr<cv::Vec3b>(y);
    for (int x = std::max(0, px - 1); x < std::min(w, px + 2); ++x) {
      for (int c = 0; c < 3; ++c) sum[c] += row[x][c];
      ++count;
    }
  }
  char hex[8];
  // Channels are stored BGR, hence the reversed indices.
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<unsigned>(sum[2] / count),
                static_cast<unsigned>(sum[1] / count), static_cast<unsigned>(sum[0] / count));
  return std::string(hex);
}

}  // namespace kr
