// Preview geometry and overlay shapes, without a window.
#include <gtest/gtest.h>

#include <cmath>

#include "preview/preview_geometry.h"

using namespace kr;

TEST(PreviewGeometry, FitsTheFrameBetweenBlackBars) {
  struct Case {
    int pw, ph, out_w, out_h;
    double scale;
    int w, h, ox, oy;
  };
  const Case cases[] = {
      {801, 601, 1920, 1080, 0.4171875, 801, 450, 0, 75},
      {700, 700, 1080, 1920, 700.0 / 1920.0, 393, 700, 153, 0},
      {1920, 1080, 1920, 1080, 1.0, 1920, 1080, 0, 0},
      {2, 2, 1920, 1080, 2.0 / 1920.0, 2, 1, 0, 0},
  };
  for (const auto& c : cases) {
    auto g = compute_preview_geometry(c.pw, c.ph, c.out_w, c.out_h);
    ASSERT_TRUE(g) << c.pw << "x" << c.ph;
    EXPECT_DOUBLE_EQ(g->scale, c.scale);
    EXPECT_EQ(g->w, c.w);
    EXPECT_EQ(g->h, c.h);
    EXPECT_EQ(g->offset_x, c.ox);
    EXPECT_EQ(g->offset_y, c.oy);
  }
}

TEST(PreviewGeometry, NothingBeforeLayoutOrWithoutAnOutputSize) {
  EXPECT_FALSE(compute_preview_geometry(1, 600, 1920, 1080));
  EXPECT_FALSE(compute_preview_geometry(0, 0, 1920, 1080));
  EXPECT_FALSE(compute_preview_geometry(800, 600, 0, 1080));
  EXPECT_FALSE(compute_preview_geometry(800, 600, 1920, -4));
}

TEST(PreviewGeometry, MappingRules) {
  auto g = *compute_preview_geometry(801, 601, 1920, 1080);
  EXPECT_EQ(g.from_output(0, 0), QPointF(0, 75));
  EXPECT_EQ(g.from_output(1920, 1080), QPointF(801, 75 + 450.5625));
  // Centres truncate each product before the offset is added.
  EXPECT_EQ(g.centre_point(0.5, 0.5), QPointF(400, 75 + 225));
  EXPECT_EQ(g.ratio_point(0.5, 0.5), QPointF(400.5, 75 + 225));
  const QPointF back = g.to_fraction(400.5, 75 + 225.28125);
  EXPECT_NEAR(back.x(), 0.5, 1e-12);
  EXPECT_NEAR(back.y(), 0.5, 1e-12);
}

TEST(PreviewGeometry, TurnedBoxesTurnClockwiseAboutTheirCentre) {
  auto flat = turned_box({100, 50}, 20, 10, 0);
  EXPECT_EQ(flat[0], QPointF(80, 40));
  EXPECT_EQ(flat[2], QPointF(120, 60));
  auto quarter = turned_box({100, 50}, 20, 10, 90);
  // y grows downwards: a clockwise quarter turn brings the top-left corner to the top-right.
  EXPECT_NEAR(quarter[0].x(), 110, 1e-9);
  EXPECT_NEAR(quarter[0].y(), 30, 1e-9);
}

TEST(PreviewGeometry, OverlayOutlines) {
  auto g = *compute_preview_geometry(801, 601, 1920, 1080);
  // Caption: the text box anchored at its top-left, 5 px of margin.
  auto cap = caption_outline(g, Json{{"x_ratio", 0.0}, {"y_ratio", 0.0}}, 40, 20);
  EXPECT_EQ(cap[0], QPointF(-5, 70));
  EXPECT_EQ(cap[2], QPointF(45, 100));

  // Box shape with defaults: centred, 0.3 of the picture each way.
  auto box = box_shape_outline(g, Json::object());
  EXPECT_NEAR(box[0].x(), 400.5 - 0.15 * 801, 1e-9);
  EXPECT_NEAR(box[0].y(), 75 + 225 - 0.15 * 450, 1e-9);

  auto ends = point_shape_ends(g, Json{{"x1_ratio", 0.0}, {"y1_ratio", 1.0}});
  EXPECT_EQ(ends[0], QPointF(0, 525));
  // A missing end lies where a new line's end lies and where the shape layer draws it.
  EXPECT_EQ(ends[1], QPointF(0.65 * 801, 300));
}

TEST(PreviewGeometry, SceneOutline) {
  auto g = *compute_preview_geometry(801, 601, 1920, 1080);
  // Media not loaded, no region, scale 1, centred: the whole preview picture.
  EXPECT_EQ(scene_outline(g, Json{{"type", "video"}}, 1920, 1080), QRectF(0, 75, 801, 450));
  // A 1000 x 1000 region fits the height; at half scale it is 225 px square, about (0.25, 0.5).
  Json c{{"type", "video"}, {"rect", {0, 0, 1000, 1000}}, {"scale", 0.5}, {"pos_x", 0.25}};
  EXPECT_EQ(scene_outline(g, c, 4000, 3000), QRectF(200 - 112, 300 - 112, 225, 225));
  // Absurd values never overflow.
  Json huge{{"type", "video"}, {"scale", 1e300}};
  EXPECT_TRUE(std::isfinite(scene_outline(g, huge, 1920, 1080).width()));
}

TEST(PreviewGeometry, MotionPathFromStartToEndCentres) {
  auto g = *compute_preview_geometry(801, 601, 1920, 1080);
  auto path = motion_path(g, Json{{"pos_x", 0.0}, {"pos_y", 0.0}, {"pos_x_end", 1.0}});
  EXPECT_EQ(path[0], QPointF(0, 75));
  EXPECT_EQ(path[1], QPointF(801, 75 + 225));
}
