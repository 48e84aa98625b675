#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <opencv2/core.hpp>

#include "render/layer_paint.h"

using namespace kr;

namespace {

// "Over" for one frame byte, written out the plain way: a transparent pixel keeps the
// frame, an opaque one replaces it, anything between adds the colour to the frame
// scaled by 255 − alpha (rounded).
uchar over(uchar frame, uchar colour, uchar alpha) {
  if (alpha == 0) return frame;
  if (alpha == 255) return colour;
  const double kept = std::round(frame * (255 - alpha) / 255.0);
  return static_cast<uchar>(std::min(255.0, colour + kept));
}

}  // namespace

// Every kind of pixel (transparent, opaque, partly covered, and a transparent one that
// still carries colour, which must not tint the frame) in both byte orders, at places
// where the picture is cut off by each edge of the frame.
TEST(LayerPaint, CompositeOverMatchesThePlainFormulaEverywhere) {
  std::mt19937 rng(7);
  QImage piece(37, 23, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < piece.height(); ++y) {
    auto* p = reinterpret_cast<uchar*>(piece.scanLine(y));
    for (int x = 0; x < piece.width(); ++x, p += 4) {
      const int kind = rng() % 4;
      const int a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(rng() % 254) + 1;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uchar>(a ? rng() % (a + 1) : rng() % 256);
      p[3] = static_cast<uchar>(a);
    }
  }
  cv::Mat start(30, 50, CV_8UC3);
  cv::randu(start, 0, 256);
  const struct {
    int x, y;
  } places[] = {{5, 3}, {-10, -4}, {30, 20}, {-40, 0}, {60, 0}};
  for (const auto order : {ChannelOrder::Rgb, ChannelOrder::Bgr})
    for (const auto& at : places) {
      SCOPED_TRACE(testing::Message() << "at " << at.x << "," << at.y << " bgr " << (order == ChannelOrder::Bgr));
      cv::Mat frame = start.clone();
      composite_over(frame, piece, at.x, at.y, order);
      for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x) {
          const int px = x - at.x, py = y - at.y;
          const bool inside = px >= 0 && py >= 0 && px < piece.width() && py < piece.height();
          for (int c = 0; c < 3; ++c) {
            uchar want = start.at<cv::Vec3b>(y, x)[c];
            if (inside) {
              const uchar* p = piece.constScanLine(py) + 4 * px;
              const int byte = order == ChannelOrder::Bgr ? c : 2 - c;
              want = over(want, p[byte], p[3]);
            }
            ASSERT_EQ(frame.at<cv::Vec3b>(y, x)[c], want) << "pixel " << x << "," << y << " channel " << c;
          }
        }
    }
}
