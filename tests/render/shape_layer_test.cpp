// Shape layer: timing, geometry of each box type, lines and arrow heads, turned boxes,
// and the straight drawing of lines over earlier shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "render/shape_layer.h"
#include "support/layer_fixtures.h"

using namespace kr;
using namespace kr::test;

namespace {

Json box_shape(Json extra = Json::object()) {
  Json s = {{"type", "shape"},     {"start_time", 1.0},  {"end_time", 3.0},     {"shape_type", "四角形"},
            {"x_ratio", 0.5},      {"y_ratio", 0.5},     {"width_ratio", 0.5},  {"height_ratio", 0.3},
            {"fill_color", "#ff0000"}};
  for (auto& [k, v] : extra.items()) s[k] = v;
  return s;
}

Json line_shape(double x1, double y1, double x2, double y2, Json extra = Json::object()) {
  Json s = {{"type", "shape"},  {"start_time", 0.0}, {"end_time", 5.0}, {"use_points", true},
            {"x1_ratio", x1},   {"y1_ratio", y1},    {"x2_ratio", x2},  {"y2_ratio", y2},
            {"fill_color", "#00ff00"}, {"outline_width", 1}};
  for (auto& [k, v] : extra.items()) s[k] = v;
  return s;
}

cv::Mat render(const TrackTable& t, double time, const cv::Mat& pic, int out_w, int out_h, double scale = 1.0) {
  return _render_shapes_on_pic(pic, t, time, out_w, out_h, scale, layer_engine());
}

bool is(const cv::Vec3b& v, int r, int g, int b, int tol = 3) {
  return std::abs(v[0] - r) <= tol && std::abs(v[1] - g) <= tol && std::abs(v[2] - b) <= tol;
}

}  // namespace

TEST(ShapeLayer, DrawnFromStartUntilJustBeforeEnd) {
  const cv::Mat pic = plain_rgb(200, 200);
  for (auto [t, drawn] : {std::pair{0.99, false}, {1.0, true}, {2.99, true}, {3.0, false}}) {
    const cv::Mat out = render(table_with({{"Shape 2", box_shape()}}), t, pic, 200, 200);
    EXPECT_EQ(is(px(out, 100, 100), 255, 0, 0), drawn) << "t=" << t;
    if (!drawn) { EXPECT_EQ(out.data, pic.data); }
  }
  EXPECT_EQ(render(TrackTable::standard(), 1.5, pic, 200, 200).data, pic.data);
}

TEST(ShapeLayer, FadeAndAnimationTiming) {
  struct Case {
    const char* what;
    Json extra;
    double e;
    double f, g;
  } cases[] = {
      {"fixed one-second fade on top of fade_in", {{"animation", "フェードイン"}, {"fade_in", 0.5}}, 0.25, 0.125, 1.0},
      {"fade_in alone", {{"fade_in", 0.5}}, 0.25, 0.5, 1.0},
      {"fade_out near the end", {{"fade_out", 1.0}}, 1.5, 0.5, 1.0},
      {"pop-up grows", {{"animation", "ポップアップ"}}, 0.1, 1.0, 0.8},
      {"pop-up settles", {{"animation", "ポップアップ"}}, 0.2, 1.0, 1.1},
      {"pop-up floor", {{"animation", "ポップアップ"}}, 0.0, 1.0, 0.01},
  };
  for (const Case& c : cases) {
    const ShapeTiming s = shape_timing(box_shape(c.extra), 1.0 + c.e);
    EXPECT_NEAR(s.f, c.f, 1e-9) << c.what;
    EXPECT_NEAR(s.g, c.g, 1e-9) << c.what;
  }
}

TEST(ShapeLayer, BoxTypesCoverTheirGeometry) {
  // Box 100 x 60 around (100, 100); points relative to the centre.
  const cv::Mat pic = plain_rgb(200, 200);
  struct Probe {
    int dx, dy;
    bool filled;
  };
  struct Case {
    const char* type;
    std::vector<Probe> probes;
  } cases[] = {
      {"四角形", {{0, 0, true}, {-48, -28, true}, {48, 28, true}, {-53, 0, false}, {0, 33, false}}},
      {"角丸四角形", {{0, 0, true}, {-45, -25, true}, {-49, -29, false}, {49, 29, false}, {-49, 0, true}}},
      {"楕円", {{0, 0, true}, {-45, -25, false}, {0, -27, true}, {-47, 0, true}}},
      {"三角形", {{0, -25, true}, {-45, 28, true}, {45, 28, true}, {-40, -25, false}, {40, -25, false}}},
      {"直線", {{0, 0, true}, {-40, -24, true}, {-40, 20, false}, {40, -20, false}}},
      {"六角形", {{0, 0, false}}},
  };
  for (const Case& c : cases) {
    const Json s = box_shape({{"shape_type", c.type}, {"width_ratio", 0.5}, {"height_ratio", 0.3},
                              {"outline_width", 4}});
    const cv::Mat out = render(table_with({{"Shape 1", s}}), 1.5, pic, 200, 200);
    for (const Probe& p : c.probes)
      EXPECT_EQ(out.at<cv::Vec3b>(100 + p.dy, 100 + p.dx)[0] > 128, p.filled)
          << c.type << " at (" << p.dx << ", " << p.dy << ")";
  }
}

TEST(ShapeLayer, OutlineLiesInsideTheBoxEdge) {
  const cv::Mat pic = plain_rgb(200, 200);
  const Json s = box_shape({{"outline", true}, {"outline_width", 6}, {"outline_color", "#0000ff"}});
  const cv::Mat out = render(table_with({{"Shape 1", s}}), 1.5, pic, 200, 200);
  // Box spans x 50..150, y 70..130.
  EXPECT_TRUE(is(px(out, 52, 100), 0, 0, 255)) << "outline just inside the left edge";
  EXPECT_TRUE(is(px(out, 100, 127), 0, 0, 255)) << "outline just inside the bottom edge";
  EXPECT_TRUE(is(px(out, 100, 100), 255, 0, 0)) << "fill in the middle";
  EXPECT_TRUE(is(px(out, 47, 100), 0, 0, 0)) << "nothing outside";
}

TEST(ShapeLayer, TriangleOutlineFollowsItsEdges) {
  const cv::Mat pic = plain_rgb(200, 200);
  const Json s = box_shape({{"shape_type", "三角形"}, {"outline", true}, {"outline_width", 6},
                            {"outline_color", "#0000ff"}});
  const cv::Mat out = render(table_with({{"Shape 1", s}}), 1.5, pic, 200, 200);
  EXPECT_TRUE(is(px(out, 100, 129), 0, 0, 255)) << "on the base";
  EXPECT_TRUE(is(px(out, 100, 100), 255, 0, 0)) << "fill inside";
  EXPECT_TRUE(is(px(out, 100, 71), 0, 0, 255)) << "at the apex";
}

TEST(ShapeLayer, ArrowHeadPointsAwayFromTheOtherEnd) {
  // Points 10 px apart: (100, 100) to (110, 100); the head (size 20, half-angle 35)
  // reaches back past the start point.
  const cv::Mat pic = plain_rgb(200, 200);
  const Json s = line_shape(0.5, 0.5, 0.55, 0.5, {{"end_cap", "矢印"}});
  const cv::Mat out = render(table_with({{"Shape 1", s}}), 1.0, pic, 200, 200);
  EXPECT_GT(px(out, 98, 106)[1], 200) << "inside the head, behind the tip";
  EXPECT_GT(px(out, 102, 96)[1], 200);
  EXPECT_EQ(px(out, 116, 100)[1], 0) << "nothing ahead of the tip";
  EXPECT_EQ(px(out, 110, 112)[1], 0);

  const Json back = line_shape(0.5, 0.5, 0.55, 0.5, {{"start_cap", "矢印"}});
  const cv::Mat out2 = render(table_with({{"Shape 1", back}}), 1.0, pic, 200, 200);
  EXPECT_GT(px(out2, 112, 106)[1], 200) << "start cap points back towards the left";
  EXPECT_EQ(px(out2, 94, 100)[1], 0);
}

TEST(ShapeLayer, NoArrowHeadOnALineShorterThanOnePixel) {
  const cv::Mat pic = plain_rgb(200, 200);
  const Json s = line_shape(0.5, 0.5, 0.5025, 0.5, {{"end_cap", "矢印"}, {"start_cap", "矢印"}});  // 0.5 px
  const cv::Mat out = render(table_with({{"Shape 1", s}}), 1.0, pic, 200, 200);
  const auto box = mask_bounds(changed_mask(out, pic));
  if (box) {
    EXPECT_LE(box->width, 4);
    EXPECT_LE(box->height, 4);
  }
}

TEST(ShapeLayer, TurnedBoxIsDrawnWholeAroundItsCentre) {
  const cv::Mat pic = plain_rgb(1920, 1080);
  const Json s = box_shape({{"width_ratio", 0.3}, {"height_ratio", 0.3}, {"angle", 45.0}});
  const cv::Mat out = render(table_with({{"Shape 1", s}}), 1.5, pic, 1920, 1080);
  const cv::Mat mask = changed_mask(out, pic, 128);
  const auto box = mask_bounds(mask);
  ASSERT_TRUE(box);
  const double w = 576, h = 324, diag = (w + h) / std::sqrt(2.0);
  EXPECT_NEAR(box->width, diag, 3);
  EXPECT_NEAR(box->height, diag, 3);
  const cv::Point2d c = mask_centroid(mask);
  EXPECT_NEAR(c.x, 960, 1.5);
  EXPECT_NEAR(c.y, 540, 1.5);
  EXPECT_NEAR(cv::countNonZero(mask), w * h, w * h * 0.01) << "area kept: nothing cut off";
}

TEST(ShapeLayer, PopUpSmallerThanOnePixelIsSkipped) {
  const cv::Mat pic = plain_rgb(200, 200);
  const Json s = box_shape({{"animation", "ポップアップ"}, {"width_ratio", 0.02}, {"height_ratio", 0.02}});
  // At 0.01 s the factor is 0.08: 4 px * 0.08 < 1 px.
  EXPECT_EQ(render(table_with({{"Shape 1", s}}), 1.01, pic, 200, 200).data, pic.data);
  EXPECT_NE(render(table_with({{"Shape 1", s}}), 1.2, pic, 200, 200).data, pic.data);
}

TEST(ShapeLayer, HalfTransparentLineReplacesAnEarlierShape) {
  const cv::Mat pic = plain_rgb(200, 200);
  const Json under = box_shape({{"start_time", 0.0}});
  const Json line = line_shape(0.2, 0.5, 0.8, 0.5, {{"fill_color", "#0000ff"}, {"fill_alpha", 128},
                                                    {"outline_width", 9}});
  const cv::Mat out = render(table_with({{"Shape 1", under}, {"Shape 2", line}}), 1.5, pic, 200, 200);
  const cv::Vec3b on_line = px(out, 100, 100);
  EXPECT_LE(on_line[0], 1) << "the red box beneath is replaced, not mixed";
  EXPECT_NEAR(on_line[2], 128, 2);
  EXPECT_TRUE(is(px(out, 100, 120), 255, 0, 0)) << "the box away from the line stays";
}

TEST(ShapeLayer, ScaleShrinksPositionsAndSizes) {
  const cv::Mat full = plain_rgb(400, 400), half = plain_rgb(200, 200);
  const TrackTable t = table_with({{"Shape 1", box_shape({{"x_ratio", 0.25}, {"y_ratio", 0.75}})}});
  const auto b1 = mask_bounds(changed_mask(render(t, 1.5, full, 400, 400, 1.0), full, 128));
  const auto b2 = mask_bounds(changed_mask(render(t, 1.5, half, 400, 400, 0.5), half, 128));
  ASSERT_TRUE(b1 && b2);
  EXPECT_NEAR(b2->x, b1->x / 2.0, 1.0);
  EXPECT_NEAR(b2->y, b1->y / 2.0, 1.0);
  EXPECT_NEAR(b2->width, b1->width / 2.0, 1.0);
}

TEST(ShapeLayer, AbsurdSizesFromAnEditedFileAreSkippedNotFatal) {
  const cv::Mat pic = plain_rgb(100, 100);
  for (Json extra : {Json{{"width_ratio", 5000.0}, {"height_ratio", 5000.0}, {"angle", 30.0}},
                     Json{{"outline", true}, {"outline_width", 1e7}}, Json{{"width_ratio", "wide"}}}) {
    const cv::Mat out = render(table_with({{"Shape 1", box_shape(extra)}}), 1.5, pic, 100, 100);
    EXPECT_EQ(out.size(), pic.size()) << extra.dump();
  }
  const Json line = line_shape(0.1, 0.1, 0.9, 0.9, {{"outline_width", 1e7}, {"arrow_size", 1e9}, {"end_cap", "矢印"}});
  EXPECT_EQ(render(table_with({{"Shape 1", line}}), 1.0, pic, 100, 100).size(), pic.size());
}

TEST(ShapeLayer, EveryLookChangeShowsAtOnce) {
  const cv::Mat pic = plain_rgb(200, 200);
  const Json base = box_shape({{"outline", true}, {"outline_width", 4}, {"outline_color", "#ffffff"}});
  const cv::Mat before = render(table_with({{"Shape 1", base}}), 1.5, pic, 200, 200);
  const std::vector<std::pair<std::string, Json>> edits = {
      {"fill_color", "#00ff00"}, {"outline_color", "#0000ff"}, {"fill_alpha", 100}, {"outline_width", 8},
      {"outline", false},        {"angle", 20.0},              {"shape_type", "楕円"}, {"width_ratio", 0.4},
      {"fade_out", 4.0}};
  for (const auto& [key, value] : edits) {
    Json edited = base;
    edited[key] = value;
    const cv::Mat after = render(table_with({{"Shape 1", edited}}), 1.5, pic, 200, 200);
    EXPECT_GT(cv::countNonZero(changed_mask(before, after)), 0) << key;
  }
}
