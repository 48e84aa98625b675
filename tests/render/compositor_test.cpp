// Background painting, crossfade neighbour rules and track order of frame assembly.
#include <gtest/gtest.h>

#include "render/color.h"
#include "render/compositor.h"
#include "render/overlay.h"
#include "render/scene_clip.h"
#include "support/render_fixtures.h"

using namespace kr;
using kr::test::px3;
using kr::test::RenderRig;

TEST(Background, SolidAndGradientsTruncatePerRow) {
  struct Case {
    const char* type;
    int w, h;
    const char *c1, *c2;
    int x, y;
    cv::Vec3b expected;
  };
  const Case cases[] = {
      {"単色", 4, 3, "#102030", "#ffffff", 3, 2, {0x30, 0x20, 0x10}},
      {"ぼかし", 4, 3, "102030", "#ffffff", 1, 1, {0x30, 0x20, 0x10}},  // leading # optional
      {"縦", 5, 3, "#000000", "#ffffff", 0, 0, {0, 0, 0}},
      {"縦", 5, 3, "#000000", "#ffffff", 4, 1, {127, 127, 127}},
      {"縦", 5, 3, "#000000", "#ffffff", 2, 2, {255, 255, 255}},
      {"横", 3, 2, "#ff0000", "#0000ff", 1, 1, {127, 0, 127}},
      {"横", 3, 2, "#ff0000", "#0000ff", 2, 0, {255, 0, 0}},
      {"縦", 4, 1, "#ffffff", "#000000", 0, 0, {255, 255, 255}},  // one row: r = 0
      {"単色", 2, 2, "#zzzzzz", "#ffffff", 0, 0, {0, 0, 0}},       // unreadable: black
  };
  for (const Case& c : cases) {
    ProjectSettings s;
    s.bg_type = c.type;
    s.bg_color_start_hex = c.c1;
    s.bg_color_end_hex = c.c2;
    cv::Mat bg = generate_background(s, c.w, c.h);
    ASSERT_EQ(bg.size(), cv::Size(c.w, c.h));
    ASSERT_EQ(bg.type(), CV_8UC3);
    EXPECT_EQ(px3(bg, c.x, c.y), c.expected) << c.type << " " << c.c1 << " at " << c.x << "," << c.y;
  }
}

TEST(HexToRgba, SixDigitsOrWhite) {
  struct Case {
    const char* text;
    int alpha;
    std::array<int, 4> expected;
  };
  const Case cases[] = {
      {"#00FF00", 255, {0, 255, 0, 255}}, {"##12ab9C", 7, {0x12, 0xab, 0x9c, 7}},
      {"abcdef", 0, {0xab, 0xcd, 0xef, 0}}, {"#fff", 128, {255, 255, 255, 128}},
      {"", 255, {255, 255, 255, 255}},    {"#12345g", 255, {255, 255, 255, 255}},
      {"#1234567", 1, {255, 255, 255, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_to_rgba(c.text, c.alpha), c.expected) << c.text;
  EXPECT_EQ(hex_to_rgba("#000000"), (std::array<int, 4>{0, 0, 0, 255}));
}

namespace {

Json scene(double st, double et, const char* tin = nullptr, const char* tout = nullptr) {
  Json j{{"type", "video"}, {"start_time", st}, {"end_time", et}};
  j["transition_in"] = tin ? Json(tin) : Json(nullptr);
  j["transition_out"] = tout ? Json(tout) : Json(nullptr);
  return j;
}

}  // namespace

TEST(Crossfade, NeighboursAndOpacities) {
  struct Case {
    const char* what;
    std::vector<Json> clips;
    double t;
    std::vector<std::pair<int, double>> expected;  // clip position in the list, opacity
  };
  const Case cases[] = {
      {"both markers at the cut", {scene(0, 2, nullptr, "crossfade"), scene(2, 4, "crossfade")}, 2.0,
       {{0, 0.5}, {1, 0.5}}},
      {"quarter second before the cut", {scene(0, 2, nullptr, "crossfade"), scene(2, 4, "crossfade")}, 1.75,
       {{0, 1.0}, {1, 0.0}}},
      {"touching within 0.05 s", {scene(0, 2, nullptr, "crossfade"), scene(2.04, 4, "crossfade")}, 2.0,
       {{0, 0.5}, {1, 0.42}}},
      {"a gap over 0.05 s is no neighbour", {scene(0, 2, nullptr, "crossfade"), scene(2.06, 4, "crossfade")}, 1.9,
       {{0, 1.0}}},
      {"marker without neighbour", {scene(0, 2, nullptr, "crossfade")}, 2.1, {}},
      {"outgoing side only", {scene(0, 2, nullptr, "crossfade"), scene(2, 4)}, 2.1, {{0, 0.3}, {1, 1.0}}},
      {"incoming side only", {scene(0, 2), scene(2, 4, "crossfade")}, 1.9, {{0, 1.0}, {1, 0.3}}},
      {"sorted by start, not list order", {scene(2, 4, "crossfade"), scene(0, 2, nullptr, "crossfade")}, 2.0,
       {{1, 0.5}, {0, 0.5}}},
      {"end is exclusive", {scene(0, 2)}, 2.0, {}},
  };
  for (const Case& c : cases) {
    std::vector<ClipPtr> clips;
    for (const Json& j : c.clips) clips.push_back(make_clip(j));
    auto active = active_clips_of_track(clips, c.t, 0.5);
    ASSERT_EQ(active.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < active.size(); ++i) {
      EXPECT_EQ(active[i].clip, clips[c.expected[i].first]) << c.what;
      EXPECT_NEAR(active[i].cf_alpha, c.expected[i].second, 1e-9) << c.what;
    }
  }
}

TEST(FrameAssembly, EmptyTimelineIsTheBackgroundAndLeavesItUnchanged) {
  RenderRig rig(8, 6);
  rig.doc.settings.bg_type = "ぼかし";
  rig.doc.settings.bg_color_start_hex = "#0a0b0c";
  cv::Mat bg = generate_background(rig.ctx);
  cv::Mat before = bg.clone();
  cv::Mat frame = get_frame_at_time(rig.ctx, 1.0, bg);
  EXPECT_EQ(kr::test::max_diff(frame, before), 0);
  EXPECT_EQ(px3(frame, 3, 3), (cv::Vec3b{0x0c, 0x0b, 0x0a}));
  frame.setTo(cv::Scalar(1, 2, 3));
  EXPECT_EQ(kr::test::max_diff(bg, before), 0);  // the result never shares the background
}

TEST(FrameAssembly, BackgroundIsSkippedOnlyUnderAnOpaquePicture) {
  // Each case against the background laid down first and the picture laid over it.
  struct Case {
    const char* what;
    Json extra;
    bool opaque;
  };
  const Case cases[] = {
      {"enlarged region fills the frame", Json::object(), true},
      {"half the size", {{"scale", 0.5}}, true},
      {"moved right, partly outside", {{"pos_x", 0.7}}, true},
      {"a pixel narrower than the frame", {{"rect", Json::array({10.5, 12.25, 41.5, 31})}}, true},
      {"the frame's own size: the crop is the frame", {{"rect", Json::array({10.5, 12.25, 64, 48})}}, true},
      {"the frame's own size, whole pixels", {{"rect", Json::array({10, 12, 64, 48})}}, true},
      {"fading in", {{"fade_in", 4.0}}, false},
      {"keyed green", {{"chroma_key", "グリーン"}}, false},
  };
  for (const Case& c : cases) {
    RenderRig rig(64, 48);
    rig.doc.settings.bg_type = "縦";
    rig.doc.settings.bg_color_start_hex = "#203040";
    rig.doc.settings.bg_color_end_hex = "#a0b0c0";
    cv::Mat page(80, 100, CV_8UC3);
    cv::randu(page, 0, 256);
    Json record = {{"type", "video"}, {"image_index", rig.add_picture(page)}, {"start_time", 0.0},
                   {"end_time", 4.0}, {"rect", Json::array({10.5, 12.25, 40, 30})}};
    record.update(c.extra);
    auto clip = rig.add_clip("Video 1", record);
    const cv::Mat bg = generate_background(rig.ctx);

    const cv::Size frame_size(64, 48);
    std::optional<cv::Size> placed;
    const cv::Mat picture = render_clip_frame(rig.ctx, *clip, 1.0, &frame_size, &placed);
    EXPECT_EQ(overlay_opaque_area(frame_size, picture, *clip, 1.0, std::nullopt, true, placed).has_value(), c.opaque)
        << c.what;
    cv::Mat want = bg.clone();
    overlay_clip(want, picture, *clip, 1.0, std::nullopt, true, nullptr, placed);
    EXPECT_EQ(kr::test::max_diff(get_frame_at_time(rig.ctx, 1.0, bg), want), 0) << c.what;
  }
}

// A picture that fills the frame at its own size becomes the frame; what is drawn on
// the frame afterwards must never reach the picture kept for the next frames.
TEST(FrameAssembly, AFrameMadeOfTheWholePictureNeverSharesTheKeptPicture) {
  RenderRig rig(32, 24);
  const cv::Mat page = kr::test::solid(32, 24, {10, 20, 30});
  const int index = rig.add_picture(page);
  rig.add_clip("Video 1", {{"type", "video"}, {"image_index", index}, {"start_time", 0.0}, {"end_time", 2.0}});
  const cv::Mat bg = generate_background(rig.ctx);
  cv::Mat frame = get_frame_at_time(rig.ctx, 1.0, bg);
  EXPECT_EQ(kr::test::max_diff(frame, page), 0);
  frame.setTo(cv::Scalar(200, 200, 200));
  EXPECT_EQ(kr::test::max_diff(*rig.pictures.peek(rig.doc.settings.media_paths[index]), page), 0);
  EXPECT_EQ(kr::test::max_diff(get_frame_at_time(rig.ctx, 1.5, bg), page), 0);
}

TEST(FrameAssembly, HigherVideoTrackIsDrawnOverLowerAndCrossfadeBlendsHalfAndHalf) {
  RenderRig rig(16, 16);
  int red = rig.add_picture(kr::test::solid(16, 16, {0, 0, 200}));
  int blue = rig.add_picture(kr::test::solid(16, 16, {200, 0, 0}));
  int green = rig.add_picture(kr::test::solid(16, 16, {0, 200, 0}));
  // Video 2 starts earlier but still lies on top of Video 1.
  rig.add_clip("Video 2", {{"type", "video"}, {"image_index", blue}, {"start_time", 0.0}, {"end_time", 4.0}, {"scale", 0.5}});
  rig.add_clip("Video 1", {{"type", "video"}, {"image_index", red}, {"start_time", 1.0}, {"end_time", 2.0},
                           {"transition_out", "crossfade"}});
  auto in = rig.add_clip("Video 1", {{"type", "video"}, {"image_index", green}, {"start_time", 2.0}, {"end_time", 3.0},
                                     {"transition_in", "crossfade"}});
  cv::Mat bg = generate_background(rig.ctx);

  cv::Mat f = get_frame_at_time(rig.ctx, 1.5, bg);
  EXPECT_EQ(px3(f, 8, 8), (cv::Vec3b{200, 0, 0}));   // centre: Video 2 on top
  EXPECT_EQ(px3(f, 1, 1), (cv::Vec3b{0, 0, 200}));   // corner: Video 1

  f = get_frame_at_time(rig.ctx, 2.0, bg);
  // Half the red picture and half the green one; nothing of the black beneath.
  EXPECT_EQ(px3(f, 1, 1), (cv::Vec3b{0, 100, 100}));
  EXPECT_FALSE(in->contains("_cf_alpha"));  // the opacity never enters the document
}

// A cross-dissolve between two pictures mixes the two frames: identical frames do not
// dim in the middle, and where only the outgoing picture lies it fades into what the
// incoming frame shows there instead of vanishing at the end.
TEST(FrameAssembly, CrossDissolveMixesTheTwoFramesWithoutDip) {
  struct Case {
    const char* what;
    Json incoming_extra;
    double t;
    cv::Point at;
    cv::Vec3b expected;
  } cases[] = {
      {"identical frames at the cut", Json::object(), 4.0, {20, 15}, {165, 165, 165}},
      {"identical frames early in the dissolve", Json::object(), 3.85, {20, 15}, {165, 165, 165}},
      {"identical frames late in the dissolve", Json::object(), 4.2, {20, 15}, {165, 165, 165}},
      // The incoming picture covers only the middle: the corner shows the outgoing one
      // mixed with the background at the cut.
      {"smaller incoming picture, corner", Json{{"scale", 0.5}}, 4.0, {1, 1}, {82, 82, 82}},
      {"smaller incoming picture, centre", Json{{"scale", 0.5}}, 4.0, {20, 15}, {165, 165, 165}},
      // A picture with a fade of its own still comes out of the background.
      {"incoming fading in on its own", Json{{"fade_in", 1.0}}, 4.0, {20, 15}, {82, 82, 82}},
  };
  for (const Case& c : cases) {
    RenderRig rig(40, 30);
    const int grey = rig.add_picture(kr::test::solid(40, 30, {165, 165, 165}));
    rig.add_clip("Video 1", {{"type", "video"}, {"image_index", grey}, {"start_time", 0.0}, {"end_time", 4.0},
                             {"transition_out", "crossfade"}});
    Json incoming = {{"type", "video"}, {"image_index", grey}, {"start_time", 4.0}, {"end_time", 8.0},
                     {"transition_in", "crossfade"}};
    for (const auto& [k, v] : c.incoming_extra.items()) incoming[k] = v;
    rig.add_clip("Video 1", incoming);
    const cv::Mat f = get_frame_at_time(rig.ctx, c.t, generate_background(rig.ctx));
    const cv::Vec3b got = px3(f, c.at.x, c.at.y);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.expected[k], 2) << c.what;
  }
}

TEST(FrameAssembly, BlurredBackdropFromFirstPictureAtHalfBrightness) {
  RenderRig rig(40, 20);
  rig.doc.settings.bg_type = "ぼかし";
  int idx = rig.add_picture(kr::test::solid(10, 10, {100, 180, 255}));
  rig.add_clip("Video 1", {{"type", "video"}, {"image_index", idx}, {"start_time", 0.0}, {"end_time", 1.0}, {"scale", 0.5}});
  cv::Mat f = get_frame_at_time(rig.ctx, 0.5, generate_background(rig.ctx));
  EXPECT_EQ(px3(f, 1, 1), (cv::Vec3b{50, 90, 127}));      // backdrop: halved, truncated
  EXPECT_EQ(px3(f, 20, 10), (cv::Vec3b{100, 180, 255}));  // the clip itself on top
}

// A picture shown smaller than its crop is sampled straight at its shown size; the frame
// must match cropping at full size and shrinking afterwards, for stills (with and
// without a region, mirrored, coloured) and in every placement.
TEST(FrameAssembly, ShrunkCropMatchesCropThenShrink) {
  cv::Mat page(600, 800, CV_8UC3);
  for (int y = 0; y < page.rows; ++y)
    for (int x = 0; x < page.cols; ++x)
      page.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / 799), static_cast<uchar>(y * 255 / 599),
                                           static_cast<uchar>(128 + 100 * std::sin(x / 40.0) * std::cos(y / 50.0)));
  struct Case {
    Json extra;
  } cases[] = {
      {Json{{"rect", {100, 50, 500, 300}}, {"rect_end", {150.5, 80.25, 420.7, 260.3}}, {"zoom_effect", "カメラワーク"}}},
      {Json{{"rect", {0, 0, 800, 600}}, {"flip_x", true}, {"zoom_effect", "セピア"}}},
      {Json{{"rect", {-100, -40, 700, 500}}, {"pos_x", 0.2}, {"scale", 0.7}}},
      // Made in its place inside the frame, with background all around.
      {Json{{"rect", {100, 50, 500, 300}}, {"scale", 0.5}, {"pos_x", 0.6}, {"flip_x", true}}},
      {Json::object()},  // no region: the whole picture
  };
  for (const Case& c : cases) {
    RenderRig rig(200, 120);
    const int index = rig.add_picture(page);
    Json record = {{"id", "a"}, {"type", "video"}, {"start_time", 0.0}, {"end_time", 2.0}, {"image_index", index}};
    for (const auto& [k, v] : c.extra.items()) record[k] = v;
    auto clip = rig.add_clip("Video 1", record);
    const cv::Mat bg = generate_background(rig.ctx);
    const cv::Mat fast = get_frame_at_time(rig.ctx, 0.7, bg);

    cv::Mat slow = bg.clone();
    cv::Mat full = render_clip_frame(rig.ctx, *clip, 0.7);  // full-size crop
    overlay_clip(slow, full, *clip, 0.7);
    cv::Mat diff;
    cv::absdiff(fast, slow, diff);
    double worst = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
    EXPECT_LE(worst, 2) << record.dump();
    EXPECT_LE(cv::mean(diff)[0] + cv::mean(diff)[1] + cv::mean(diff)[2], 3.0) << record.dump();
  }
}

// A crop the frame shows larger is enlarged as its rows are sampled, straight into the
// frame; the frame must be exactly cropping and then enlarging, whether the picture
// covers the frame or is laid over it (fading, keyed, with its own alpha), and where
// that is not done (mirrored, coloured, reaching outside the frame).
TEST(FrameAssembly, EnlargedCropIsExactlyCropThenEnlarge) {
  struct Case {
    const char* what;
    Json extra;
    bool four_channels;
    bool made_enlarged;
  } cases[] = {
      {"camera work filling the frame",
       {{"rect", {100.3, 50.6, 150.2, 90.1}}, {"rect_end", {130.5, 80.25, 120.7, 70.3}}, {"zoom_effect", "カメラワーク"}},
       false, true},
      {"whole pixels, half the frame", {{"rect", {40, 30, 60, 36}}, {"scale", 0.9}, {"pos_x", 0.45}}, false, true},
      {"partly outside the page", {{"rect", {-30.5, -20.2, 150, 90}}}, false, true},
      {"fading in", {{"rect", {100.3, 50.6, 150.2, 90.1}}, {"fade_in", 4.0}}, false, true},
      {"keyed green", {{"rect", {100.3, 50.6, 150.2, 90.1}}, {"chroma_key", "グリーン"}}, false, true},
      {"its own alpha", {{"rect", {100.3, 50.6, 150.2, 90.1}}}, true, true},
      {"mirrored", {{"rect", {100.3, 50.6, 150.2, 90.1}}, {"flip_x", true}}, false, false},
      {"sepia", {{"rect", {100.3, 50.6, 150.2, 90.1}}, {"zoom_effect", "セピア"}}, false, false},
      {"reaching outside the frame", {{"rect", {100.3, 50.6, 150.2, 90.1}}, {"pos_x", 0.7}}, false, false},
  };
  for (const Case& c : cases) {
    RenderRig rig(200, 120);
    cv::Mat page(300, 400, c.four_channels ? CV_8UC4 : CV_8UC3);
    cv::randu(page, 0, 256);
    const int index = rig.add_picture(page);
    Json record = {{"id", "a"}, {"type", "video"}, {"start_time", 0.0}, {"end_time", 2.0}, {"image_index", index}};
    record.update(c.extra);
    auto clip = rig.add_clip("Video 1", record);

    const cv::Size frame_size(200, 120);
    std::optional<cv::Size> placed;
    const cv::Mat picture = render_clip_frame(rig.ctx, *clip, 0.7, &frame_size, &placed);
    EXPECT_EQ(placed.has_value(), c.made_enlarged) << c.what;

    const cv::Mat bg = generate_background(rig.ctx);
    cv::Mat want = bg.clone();
    overlay_clip(want, render_clip_frame(rig.ctx, *clip, 0.7), *clip, 0.7);  // crop, then enlarge
    EXPECT_EQ(kr::test::max_diff(get_frame_at_time(rig.ctx, 0.7, bg), want), 0) << c.what;
  }
}
