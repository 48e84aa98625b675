/*
 * Checks the arithmetic between camera regions and the boxes that show them, and the rules by
 * which one clip continues the camera of another. A region holds x, y, width and height in whole
 * picture pixels, while a box holds two corners in fractional display pixels. Going from box to
 * region multiplies by picture width over display width, and going back uses the inverse factor.
 * The link tests build clips whose "rect" and "rect_end" are such regions and compare the end of
 * one with the start of the next.
 */
#include "model/camera_region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

using kr::BoxCorners;
using kr::Region;

// EXPECT_DOUBLE_EQ allows a few units in the last place, so corners that come out of a division
// need not match bit for bit.
void expect_box(const BoxCorners& got, const BoxCorners& want) {
  EXPECT_DOUBLE_EQ(got.x1, want.x1);
  EXPECT_DOUBLE_EQ(got.y1, want.y1);
  EXPECT_DOUBLE_EQ(got.x2, want.x2);
  EXPECT_DOUBLE_EQ(got.y2, want.y2);
}

TEST(DefaultRegionBox, FitsTheOutputAspectIntoEightyPercent) {
  struct Case {
    const char* what;
    double display_w, display_h;
    int picture_w;
    int out_w, out_h;
    BoxCorners box;
    Region region;
  };
  // For 800x600, 80 percent is 640x480; at 16:9 a width of 640 needs 360 of height, which fits,
  // and centring gives x 80 and y 120. For portrait output the height of 480 is the limit, so the
  // width is 480 * 9 / 16 = 270 and x is (800 - 270) / 2 = 265.
  const Case cases[] = {
      {"800x600 at full size", 800, 600, 800, 1920, 1080, {80, 120, 720, 480}, {80, 120, 640, 360}},
      {"800x600 at half size", 400, 300, 800, 1920, 1080, {40, 60, 360, 240}, {80, 120, 640, 360}},
      {"1000x2000 portrait", 400, 800, 1000, 1920, 1080, {40, 310, 360, 490}, {100, 775, 800, 450}},
      {"portrait output", 800, 600, 800, 1080, 1920, {265, 60, 535, 540}, {265, 60, 270, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BoxCorners box = kr::default_region_box(c.display_w, c.display_h, kr::output_aspect(c.out_w, c.out_h));
    expect_box(box, c.box);
    // At half size the factor is 800 / 400 = 2, so the box {40, 60, 360, 240} gives the same
    // region as at full size.
    EXPECT_EQ(kr::region_from_box(box, c.picture_w / c.display_w), c.region);
  }
}

TEST(RegionConversion, TruncatesTowardZeroAndRoundTrips) {
  // f = 2.5: 10.3 * 2.5 = 25.75 -> 25; a box left of the picture keeps its sign.
  EXPECT_EQ(kr::region_from_box({10.3, 20.9, 110.3, 80.9}, 2.5), (Region{25, 52, 250, 150}));
  // -10.3 * 2.5 = -25.75 becomes -25 and -0.5 * 2.5 = -1.25 becomes -1; rounding down would give
  // -26 and -2. The width is 20.3 * 2.5 = 50.75, cut to 50.
  EXPECT_EQ(kr::region_from_box({-10.3, -0.5, 10, 10}, 2.5), (Region{-25, -1, 50, 26}));
  expect_box(kr::box_from_region({100, 775, 800, 450}, 0.4), {40, 310, 360, 490});
  // Nonsense factors never reach undefined conversions.
  const Region r = kr::region_from_box({0, 0, 1e12, 1}, 1e3);
  // 1e12 * 1e3 is far beyond an int, and converting such a double is undefined in C++. The value
  // is held at the largest int, and a NaN factor gives 0.
  EXPECT_EQ(r[2], 2147483647);
  EXPECT_EQ(kr::region_from_box({0, 0, 1, 1}, std::nan(""))[2], 0);
}

TEST(RegionConversion, ARegionShownAsABoxReadsBackUnchanged) {
  // Display scales that are not exact in binary: a field edit of a clip writes its
  // regions back from the boxes, and must not move them.
  for (const auto& [picture_w, display_w] : {std::pair{2480, 613}, {3508, 777}, {1919, 1003}, {4000, 1}}) {
    const double g = static_cast<double>(display_w) / picture_w;
    const double f = static_cast<double>(picture_w) / display_w;
    // v * g * f can land a hair below v, and plain truncation would then return v - 1. With a
    // display width of 1, the whole range of v covers only half a display pixel, so nothing may be
    // rounded in the box either.
    for (int v = 0; v < 2000; v += 7) {
      const Region r{v, v + 1, v + 3, v + 5};
      ASSERT_EQ(kr::region_from_box(kr::box_from_region(r, g), f), r) << picture_w << "/" << display_w;
    }
  }
}

TEST(OutputAspect, FallsBackToSquareWithoutAnOutputSize) {
  EXPECT_DOUBLE_EQ(kr::output_aspect(1920, 1080), 1920.0 / 1080.0);
  // A zero side gives no usable aspect: dividing by a height of 0 would be infinite, and a width
  // of 0 would make the box vanish.
  EXPECT_DOUBLE_EQ(kr::output_aspect(1920, 0), 1.0);
  EXPECT_DOUBLE_EQ(kr::output_aspect(0, 1080), 1.0);
}

TEST(MaximizedRegionBox, LockedFitsTheAspectUnlockedTakesEverything) {
  // A width of 400 at 16:9 is 225 high, so the margins above and below are (800 - 225) / 2 =
  // 287.5. The next case is limited by its height and centred sideways instead.
  expect_box(kr::maximized_region_box(400, 800, 16.0 / 9.0, true), {0, 287.5, 400, 512.5});
  expect_box(kr::maximized_region_box(800, 300, 16.0 / 9.0, true), {(800 - 300 * 16.0 / 9.0) / 2, 0,
                                                                   (800 + 300 * 16.0 / 9.0) / 2, 300});
  expect_box(kr::maximized_region_box(400, 800, 16.0 / 9.0, false), {0, 0, 400, 800});
}

TEST(MiddlePart, SeventyPercentCentred) {
  // The 200x100 box shrinks to 140x70, which leaves margins of 30 and 15.
  expect_box(kr::middle_part({100, 100, 300, 200}), {130, 115, 270, 185});
}

// Extra keys are written last, so they can also replace the defaults.
kr::ClipPtr scene(double st, double et, kr::Json extra = kr::Json::object()) {
  kr::Json j = {{"id", kr::new_uuid4()}, {"type", "video"}, {"start_time", st}, {"end_time", et}};
  for (auto& [k, v] : extra.items()) j[k] = v;
  return kr::make_clip(j);
}

TEST(CameraLink, PreviousClipEndingAtTheStartWithinFivePixels) {
  const auto previous = scene(0.0, 5.0, {{"rect_end", {100, 100, 800, 450}}});
  struct Case {
    double start;
    Region rect;
    bool linked;
  };
  // The previous clip ends at 5.0, and its distance to the start counts in both directions: 5.03
  // and the overlapping 4.96 are close enough, 5.06 is not. A deviation of exactly 5 pixels is
  // still linked.
  const Case cases[] = {
      {5.03, {103, 98, 805, 450}, true},
      {5.03, {105, 95, 795, 455}, true},   // exactly 5 off in every value
      {5.03, {106, 98, 805, 450}, false},  // x 6 off
      {5.06, {100, 100, 800, 450}, false}, // not adjacent in time
      {4.96, {100, 100, 800, 450}, true},
  };
  for (const auto& c : cases) {
    const auto clip = scene(c.start, c.start + 5, {{"rect", c.rect}});
    EXPECT_EQ(kr::linked_to_previous({previous, clip}, *clip), c.linked) << c.start << " " << c.rect[0];
  }
}

TEST(CameraLink, OnlyTheFirstAdjacentClipDecides) {
  const auto first = scene(0.0, 5.0);  // adjacent, but without an End region
  const auto second = scene(1.0, 5.01, {{"rect_end", {10, 10, 100, 100}}});
  const auto clip = scene(5.0, 10.0, {{"rect", {10, 10, 100, 100}}});
  // Both clips end close enough to 5.0, and only the second has a matching End region. The search
  // does not go on past the first, so swapping the list order changes the answer.
  EXPECT_FALSE(kr::linked_to_previous({first, second, clip}, *clip));
  EXPECT_TRUE(kr::linked_to_previous({second, first, clip}, *clip));
  // A clip is never its own predecessor, even a zero-length one.
  const auto lone = scene(3.0, 3.0, {{"rect", {1, 1, 2, 2}}, {"rect_end", {1, 1, 2, 2}}});
  // It ends where it starts and its regions match, so only the test for being the same clip
  // prevents a link.
  EXPECT_FALSE(kr::linked_to_previous({lone}, *lone));
}

TEST(LastEndingClip, GreatestEndLastInListOrder) {
  const auto a = scene(0, 5), b = scene(2, 7), c = scene(4, 7), d = scene(1, 3);
  // b and c both end at 7, and the later one in the list wins. An empty list gives a null pointer.
  EXPECT_EQ(kr::last_ending_clip({a, b, c, d}), c);
  EXPECT_EQ(kr::last_ending_clip({}), nullptr);
}

}  // namespace
