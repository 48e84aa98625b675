// Pictures too large for the cache's budget: decoded once, shrunk while they are decoded,
// and served from the cache afterwards; clips still count their regions in the whole
// picture's pixels; a picture that cannot be shown says why.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "render/engine_context.h"
#include "render/movie_source.h"
#include "render/picture_cache.h"
#include "render/scene_clip.h"
#include "support/huge_pictures.h"
#include "support/render_fixtures.h"
#include "support/temp_dir.h"

using namespace kr;

namespace {

constexpr std::size_t MB = std::size_t{1} << 20;

}  // namespace

TEST(ShrinkToFit, SmallestWholeFactorThatFits) {
  const struct {
    cv::Size size;
    int channels;
    std::size_t max_bytes;
    int by;
  } cases[] = {
      {{100, 100}, 3, 30000, 1},             // fits exactly
      {{100, 100}, 3, 29999, 2},
      {{101, 100}, 3, 3 * 51 * 50, 2},       // the odd side rounds up
      {{30000, 30000}, 3, 256 * MB, 4},      // 10000² would take 300 MB
      {{30000, 30000}, 4, 256 * MB, 4},
      {{10, 10}, 4, 0, 1},                   // no limit
      {{10, 10}, 3, 1, 10},                  // never below one pixel
  };
  for (const auto& c : cases)
    EXPECT_EQ(shrink_to_fit(c.size, c.channels, c.max_bytes), c.by)
        << c.size.width << "x" << c.size.height << " in " << c.max_bytes;
}

// A 12000 x 12000 scan (432 MB whole) under a 64 MB budget: one decode, held shrunk to
// a quarter of the budget, never held whole on the way, and the same copy for every
// later request.
TEST(HugePicture, DecodedOnceShrunkWithinTheBudgetAndKept) {
  kr::test::TempDir dir("huge");
  const std::string path = dir.file("scan.png");
  constexpr int SIDE = 12000;
  const cv::Rect dark(0, 0, SIDE / 2, SIDE / 2), mark(9000, 9000, 1200, 1200);
  ASSERT_TRUE(kr::test::write_big_png(path, SIDE, SIDE, dark, mark));
  constexpr std::size_t BUDGET = 64 * MB;
  EngineContext engine({}, EngineSettings{BUDGET});
  PictureCache& cache = engine.pictures();

  const bool measured = kr::test::reset_peak_memory();
  const long before_kb = kr::test::status_kb("VmRSS");
  const PicturePtr first = cache.get(path);
  const long peak_kb = kr::test::status_kb("VmHWM");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->shrunk());
  EXPECT_EQ(first->full_size, cv::Size(SIDE, SIDE));
  EXPECT_LE(first->total() * first->elemSize(), BUDGET / 4);
  const double k = static_cast<double>(first->cols) / SIDE;
  auto at = [&](int x, int y) { return first->at<cv::Vec3b>(static_cast<int>(y * k), static_cast<int>(x * k)); };
  EXPECT_EQ(at(3000, 3000), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(at(3000, 9000), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(at(9600, 9600), cv::Vec3b(0, 0, 255));
  if (measured) {
    EXPECT_LT((peak_kb - before_kb) * 1024L, static_cast<long>(BUDGET))
        << "decoding took " << (peak_kb - before_kb) / 1024 << " MB at its peak";
  }

  // The canvas, the preview and every click ask again: the same copy, not a new decode.
  EXPECT_EQ(cache.get(path), first);
  EXPECT_EQ(cache.peek(path), first);
  EXPECT_EQ(cache.size(), 1u);

  EXPECT_EQ(cache.get(path), first);
}

// Clips count their regions in the whole picture's pixels. The preview crops the shrunk
// copy; the export reads the part a small region covers at the detail the frame shows it
// at, once, and keeps it.
TEST(HugePicture, RegionsCropTheShrunkCopyOrThePartAtFullDetail) {
  kr::test::TempDir dir("regions");
  const std::string path = dir.file("scan.png");
  constexpr int SIDE = 12000;
  const cv::Rect dark(0, 0, SIDE / 2, SIDE / 2), mark(9000, 9000, 1200, 1200);
  ASSERT_TRUE(kr::test::write_big_png(path, SIDE, SIDE, dark, mark));
  EngineContext engine({}, EngineSettings{64 * MB});
  Document doc;
  doc.settings.out_w = 1280;
  doc.settings.out_h = 720;
  doc.settings.media_paths = {path};
  MovieSource movies;
  RenderContext ctx = engine.render_context(&doc, &movies);
  const PicturePtr copy = engine.pictures().get(path);
  ASSERT_TRUE(copy && copy->shrunk());
  const int by = SIDE / copy->cols;  // 6

  const struct {
    const char* what;
    bool full_detail;
    cv::Rect region;
    cv::Scalar colour;
    cv::Size size;  // of the crop
  } cases[] = {
      {"preview, dark quarter", false, dark, {0, 0, 0}, {SIDE / 2 / by, SIDE / 2 / by}},
      {"preview, mark", false, mark, {0, 0, 255}, {1200 / by, 1200 / by}},
      {"export, dark quarter (the copy is as fine as a frame)", true, dark, {0, 0, 0}, {SIDE / 2 / by, SIDE / 2 / by}},
      {"export, mark", true, mark, {0, 0, 255}, {1200, 1200}},
  };
  for (const auto& c : cases) {
    ctx.options.full_detail = c.full_detail;
    const Json clip{{"type", "video"}, {"image_index", 0}, {"start_time", 0.0}, {"end_time", 1.0},
                    {"rect", Json::array({c.region.x, c.region.y, c.region.width, c.region.height})}};
    const cv::Mat crop = render_clip_frame(ctx, clip, 0.0);
    ASSERT_FALSE(crop.empty()) << c.what;
    EXPECT_EQ(crop.size(), c.size) << c.what;
    const cv::Rect inner(crop.cols / 4, crop.rows / 4, crop.cols / 2, crop.rows / 2);  // away from the edges
    EXPECT_EQ(kr::test::max_diff(crop(inner), cv::Mat(inner.size(), CV_8UC3, c.colour)), 0.0) << c.what;
  }
  // One copy and one part, both kept within the budget.
  EXPECT_EQ(engine.pictures().size(), 2u);
  EXPECT_LE(engine.pictures().bytes_kept(), 64 * MB);
  EXPECT_EQ(engine.pictures().get(path), copy);
}

// What the source canvas tells the user about a picture it cannot show.
TEST(HugePicture, PicturesThatCannotBeShownSayWhy) {
  kr::test::TempDir dir("unshown");
  std::vector<uchar> png;
  ASSERT_TRUE(cv::imencode(".png", kr::test::solid(4, 4, {1, 2, 3}), png));
  std::vector<uchar> wide = png;  // a header declaring 2^21 x 4, beyond any decoder
  wide[17] = 0x20, wide[19] = 0x00;
  std::ofstream(dir.file("wide.png"), std::ios::binary).write(reinterpret_cast<const char*>(wide.data()), wide.size());
  ASSERT_TRUE(cv::imwrite(dir.file("big.bmp"), kr::test::solid(1000, 1000, {1, 2, 3})));  // decoded only whole
  kr::test::write_text_file(dir.file("junk.png"), "not a picture");

  PictureCache cache(1 * MB);
  const struct {
    const char* name;
    std::string why;
  } cases[] = {
      {"absent.png", WHY_NO_FILE},
      {"junk.png", WHY_NOT_A_PICTURE},
      {"wide.png", "大きすぎます (2097152×4)"},
      {"big.bmp", "大きすぎます (1000×1000)"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    EXPECT_FALSE(cache.get(path)) << c.name;
    EXPECT_EQ(cache.unreadable_reason(path).value_or("(none)"), c.why) << c.name;
  }
  ASSERT_TRUE(cv::imwrite(dir.file("fine.png"), kr::test::solid(4, 4, {1, 2, 3})));
  EXPECT_FALSE(cache.unreadable_reason(dir.file("fine.png"))) << "not read yet";
  EXPECT_TRUE(cache.get(dir.file("fine.png")));
  EXPECT_FALSE(cache.unreadable_reason(dir.file("fine.png")));
}
