// Fit, placement, motion, fades, colour keying and blending of one scene picture.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "render/overlay.h"
#include "support/render_fixtures.h"

using namespace kr;
using kr::test::px3;
using kr::test::solid;

namespace {

// Scale, position, fades and keying are left out, so a test sets just the fields it is about and
// leaves the rest to the defaults of the code under test.
Json clip_at(double st, double et) { return Json{{"type", "video"}, {"start_time", st}, {"end_time", et}}; }

// Bounding box of the pixels that differ from the (black) frame.
cv::Rect painted(const cv::Mat& frame) {
  // An untouched frame gives an empty mask and so the rectangle 0, 0, 0, 0, which is what the case
  // with nothing visible expects.
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  return cv::boundingRect(grey > 0);
}

}  // namespace

TEST(Overlay, FitScaleAndPosition) {
  struct Case {
    const char* what;
    cv::Size picture;
    double scale, px, py;
    cv::Rect want;
  };
  // Scale 1.0 means the largest size that fits the 100x60 frame. The 10x40 picture grows by
  // min(100/10, 60/40) = 1.5 to 15x60, and its left edge is 50 - 15/2 = 43 in whole pixels. The
  // 200x50 picture shrinks by half to 100x25, with its top at 30 - 12 = 18. The last case would
  // come to 0.06 pixels, so sizes must not drop below one.
  const Case cases[] = {
      {"wide frame: touches top and bottom", {30, 30}, 1.0, 0.5, 0.5, {20, 0, 60, 60}},
      {"tall picture in wide frame", {10, 40}, 1.0, 0.5, 0.5, {43, 0, 15, 60}},
      {"wide picture touches left and right", {200, 50}, 1.0, 0.5, 0.5, {0, 18, 100, 25}},
      {"centre on the left edge: left half cut", {30, 30}, 1.0, 0.0, 0.5, {0, 0, 30, 60}},
      {"half size, lower right", {30, 30}, 0.5, 0.75, 0.75, {60, 30, 30, 30}},
      {"centre outside the frame: nothing", {30, 30}, 0.5, -0.5, 0.5, {0, 0, 0, 0}},
      {"1x1 picture, tiny scale: one pixel", {1, 1}, 0.001, 0.5, 0.5, {50, 30, 1, 1}},
  };
  for (const Case& c : cases) {
    cv::Mat frame = solid(100, 60, {0, 0, 0});
    Json clip = clip_at(0, 1);
    clip["scale"] = c.scale, clip["pos_x"] = c.px, clip["pos_y"] = c.py;
    overlay_clip(frame, solid(c.picture.width, c.picture.height, {50, 60, 70}), clip, 0.5);
    EXPECT_EQ(painted(frame), c.want) << c.what;
  }
}

TEST(Overlay, MotionMovesLinearlyAndStaysOnZeroLength) {
  Json m = clip_at(2, 6);
  m["use_motion"] = true, m["pos_x"] = 0.2, m["pos_x_end"] = 0.6, m["scale"] = 1.0, m["scale_end"] = 2.0;
  struct Case {
    double t, px, k;
  } cases[] = {{2, 0.2, 1.0}, {3, 0.3, 1.25}, {6, 0.6, 2.0}, {9, 0.6, 2.0}, {0, 0.2, 1.0}};
  // At t = 3 a quarter of the span from 2 to 6 has passed: px = 0.2 + 0.25 * 0.4 = 0.3 and k =
  // 1.25. Times outside the span hold the nearer end's values. No pos_y is set, so py shows the
  // default centre.
  for (auto c : cases) {
    Placement p = placement_at(m, c.t);
    EXPECT_NEAR(p.px, c.px, 1e-12) << c.t;
    EXPECT_NEAR(p.k, c.k, 1e-12) << c.t;
    EXPECT_NEAR(p.py, 0.5, 1e-12);
  }
  // Start and end now coincide, so there is no length to divide the elapsed time by; the start
  // placement must come back.
  Json zero = m;
  zero["end_time"] = 2.0;
  EXPECT_NEAR(placement_at(zero, 5.0).px, 0.2, 1e-12);
  Json off = m;
  // With motion off the end values are ignored, even at a time inside the clip.
  off["use_motion"] = false;
  EXPECT_NEAR(placement_at(off, 5.0).px, 0.2, 1e-12);
}

TEST(Overlay, FadesAndCrossfadeOpacity) {
  struct Case {
    const char* what;
    double fade_in, fade_out, t, cf;
    int want;  // 200 over black
  };
  // The clip runs from 0 to 4, and the expected value is 200 times the opacity. The fade-out case
  // is (4 - 3) / 2 = 0.5, giving 100. At 1.5 with two 3 s fades both overlap: the fade-in alone
  // gives 0.5 and 100, whereas the fade-out alone would give about 167 and the product of both
  // about 83.
  const Case cases[] = {
      {"fade-in at a quarter", 1.0, 0.0, 0.25, 1.0, 50},
      {"before the start during a crossfade", 1.0, 0.0, -0.25, 0.5, 0},
      {"fade-out half way", 0.0, 2.0, 3.0, 1.0, 100},
      {"after the end", 0.0, 2.0, 4.5, 1.0, 0},
      {"fade-in is tested first", 3.0, 3.0, 1.5, 1.0, 100},
      {"crossfade alone", 0.0, 0.0, 2.0, 0.5, 100},
      {"no fades", 0.0, 0.0, 2.0, 1.0, 200},
  };
  for (const Case& c : cases) {
    Json clip = clip_at(0, 4);
    clip["fade_in"] = c.fade_in, clip["fade_out"] = c.fade_out;
    cv::Mat frame = solid(8, 8, {0, 0, 0});
    overlay_clip(frame, solid(8, 8, {200, 200, 200}), clip, c.t, c.cf);
    EXPECT_EQ(px3(frame, 4, 4)[0], c.want) << c.what;
  }
  // The record's own _cf_alpha counts when no opacity is passed.
  Json clip = clip_at(0, 4);
  clip["_cf_alpha"] = 0.25;
  cv::Mat frame = solid(8, 8, {0, 0, 0});
  overlay_clip(frame, solid(8, 8, {200, 200, 200}), clip, 1.0);
  EXPECT_EQ(px3(frame, 4, 4)[0], 50);
}

TEST(Keying, GreenBlueAndChosenColour) {
  // Pixels of the test strip, left to right.
  const cv::Vec3b pure_green{0, 255, 0}, dark_green{0, 40, 0}, pure_blue{255, 0, 0}, grey{128, 128, 128},
      orange{0, 128, 255}, crimson{40, 0, 255};
  // Dark green has the same hue as pure green and differs only in brightness, so it shows that hue
  // alone does not decide. The keyed lists below follow this order.
  const std::vector<cv::Vec3b> strip = {pure_green, dark_green, pure_blue, grey, orange, crimson};
  struct Case {
    const char* what;
    Json keys;
    std::vector<bool> keyed;
  };
  const Case cases[] = {
      {"green", {{"chroma_key", "グリーン"}}, {true, false, false, false, false, false}},
      {"text containing green", {{"chroma_key", "グリーン(GB)"}}, {true, false, false, false, false, false}},
      {"blue", {{"chroma_key", "ブルー"}}, {false, false, true, false, false, false}},
      {"none", {{"chroma_key", "なし"}}, {false, false, false, false, false, false}},
      // Orange has hue 15; keyed from hue 0 to 35, so crimson (hue 175), 20 steps away
      // across red, stays: the range does not wrap around.
      {"chosen colour near red", {{"chroma_key", "色指定"}, {"chroma_custom_color", "#FF8000"}, {"chroma_tolerance", 20}},
       {false, false, false, false, true, false}},
  };
  for (const Case& c : cases) {
    cv::Mat picture(1, int(strip.size()), CV_8UC3);
    for (size_t i = 0; i < strip.size(); ++i) picture.at<cv::Vec3b>(0, int(i)) = strip[i];
    Json clip = clip_at(0, 1);
    clip.update(c.keys);
    // Without blur the mask has hard edges, so a keyed pixel can be compared with exactly 255.
    clip["chroma_blur"] = 0;
    cv::Mat mask = chroma_key_mask(picture, clip);
    for (size_t i = 0; i < strip.size(); ++i) {
      // An empty mask counts as nothing keyed, so the case without a key passes whether or not a
      // mask is built.
      const bool keyed = !mask.empty() && mask.at<uchar>(0, int(i)) == 255;
      EXPECT_EQ(keyed, c.keyed[i]) << c.what << " pixel " << i;
    }
  }
}

TEST(Keying, MaskRingAndSoftening) {
  cv::Mat picture = solid(21, 21, {0, 0, 255});
  picture(cv::Rect(8, 8, 5, 5)).setTo(cv::Scalar(0, 255, 0));
  Json clip = clip_at(0, 1);
  // The green square covers pixels 8 to 12 each way. An erode of 3 eats into the picture, not the
  // key: the keyed area gains one pixel on each side and covers 7 to 13.
  clip["chroma_key"] = "グリーン", clip["chroma_blur"] = 0, clip["chroma_erode"] = 3;
  cv::Mat ring = chroma_key_mask(picture, clip);
  EXPECT_EQ(cv::countNonZero(ring), 7 * 7);  // dilated by a 3x3 square
  clip["chroma_erode"] = 0, clip["chroma_blur"] = 2;
  cv::Mat soft = chroma_key_mask(picture, clip);
  // Row 10 crosses the middle of the square: column 7 lies just outside it, column 8 is its edge
  // and column 10 its centre, which the blur must leave at full strength.
  EXPECT_GT(soft.at<uchar>(10, 7), 0);    // edge softened outward
  EXPECT_LT(soft.at<uchar>(10, 8), 255);  // and inward
  EXPECT_EQ(soft.at<uchar>(10, 10), 255);
}

TEST(Keying, OverlayKeysOnlyThreeChannelPicturesUnlessSuspended) {
  Json clip = clip_at(0, 1);
  clip["chroma_key"] = "グリーン", clip["chroma_blur"] = 0, clip["id"] = "abc";
  cv::Mat picture = solid(4, 4, {0, 255, 0});
  picture.at<cv::Vec3b>(0, 0) = {0, 40, 0};  // dark green stays

  cv::Mat frame = solid(4, 4, {9, 9, 9});
  // Keying is on by default, so the frame's grey 9 shows through wherever the picture is keyed.
  overlay_clip(frame, picture, clip, 0.5);
  EXPECT_EQ(px3(frame, 2, 2), (cv::Vec3b{9, 9, 9}));
  EXPECT_EQ(px3(frame, 0, 0), (cv::Vec3b{0, 40, 0}));

  // Keying suspended: drawn as it is.
  frame = solid(4, 4, {9, 9, 9});
  // The nullopt passes no crossfade opacity; it is there to reach the keying switch behind it.
  overlay_clip(frame, picture, clip, 0.5, std::nullopt, false);
  EXPECT_EQ(px3(frame, 2, 2), (cv::Vec3b{0, 255, 0}));

  // A picture with alpha uses its alpha, never the key.
  cv::Mat rgba = solid(4, 4, {0, 255, 0, 255}, CV_8UC4);
  rgba.at<cv::Vec4b>(1, 1) = {0, 255, 0, 0};
  rgba.at<cv::Vec4b>(3, 3) = {0, 255, 0, 102};  // 40 %
  frame = solid(4, 4, {100, 100, 100});
  // The clip still asks for the green key, so the opaque green pixels would vanish if the key were
  // applied here.
  overlay_clip(frame, rgba, clip, 0.5);
  EXPECT_EQ(px3(frame, 2, 2), (cv::Vec3b{0, 255, 0}));
  EXPECT_EQ(px3(frame, 1, 1), (cv::Vec3b{100, 100, 100}));
  // Alpha 102 / 255 = 0.4: green is 0.4 * 255 + 0.6 * 100 = 162, and the other channels are 0.6 *
  // 100 = 60.
  EXPECT_EQ(px3(frame, 3, 3), (cv::Vec3b{60, 162, 60}));

  // Naming a clip id switches keying off for the clip with that id, while keying_suspended
  // switches it off even when the id does not match.
  RenderOptions opts;
  EXPECT_TRUE(keying_enabled_for(opts, clip));
  opts.unkeyed_clip_id = "abc";
  EXPECT_FALSE(keying_enabled_for(opts, clip));
  opts.unkeyed_clip_id = "other";
  EXPECT_TRUE(keying_enabled_for(opts, clip));
  opts.keying_suspended = true;
  EXPECT_FALSE(keying_enabled_for(opts, clip));
}

TEST(Overlay, GreatlyEnlargedPictureMatchesAFullResize) {
  cv::Mat picture(40, 64, CV_8UC3);
  // Noise makes neighbouring pixels differ strongly, so a crop that is slightly displaced would
  // show up in the comparison.
  cv::randu(picture, 0, 256);
  Json clip = clip_at(0, 1);
  clip["scale"] = 8.0, clip["pos_x"] = 0.3, clip["pos_y"] = 0.6;
  cv::Mat frame = solid(96, 60, {0, 0, 0});
  overlay_clip(frame, picture, clip, 0.5);

  // Reference: the whole picture resized, then the covered part laid in.
  const int nw = int(64 * (60.0 / 40) * 8), nh = int(40 * (60.0 / 40) * 8);
  cv::Mat big;
  cv::resize(picture, big, {nw, nh}, 0, 0, cv::INTER_LINEAR);
  // The picture becomes 768x480 with its corner at 28 - 384 = -356 and 36 - 240 = -204. Both are
  // negative, so negating them gives the place in the enlarged picture where the frame begins.
  cv::Rect placed(int(96 * 0.3) - nw / 2, int(60 * 0.6) - nh / 2, nw, nh);
  cv::Mat ref = big(cv::Rect(-placed.x, -placed.y, 96, 60));
  // Two levels of difference are allowed for rounding in the interpolation.
  EXPECT_LE(kr::test::max_diff(frame, ref), 2);
}
