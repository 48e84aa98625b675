// Camera region, crop, mirror and the colour and drawing effects of one scene clip.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "render/compositor.h"
#include "render/scene_clip.h"
#include "support/render_fixtures.h"
#include "support/temp_dir.h"

#include <opencv2/imgcodecs.hpp>

using namespace kr;
using kr::test::px3;
using kr::test::px4;
using kr::test::RenderRig;

namespace {

Json camera(const Json& rect, const Json& rect_end, double st = 0.0, double et = 10.0) {
  return Json{{"type", "video"}, {"start_time", st}, {"end_time", et}, {"rect", rect},
              {"rect_end", rect_end}, {"zoom_effect", "カメラワーク"}};
}

void expect_region(const std::optional<RegionF>& got, const RegionF& want, const char* what) {
  ASSERT_TRUE(got.has_value()) << what;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR((*got)[i], want[i], 1e-9) << what << " component " << i;
}

// A picture whose every pixel differs, to check sampling positions.
cv::Mat ramp(int w, int h, int type = CV_8UC3) {
  cv::Mat m(h, w, type);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < m.channels(); ++c) m.ptr<uchar>(y)[x * m.channels() + c] = static_cast<uchar>((x * 7 + y * 13 + c * 50) % 256);
  return m;
}

}  // namespace

TEST(CameraRegion, ProgressEasingAndEffects) {
  const Json a = Json::array({0, 0, 800, 600}), b = Json::array({400, 300, 400, 300});
  const double pe10 = 0.1 * 0.1 * (3 - 0.2);  // smoothstep at a tenth: 0.028
  struct Case {
    const char* what;
    Json clip;
    double t;
    RegionF want;
  };
  Json zoom_in{{"start_time", 0.0}, {"end_time", 10.0}, {"rect", Json::array({100, 100, 200, 100})}, {"zoom_effect", "ズームイン"}};
  Json zoom_out = zoom_in;
  zoom_out["zoom_effect"] = "ズームアウト";
  Json static_zoom = camera(a, b);
  static_zoom["zoom_effect"] = "ズーム(Start->End)";
  Json null_end = camera(a, nullptr);
  Json shake{{"start_time", 1.0}, {"end_time", 3.0}, {"rect", a}, {"zoom_effect", "揺れ"}, {"shake_amp", 10.0}, {"shake_freq", 0.5}};
  const Case cases[] = {
      {"camera work at the middle", camera(a, b), 5.0, {200, 150, 600, 450}},
      {"camera work at a tenth", camera(a, b), 1.0, {400 * pe10, 300 * pe10, 800 - 400 * pe10, 600 - 300 * pe10}},
      {"before the clip: start region", camera(a, b), -0.25, {0, 0, 800, 600}},
      {"after the clip: end region", camera(a, b), 12.0, {400, 300, 400, 300}},
      {"end not after start: progress 0", camera(a, b, 5.0, 5.0), 7.0, {0, 0, 800, 600}},
      {"null end region: static", null_end, 5.0, {0, 0, 800, 600}},
      {"zoom start to end is static", static_zoom, 5.0, {0, 0, 800, 600}},
      {"zoom in at the end: 80 %", zoom_in, 10.0, {120, 110, 160, 80}},
      {"zoom out at the start: 80 %", zoom_out, 0.0, {120, 110, 160, 80}},
      {"zoom out at the end: full", zoom_out, 10.0, {100, 100, 200, 100}},
      // tau = 0.05 s: phi = 2 pi * 0.05 * 5 = pi / 2.
      {"shake at a quarter period", shake, 1.05, {10, 8 * std::cos(3.14159265358979323846 * 0.75), 800, 600}},
  };
  for (const Case& c : cases) expect_region(camera_region_at(c.clip, c.t), c.want, c.what);
  EXPECT_FALSE(camera_region_at(Json{{"start_time", 0.0}, {"end_time", 1.0}}, 0.5).has_value());
  EXPECT_FALSE(camera_region_at(Json{{"rect", Json::array({1, 2, 3})}}, 0.5).has_value());
}

TEST(Crop, SizesMarginsAndSubPixelSampling) {
  cv::Mat src = ramp(40, 30);
  // Whole-pixel region: an exact copy of those pixels.
  cv::Mat c = crop_region(src, {5, 6, 10, 8});
  ASSERT_EQ(c.size(), cv::Size(10, 8));
  EXPECT_EQ(kr::test::max_diff(c, src(cv::Rect(5, 6, 10, 8))), 0);

  // Below one pixel: one pixel wide or high.
  EXPECT_EQ(crop_region(src, {3, 3, 0.4, 5.9}).size(), cv::Size(1, 5));
  EXPECT_EQ(crop_region(src, {3, 3, -5, 0}).size(), cv::Size(1, 1));

  // Outside the picture: black margins; on BGRA fully transparent.
  cv::Mat out = crop_region(src, {-10, -5, 20, 20});
  EXPECT_EQ(px3(out, 2, 2), (cv::Vec3b{0, 0, 0}));
  EXPECT_EQ(px3(out, 15, 10), px3(src, 5, 5));
  cv::Mat rgba = crop_region(kr::test::solid(20, 20, {10, 20, 30, 255}, CV_8UC4), {10.5, 10.25, 30, 30});
  EXPECT_EQ(px4(rgba, 25, 25), (cv::Vec4b{0, 0, 0, 0}));
  EXPECT_EQ(px4(rgba, 2, 2), (cv::Vec4b{10, 20, 30, 255}));

  // Fractional regions sample the source bicubically at (x + u w/tw, y + v h/th), as a
  // perspective warp of the region's corners does.
  for (RegionF r : {RegionF{3.3, 2.7, 20.6, 15.2}, RegionF{-4.5, 10.25, 30.9, 25.5}, RegionF{0.5, 0.5, 8, 4}}) {
    cv::Mat got = crop_region(src, r);
    const int tw = std::max(1, int(r[2])), th = std::max(1, int(r[3]));
    cv::Point2f from[] = {{float(r[0]), float(r[1])}, {float(r[0] + r[2]), float(r[1])},
                          {float(r[0]), float(r[1] + r[3])}, {float(r[0] + r[2]), float(r[1] + r[3])}};
    cv::Point2f to[] = {{0, 0}, {float(tw), 0}, {0, float(th)}, {float(tw), float(th)}};
    cv::Mat ref;
    cv::warpPerspective(src, ref, cv::getPerspectiveTransform(from, to), cv::Size(tw, th), cv::INTER_CUBIC);
    EXPECT_LE(kr::test::max_diff(got, ref), 2) << r[0] << "," << r[1];
    cv::Mat diff;
    cv::absdiff(got, ref, diff);
    EXPECT_LE(cv::countNonZero(diff.reshape(1)), int(diff.total()) / 50) << r[0] << "," << r[1];
  }
}

TEST(Effects, ColourFiltersAndStrength) {
  SharedRandom random;
  const cv::Vec3b p{40, 120, 200};  // blue, green, red
  cv::Mat grey_px;
  cv::cvtColor(cv::Mat(1, 1, CV_8UC3, cv::Scalar(p[0], p[1], p[2])), grey_px, cv::COLOR_BGR2GRAY);
  const uchar g = grey_px.at<uchar>(0, 0);
  struct Case {
    const char* effect;
    double strength;
    cv::Vec3b want;
  };
  const Case cases[] = {
      {"モノクロ", 100, {g, g, g}},
      {"モノクロ", 0, p},
      {"セピア", 100, {cv::saturate_cast<uchar>(0.272 * 40 + 0.534 * 120 + 0.131 * 200),
                      cv::saturate_cast<uchar>(0.349 * 40 + 0.686 * 120 + 0.168 * 200),
                      cv::saturate_cast<uchar>(0.393 * 40 + 0.769 * 120 + 0.189 * 200)}},
      {"セピア", 0, p},
      {"夕暮れ", 100, {24, 96, 240}},
      {"夕暮れ", 50, {32, 108, 220}},
      {"夜風", 100, {48, 96, 120}},
      {"夜風", 0, p},
      {"ネガ反転", 0, {215, 135, 55}},
      {"なし", 100, p},
      {"未知の効果", 100, p},
  };
  for (const Case& c : cases) {
    cv::Mat m(2, 2, CV_8UC3, cv::Scalar(p[0], p[1], p[2]));
    apply_clip_effect(m, Json{{"zoom_effect", c.effect}, {"effect_strength", c.strength}}, 0.0, random);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(px3(m, 1, 1)[ch], c.want[ch], 1) << c.effect << " " << c.strength << " channel " << ch;
  }
  // Four channels: colour changes, alpha passes through.
  cv::Mat rgba(1, 1, CV_8UC4, cv::Scalar(40, 120, 200, 77));
  apply_clip_effect(rgba, Json{{"zoom_effect", "ネガ反転"}}, 0.0, random);
  EXPECT_EQ(px4(rgba, 0, 0), (cv::Vec4b{215, 135, 55, 77}));
  rgba.setTo(cv::Scalar(40, 120, 200, 77));
  apply_clip_effect(rgba, Json{{"zoom_effect", "モノクロ"}}, 0.0, random);
  EXPECT_EQ(px4(rgba, 0, 0), (cv::Vec4b{g, g, g, 77}));
}

TEST(Effects, FlashIsFullAtStartAndGoneAtTwoThirds) {
  SharedRandom random;
  struct Case {
    const char* colour;
    double strength, eased;
    cv::Vec3b want;
  };
  const Case cases[] = {
      {"白", 100, 0.0, {255, 255, 255}},
      {"赤", 100, 0.0, {100, 100, 255}},
      {"黄色", 100, 0.0, {100, 255, 255}},
      {"白", 50, 0.0, {228, 228, 228}},   // 100 + 255 * 0.5 = 227.5, rounded
      {"赤", 100, 1.0 / 3.0, {100, 100, 228}},
      {"白", 100, 2.0 / 3.0, {100, 100, 100}},
      {"白", 100, 0.9, {100, 100, 100}},
  };
  for (const Case& c : cases) {
    cv::Mat m(1, 1, CV_8UC3, cv::Scalar(100, 100, 100));
    apply_clip_effect(m, Json{{"zoom_effect", "フラッシュ"}, {"flash_color", c.colour}, {"effect_strength", c.strength}}, c.eased,
                      random);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(px3(m, 0, 0)[ch], c.want[ch], 1) << c.colour << " " << c.eased;
  }
}

TEST(Effects, FocusLinesRadiateFromTheCentreAfterTheMirror) {
  RenderRig rig(200, 100);
  int idx = rig.add_picture(kr::test::solid(200, 100, {255, 255, 255}));
  Json clip{{"type", "video"}, {"image_index", idx}, {"start_time", 0.0}, {"end_time", 1.0},
            {"rect", Json::array({0, 0, 200, 100})}, {"flip_x", true}, {"zoom_effect", "集中線"},
            {"shuchu_cx", 25.0}, {"shuchu_cy", 50.0}, {"shuchu_num", 400}, {"shuchu_radius", 20.0}};
  cv::Mat pic = render_clip_frame(rig.ctx, clip, 0.5);
  ASSERT_EQ(pic.size(), cv::Size(200, 100));
  cv::Mat grey;
  cv::cvtColor(pic, grey, cv::COLOR_BGR2GRAY);
  // Inner radius >= 0.8 * 200 * 0.2 = 32 px, lines up to 4 px thick: a clear disc of
  // about 28 px around (50, 50), and black strokes all around it.
  cv::Mat disc = cv::Mat::zeros(grey.size(), CV_8U), ring = disc.clone();
  cv::circle(disc, {50, 50}, 26, 255, cv::FILLED);
  cv::circle(ring, {50, 50}, 48, 255, cv::FILLED);
  cv::circle(ring, {50, 50}, 34, 0, cv::FILLED);
  cv::Mat dark = grey < 128;
  EXPECT_EQ(cv::countNonZero(dark & disc), 0);
  EXPECT_GT(cv::countNonZero(dark & ring), 200);
  // The lines change from frame to frame.
  cv::Mat again = render_clip_frame(rig.ctx, clip, 0.5);
  EXPECT_GT(kr::test::max_diff(pic, again), 0);
  // The source picture in the cache is untouched.
  EXPECT_EQ(kr::test::max_diff(*rig.pictures.peek(rig.doc.settings.media_paths[0]),
                               kr::test::solid(200, 100, {255, 255, 255})), 0);
}

TEST(SceneClip, SourceMirrorAndMissingPictures) {
  RenderRig rig;
  cv::Mat src = ramp(30, 20, CV_8UC4);
  int idx = rig.add_picture(src);
  Json clip{{"type", "video"}, {"media_index", idx}, {"start_time", 0.0}, {"end_time", 1.0}, {"flip_x", true}};
  cv::Mat pic = render_clip_frame(rig.ctx, clip, 0.2);
  ASSERT_EQ(pic.type(), CV_8UC4);
  EXPECT_EQ(px4(pic, 0, 3), px4(src, 29, 3));  // mirrored whole picture
  EXPECT_NE(pic.data, rig.pictures.peek(rig.doc.settings.media_paths[0])->data);

  // Index beyond the media list, a missing file: nothing, no crash.
  EXPECT_TRUE(render_clip_frame(rig.ctx, Json{{"type", "video"}, {"image_index", 5}}, 0).empty());
  kr::test::TempDir dir;
  const std::string path = dir.file("late.png");
  rig.doc.settings.media_paths.push_back(path);
  Json late{{"type", "video"}, {"image_index", int(rig.doc.settings.media_paths.size()) - 1}, {"start_time", 0.0}, {"end_time", 1.0}};
  EXPECT_TRUE(render_clip_frame(rig.ctx, late, 0).empty());
  kr::test::write_text_file(path, "not a picture");
  EXPECT_TRUE(render_clip_frame(rig.ctx, late, 0).empty());
  // A failed read is not remembered: once the file is readable the clip renders.
  cv::imwrite(path, kr::test::solid(4, 4, {1, 2, 3}));
  cv::Mat ok = render_clip_frame(rig.ctx, late, 0);
  ASSERT_FALSE(ok.empty());
  EXPECT_EQ(px3(ok, 1, 1), (cv::Vec3b{1, 2, 3}));
}

// A clip whose picture cannot be had, or whose drawing throws, is named once per
// renderer (its medium or id, and its start), however many frames show it; a clip
// that shows nothing on purpose is not named.
TEST(SceneClip, ClipsThatCannotBeDrawnAreNamedOncePerRenderer) {
  std::vector<std::pair<Level, std::string>> said;
  RenderRig rig(64, 48, [&](Level level, const std::string& message) { said.emplace_back(level, message); });
  const int good = rig.add_picture(kr::test::solid(40, 30, {9, 9, 9}));
  rig.doc.settings.media_paths.push_back("/nowhere/gone.png");
  const int gone = static_cast<int>(rig.doc.settings.media_paths.size()) - 1;
  const int odd = rig.add_picture(cv::Mat(4, 4, CV_8UC2, cv::Scalar(1, 2)));  // no colour effect takes it
  auto still = [](const char* id, int index, double st) {
    return Json{{"id", id}, {"type", "video"}, {"image_index", index}, {"start_time", st}, {"end_time", st + 1.0}};
  };
  Json huge = still("huge", good, 3.0);
  huge["rect"] = Json::array({0, 0, 1e9, 10});
  Json grey = still("grey", odd, 4.0);
  grey["zoom_effect"] = "モノクロ";
  const struct {
    Json clip;
    const char* named;  // "" for a clip that shows nothing on purpose
    const char* at;
  } cases[] = {
      {still("lost", gone, 0.0), "/nowhere/gone.png", "00:00.0"},
      {still("far", 9, 1.0), "far", "00:01.0"},
      {Json{{"id", "reel"}, {"type", "movie"}, {"file_path", "/nowhere/gone.mp4"}, {"start_time", 2.0},
            {"end_time", 3.0}},
       "/nowhere/gone.mp4", "00:02.0"},
      {huge, rig.doc.settings.media_paths[good].c_str(), "00:03.0"},
      {grey, rig.doc.settings.media_paths[odd].c_str(), "00:04.0"},
      {still("blank", -1, 5.0), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip.dump());
    said.clear();
    rig.doc.tracks["Video 1"] = {make_clip(c.clip)};
    const double st = start_time(c.clip);
    for (double t : {st + 0.1, st + 0.5, st + 0.9}) get_frame_at_time(rig.ctx, t, cv::Mat());
    if (!*c.named) {
      EXPECT_TRUE(said.empty()) << said.front().second;
      continue;
    }
    ASSERT_EQ(said.size(), 1u) << "named once, not once per frame";
    EXPECT_EQ(said[0].first, Level::Warning);
    EXPECT_NE(said[0].second.find(c.named), std::string::npos) << said[0].second;
    EXPECT_NE(said[0].second.find(c.at), std::string::npos) << said[0].second;
  }
}
