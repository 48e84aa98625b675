// The export's own BGR → I420 conversion against ffmpeg converting the same BGR picture.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "export/yuv420_frame.h"
#include "support/temp_dir.h"
#include "util/process.h"

namespace kr {
namespace {

// Saturated primaries and secondaries in stripes that do not line up with the 2×2
// blocks, a hard black/white checker, and a smooth ramp: every sum and rounding of the
// conversion is met somewhere.
cv::Mat saturated_picture(int w, int h) {
  cv::Mat bgr(h, w, CV_8UC3);
  const cv::Vec3b colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}, {0, 0, 0}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      cv::Vec3b& p = bgr.at<cv::Vec3b>(y, x);
      if (y < h / 3) p = colours[(x / 3 + y / 5) % 8];
      else if (y < 2 * h / 3) p = ((x + y) % 2) ? cv::Vec3b(255, 255, 255) : cv::Vec3b(0, 0, 0);
      else p = cv::Vec3b(static_cast<uchar>(x * 255 / w), static_cast<uchar>(y * 255 / h), static_cast<uchar>((x * 7 + y * 3) % 256));
    }
  return bgr;
}

// ffmpeg's own conversion of `bgr` (cropped to even, as the export asks of it), run with
// `threads` conversion slices.
std::vector<unsigned char> ffmpeg_yuv420(const cv::Mat& bgr, int threads, const test::TempDir& dir) {
  const std::string in = dir.file("in.bgr"), out = dir.file("out.yuv");
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bgr.data), static_cast<std::streamsize>(bgr.total() * 3));
  const std::string crop = "crop=" + std::to_string(bgr.cols & ~1) + ":" + std::to_string(bgr.rows & ~1) + ":0:0";
  const ProcessResult r = run_process({"ffmpeg", "-v", "error", "-y", "-filter_threads", std::to_string(threads), "-f",
                                       "rawvideo", "-pix_fmt", "bgr24", "-s",
                                       std::to_string(bgr.cols) + "x" + std::to_string(bgr.rows), "-i", in, "-vf",
                                       crop, "-f", "rawvideo", "-pix_fmt", "yuv420p", out});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::ifstream file(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(Yuv420Frame, MatchesFfmpegsConversionOnSaturatedColours) {
  test::TempDir dir;
  struct Case {
    int w, h, threads;
  } cases[] = {{96, 64, 1}, {96, 64, 3}, {160, 90, 2}, {67, 37, 1}, {67, 37, 3}};
  for (const Case& c : cases) {
    const cv::Mat bgr = saturated_picture(c.w, c.h);
    cv::Mat mine;
    bgr_to_yuv420(bgr, mine, c.threads);
    const int w = c.w & ~1, h = c.h & ~1;
    ASSERT_EQ(mine.total(), yuv420_bytes(w, h));
    const std::vector<unsigned char> theirs = ffmpeg_yuv420(bgr, c.threads, dir);
    ASSERT_EQ(theirs.size(), yuv420_bytes(w, h)) << c.w << "x" << c.h;
    // Each plane: the largest difference and how many samples differ at all.
    const size_t starts[] = {0, static_cast<size_t>(w) * h, static_cast<size_t>(w) * h * 5 / 4, theirs.size()};
    for (int plane = 0; plane < 3; ++plane) {
      int largest = 0;
      size_t differing = 0;
      for (size_t i = starts[plane]; i < starts[plane + 1]; ++i) {
        const int d = std::abs(mine.data[i] - theirs[i]);
        largest = std::max(largest, d);
        differing += d != 0;
      }
      const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h) + " with " +
                                std::to_string(c.threads) + " slices, plane " + std::to_string(plane);
      EXPECT_LE(largest, 1) << where;
      EXPECT_LE(differing, (starts[plane + 1] - starts[plane]) / 100) << where;
    }
  }
}

TEST(Yuv420Frame, TheWidestVectorsGiveTheSameBytes) {
  // Random pixels reach every value of every channel; the widths leave tails of every
  // size behind the 32-column steps.
  cv::RNG rng(7);
  for (const int w : {1920, 1918, 94, 66, 32, 30}) {
    SCOPED_TRACE(w);
    cv::Mat bgr(18, w, CV_8UC3);
    rng.fill(bgr, cv::RNG::UNIFORM, 0, 256);
    saturated_picture(w, 6).copyTo(bgr.rowRange(12, 18));
    cv::Mat wide, narrow;
    bgr_to_yuv420(bgr, wide, 3, true);
    bgr_to_yuv420(bgr, narrow, 3, false);
    ASSERT_EQ(wide.size(), narrow.size());
    EXPECT_EQ(cv::norm(wide, narrow, cv::NORM_INF), 0.0);
  }
}

TEST(Yuv420Frame, SlicesAreEvenAndCoverThePicture) {
  EXPECT_EQ(yuv420_slice_rows(1080, 3), 360);
  EXPECT_EQ(yuv420_slice_rows(1080, 1), 1080);
  EXPECT_EQ(yuv420_slice_rows(36, 5), 8);  // ceil(36 / 5) = 8
  EXPECT_EQ(yuv420_slice_rows(16, 3), 6);  // 6 rounded up to even
  EXPECT_EQ(yuv420_slice_rows(2, 3), 2);
  EXPECT_GE(ffmpeg_conversion_slices(), 1);
}

}  // namespace
}  // namespace kr
