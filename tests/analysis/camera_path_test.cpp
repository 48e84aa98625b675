// The camera's way through a page: regions of the output's aspect that show each panel
// whole, held and moved between in turn.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/camera_path.h"

using namespace kr;

TEST(CameraPath, RegionShowsThePanelWholeAtTheOutputAspect) {
  const cv::Size landscape{2000, 1400}, portrait{1000, 1400}, hd{1920, 1080};
  struct Case {
    const char* name;
    PixelBox panel;
    cv::Size page, output;
    // The panel's box grown to the output's aspect about its centre, then moved inside the page.
    // The wide panel, 800 x 225, needs 800 * 9 / 16 = 450 rows; its centre at y = 512.5 puts the
    // top at 287.5, rounded to 288. The bottom panel would end at 1462.5, so its top moves up to
    // 1400 - 225 = 1175. A region wider than the page cannot fit and starts at a negative x.
    Region expected;
  } cases[] = {
      {"wide panel", {100, 400, 800, 225}, landscape, hd, {100, 288, 800, 450}},
      {"tall panel, shown whole and centred", {900, 300, 200, 600}, landscape, hd, {467, 300, 1067, 600}},
      {"square output", {100, 100, 300, 200}, landscape, {1080, 1080}, {100, 50, 300, 300}},
      {"at the left edge, moved inside", {0, 500, 100, 300}, landscape, hd, {0, 500, 533, 300}},
      {"at the top edge, moved inside", {100, 0, 800, 225}, landscape, hd, {100, 0, 800, 450}},
      {"at the bottom edge, moved inside", {300, 1300, 400, 100}, landscape, hd, {300, 1175, 400, 225}},
      {"wider than the page once fitted: centred on it", {0, 0, 1000, 1400}, portrait, hd, {-745, 0, 2489, 1400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panel_region(c.panel, c.page, c.output), c.expected);
  }
}

TEST(CameraPath, HoldsOnEachPanelAndMovesToTheNext) {
  // All three panels are already 16:9, so each region equals its panel and the expected values
  // need no fitting.
  const std::vector<PixelBox> panels = {{0, 0, 960, 540}, {0, 600, 480, 270}, {480, 600, 480, 270}};
  const auto steps = plan_camera_path(panels, {960, 900}, {1920, 1080}, {2.0, 0.5});
  // Stops the test here on a wrong count, as the checks below index the steps.
  ASSERT_EQ(steps.size(), 5u);
  const CameraStep::Kind kinds[] = {CameraStep::Kind::Hold, CameraStep::Kind::Move, CameraStep::Kind::Hold,
                                    CameraStep::Kind::Move, CameraStep::Kind::Hold};
  // Each step starts where the one before ends, with holds of 2.0 s and moves of 0.5 s; the total
  // is 3 * 2.0 + 2 * 0.5 = 7.0.
  const double offsets[] = {0.0, 2.0, 2.5, 4.5, 5.0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(steps[i].kind, kinds[i]) << i;
    EXPECT_DOUBLE_EQ(steps[i].offset_s, offsets[i]) << i;
    EXPECT_DOUBLE_EQ(steps[i].duration_s, kinds[i] == CameraStep::Kind::Hold ? 2.0 : 0.5) << i;
  }
  EXPECT_EQ(steps[0].start, (Region{0, 0, 960, 540}));
  // A move must begin and end exactly on its neighbouring holds, or the picture would jump.
  EXPECT_EQ(steps[1].start, steps[0].end);
  EXPECT_EQ(steps[1].end, steps[2].start);
  EXPECT_EQ(steps[2].start, (Region{0, 600, 480, 270}));
  EXPECT_EQ(steps[4].start, steps[4].end);
  EXPECT_DOUBLE_EQ(camera_path_seconds(steps), 7.0);
}

TEST(CameraPath, PageWithoutPanelsIsHeldWhole) {
  const auto steps = plan_camera_path({}, {1000, 1400}, {1920, 1080});
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].kind, CameraStep::Kind::Hold);
  EXPECT_DOUBLE_EQ(steps[0].duration_s, CameraTiming{}.hold_s);
  // At 16:9 the full height of 1400 needs about 2489 columns, so the region reaches past both
  // sides of the 1000-wide page.
  const Region r = steps[0].start;
  EXPECT_LE(r[0], 0);
  EXPECT_EQ(r[1], 0);
  EXPECT_GE(r[0] + r[2], 1000);
  EXPECT_EQ(r[3], 1400);
}
