// The resamplers behind the camera crop (bicubic) and the placement (bilinear): their
// vector paths against the portable ones, and both against OpenCV.
#include <gtest/gtest.h>

#include <iostream>

#include <opencv2/imgproc.hpp>

#include "render/flat_tiles.h"
#include "render/resample.h"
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

// Sampled into the middle of a larger picture, whose rows are longer than the output's;
// nothing around it may change.
cv::Mat sample(const cv::Mat& src, const Map& m, SamplerPath path) {
  const cv::Rect part(2, 1, m.w, m.h);
  cv::Mat canvas(m.h + 2, m.w + 5, src.type(), cv::Scalar::all(7));
  cv::Mat dst = canvas(part);
  sample_bicubic(src, dst, m.x0, m.kx, m.y0, m.ky, path);
  cv::Mat around = canvas.clone();
  around(part).setTo(cv::Scalar::all(7));
  EXPECT_EQ(kr::test::max_diff(around, cv::Mat(canvas.size(), src.type(), cv::Scalar::all(7))), 0)
      << m.what << ": written outside the output";
  return dst.clone();
}

// A digitally drawn picture: white paper, flat fills with thin lines and single odd
// pixels on both sides of tile borders, and a fill running into the partial tiles at the
// right and bottom edges.
cv::Mat drawn(int type) {
  cv::Mat m(150, 203, type, cv::Scalar::all(255));
  cv::rectangle(m, cv::Rect(20, 10, 100, 70), cv::Scalar(180, 170, 160, 255), cv::FILLED);
  cv::rectangle(m, cv::Rect(130, 90, 73, 60), cv::Scalar(90, 100, 110, 200), cv::FILLED);
  cv::line(m, {25, 60}, {115, 20}, cv::Scalar::all(0), 1);
  cv::rectangle(m, cv::Rect(20, 10, 100, 70), cv::Scalar::all(0), 2);
  for (const cv::Point p : {cv::Point(47, 31), cv::Point(48, 32), cv::Point(64, 100), cv::Point(15, 15),
                            cv::Point(16, 16), cv::Point(160, 111)})
    m(cv::Rect(p, cv::Size(1, 1))).setTo(cv::Scalar(1, 2, 3, 4));
  return m;
}

}  // namespace

TEST(FlatTiles, FindsWholeTilesOfOneColourOnly) {
  const cv::Mat m = drawn(CV_8UC3);
  const FlatTiles map = find_flat_tiles(m);
  ASSERT_EQ(map.cols, 12);  // 203 / 16: the partial column at the right never counts
  ASSERT_EQ(map.rows, 9);
  EXPECT_TRUE(map.describes(m));
  EXPECT_EQ(map.at(0, 6), 0xFFFFFF) << "white paper";
  EXPECT_EQ(map.at(4, 3), 180 | 170 << 8 | 160 << 16) << "inside the fill";
  EXPECT_EQ(map.at(1, 1), FlatTiles::MIXED) << "the fill's border";
  EXPECT_EQ(map.at(2, 1), FlatTiles::MIXED) << "a single pixel (47, 31)";
  EXPECT_EQ(map.at(3, 2), FlatTiles::MIXED) << "a single pixel (48, 32)";
  EXPECT_EQ(map.at(0, 0), FlatTiles::MIXED) << "a single pixel (15, 15)";

  const FlatTiles with_alpha = find_flat_tiles(drawn(CV_8UC4));
  EXPECT_EQ(with_alpha.at(10, 7), 90 | 100 << 8 | 110 << 16 | std::int64_t(200) << 24);
  EXPECT_FALSE(with_alpha.describes(m)) << "a map of another kind of picture";

  EXPECT_TRUE(find_flat_tiles(noise(CV_8UC3)).colour.empty()) << "no flat tile: nothing kept";
  EXPECT_TRUE(find_flat_tiles(cv::Mat(64, 64, CV_8UC1, cv::Scalar(9))).colour.empty()) << "grey pictures";
  EXPECT_TRUE(find_flat_tiles(cv::Mat(15, 400, CV_8UC3, cv::Scalar::all(9))).colour.empty())
      << "no whole tile";
}

// Filling the stretches that fall on one colour gives the bytes of computing them, on
// every path, for every map: crops partly outside, shrunk a lot, one pixel.
TEST(Bicubic, FlatStretchesGiveTheSameBytes) {
  for (int type : {CV_8UC3, CV_8UC4}) {
    const cv::Mat src = drawn(type);
    const FlatTiles flat = find_flat_tiles(src);
    for (const Map& m : MAPS)
      for (SamplerPath path : {SamplerPath::Best, SamplerPath::Narrow, SamplerPath::Portable}) {
        cv::Mat want(m.h, m.w, type), got(m.h, m.w, type);
        sample_bicubic(src, want, m.x0, m.kx, m.y0, m.ky, path);
        sample_bicubic(src, got, m.x0, m.kx, m.y0, m.ky, path, &flat);
        EXPECT_EQ(kr::test::max_diff(got, want), 0)
            << m.what << ", " << src.channels() << " channels, path " << static_cast<int>(path);
        cv::Mat want_big(3 * m.h, 3 * m.w, type), got_big(3 * m.h, 3 * m.w, type);
        const cv::Rect all({0, 0}, want_big.size());
        sample_bicubic_enlarged(src, {m.w, m.h}, m.x0, m.kx, m.y0, m.ky, all.size(), all, want_big, path);
        sample_bicubic_enlarged(src, {m.w, m.h}, m.x0, m.kx, m.y0, m.ky, all.size(), all, got_big, path, &flat);
        EXPECT_EQ(kr::test::max_diff(got_big, want_big), 0)
            << m.what << ", enlarged, " << src.channels() << " channels, path " << static_cast<int>(path);
      }
  }
}

TEST(Bicubic, VectorPathsGiveTheSameBytesAsPortable) {
  if (!vector_sampler_available()) GTEST_SKIP() << "no vector path on this processor";
  if (!wide_vector_sampler_available()) std::cout << "no 512-bit path on this processor: Best is Narrow\n";
  for (int type : {CV_8UC3, CV_8UC4}) {
    const cv::Mat src = noise(type);
    for (const Map& m : MAPS)
      for (SamplerPath path : {SamplerPath::Best, SamplerPath::Narrow})
        EXPECT_EQ(kr::test::max_diff(sample(src, m, path), sample(src, m, SamplerPath::Portable)), 0)
            << m.what << ", " << src.channels() << " channels, " << (path == SamplerPath::Best ? "best" : "narrow");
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

namespace {

struct Enlargement {
  const char* what;
  cv::Size from, to;
  cv::Rect visible;  // empty: all of it
};

const Enlargement ENLARGEMENTS[] = {
    {"crop to the frame", {160, 90}, {192, 108}, {}},
    {"odd sizes", {37, 23}, {101, 61}, {}},
    {"same size", {50, 50}, {50, 50}, {}},
    {"many times", {21, 14}, {500, 300}, {}},
    {"visible part only", {61, 40}, {500, 300}, {123, 77, 201, 150}},
    {"right and bottom edges", {61, 40}, {500, 300}, {450, 260, 50, 40}},
    {"one pixel wide", {1, 30}, {7, 90}, {}},
    {"a crop to a full frame", {1600, 900}, {1920, 1080}, {}},
};

}  // namespace

TEST(Bilinear, EnlargementIsCvResizeForTheVisiblePart) {
  for (int type : {CV_8UC1, CV_8UC3, CV_8UC4}) {
    for (const Enlargement& e : ENLARGEMENTS) {
      cv::Mat src(e.from, type);
      cv::randu(src, 0, 256);
      const cv::Rect visible = e.visible.empty() ? cv::Rect({0, 0}, e.to) : e.visible;
      cv::Mat full;
      cv::resize(src, full, e.to, 0, 0, cv::INTER_LINEAR);
      const cv::Mat want = full(visible);
      const std::string what = std::string(e.what) + ", " + std::to_string(src.channels()) + " channels";
      // Written into the middle of a larger picture, whose rows are longer than the part's.
      cv::Mat canvas(visible.height + 4, visible.width + 6, type, cv::Scalar::all(9));
      cv::Mat best = canvas(cv::Rect({3, 2}, visible.size()));
      enlarge_bilinear(src, e.to, visible, best, SamplerPath::Best);
      cv::Mat portable(visible.size(), type), narrow(visible.size(), type);
      enlarge_bilinear(src, e.to, visible, portable, SamplerPath::Portable);
      enlarge_bilinear(src, e.to, visible, narrow, SamplerPath::Narrow);
      EXPECT_EQ(kr::test::max_diff(best, portable), 0) << what;
      EXPECT_EQ(kr::test::max_diff(narrow, portable), 0) << what << ", 256-bit vectors";
      cv::Mat around = canvas.clone();
      around(cv::Rect({3, 2}, visible.size())).setTo(cv::Scalar::all(9));
      EXPECT_EQ(kr::test::max_diff(around, cv::Mat(canvas.size(), type, cv::Scalar::all(9))), 0)
          << what << ": nothing written around the part";
      // The same arithmetic as OpenCV's: at most a stray rounding step, never a pattern.
      cv::Mat diff;
      cv::absdiff(best, want, diff);
      EXPECT_LE(kr::test::max_diff(best, want), 1) << what;
      EXPECT_LE(cv::countNonZero(diff.reshape(1)), static_cast<int>(diff.total() * diff.channels() / 1000)) << what;
    }
  }
}

// The crop sampled row by row as the enlargement reaches it gives exactly the bytes of
// cropping first and enlarging the crop, on every path, for the camera's maps (a crop
// of the frame's shape enlarged to it, crops partly outside the picture, whole pixels)
// and for parts of the enlargement.
TEST(BicubicEnlarged, SameBytesAsCroppingThenEnlarging) {
  const struct {
    const char* what;
    Map map;
    cv::Size to;
    cv::Rect visible;  // empty: all of it
  } cases[] = {
      {"crop to the frame", {"", 12.3, 1.0007, 7.9, 1.0012, 160, 90}, {192, 108}, {}},
      {"whole pixels", {"", 4.0, 1.0, 3.0, 1.0, 130, 90}, {261, 181}, {}},
      {"partly outside", {"", -20.5, 1.1, -9.2, 0.9, 123, 85}, {200, 150}, {}},
      {"past the right and bottom edges", {"", 150.3, 0.8, 100.6, 1.3, 97, 71}, {300, 200}, {}},
      {"a part of the enlargement", {"", 30.6, 0.95, 20.2, 1.02, 101, 61}, {500, 300}, {123, 77, 201, 150}},
      {"one pixel", {"", 33.3, 1.0, 44.4, 1.0, 1, 1}, {9, 5}, {}},
  };
  for (int type : {CV_8UC3, CV_8UC4}) {
    const cv::Mat src = noise(type);
    for (const auto& c : cases)
      for (SamplerPath path : {SamplerPath::Best, SamplerPath::Narrow, SamplerPath::Portable}) {
        const Map& m = c.map;
        cv::Mat crop(m.h, m.w, type);
        sample_bicubic(src, crop, m.x0, m.kx, m.y0, m.ky, path);
        const cv::Rect visible = c.visible.empty() ? cv::Rect({0, 0}, c.to) : c.visible;
        cv::Mat want(visible.size(), type), got(visible.size(), type);
        enlarge_bilinear(crop, c.to, visible, want, path);
        sample_bicubic_enlarged(src, crop.size(), m.x0, m.kx, m.y0, m.ky, c.to, visible, got, path);
        EXPECT_EQ(kr::test::max_diff(got, want), 0)
            << c.what << ", " << src.channels() << " channels, path " << static_cast<int>(path);
      }
  }
}
