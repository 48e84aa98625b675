// The bicubic sampler behind the camera crop: its vector path against the portable one,
// and both against OpenCV's cubic warp.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "render/bicubic.h"
#include "support/render_fixtures.h"

using namespace kr;

namespace {

struct Map {
  const char* what;
  double x0, kx, y0, ky;
  int w, h;
};

// Maps the camera produces, plus the border cases: tails shorter than one vector step,
// windows partly and wholly outside the picture.
const Map MAPS[] = {
    {"crop a little larger than its pixels", 12.3, 1.0007, 7.9, 1.0012, 301, 203},
    {"whole pixels", 4.0, 1.0, 3.0, 1.0, 130, 90},
    {"enlarged", 20.4, 0.61, 15.2, 0.58, 257, 171},
    {"shrunk to the frame", 3.7, 1.25, 2.1, 1.25, 155, 97},
    {"shrunk a lot", 0.5, 3.7, 0.25, 4.1, 53, 37},
    {"partly outside", -20.5, 1.1, -9.2, 0.9, 223, 155},
    {"past the right and bottom edges", 150.3, 0.8, 100.6, 1.3, 97, 71},
    {"wholly outside", 1000.0, 1.0, -500.0, 1.0, 17, 9},
    {"one pixel", 33.3, 1.0, 44.4, 1.0, 1, 1},
    {"three pixels", 33.3, 0.9, 44.4, 1.1, 3, 2},
};

cv::Mat noise(int type) {
  cv::Mat m(150, 200, type);
  cv::randu(m, 0, 256);
  return m;
}

cv::Mat sample(const cv::Mat& src, const Map& m, SamplerPath path) {
  cv::Mat dst(m.h, m.w, src.type(), cv::Scalar::all(7));
  sample_bicubic(src, dst, m.x0, m.kx, m.y0, m.ky, path);
  return dst;
}

}  // namespace

TEST(Bicubic, VectorPathGivesTheSameBytesAsPortable) {
  if (!vector_sampler_available()) GTEST_SKIP() << "no vector path on this processor";
  for (int type : {CV_8UC3, CV_8UC4}) {
    const cv::Mat src = noise(type);
    for (const Map& m : MAPS)
      EXPECT_EQ(kr::test::max_diff(sample(src, m, SamplerPath::Best), sample(src, m, SamplerPath::Portable)), 0)
          << m.what << ", " << src.channels() << " channels";
  }
}

TEST(Bicubic, FollowsOpenCvCubicWarp) {
  // Smooth content, as pictures are: noise would magnify the fixed-point rounding.
  for (int type : {CV_8UC1, CV_8UC3, CV_8UC4}) {
    cv::Mat src = noise(type);
    cv::GaussianBlur(src, src, cv::Size(5, 5), 1.2);
    for (const Map& m : MAPS) {
      const cv::Mat got = sample(src, m, SamplerPath::Best);
      cv::Mat want;
      cv::warpAffine(src, want, cv::Matx23d(m.kx, 0, m.x0, 0, m.ky, m.y0), cv::Size(m.w, m.h),
                     cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar::all(0));
      EXPECT_LE(kr::test::max_diff(got, want), 2) << m.what << ", " << src.channels() << " channels";
    }
  }
}
