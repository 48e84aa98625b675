// The frame pipeline: size at each scale, colour order, nearest-neighbour reduction,
// layers drawn at the picture's scale, and the waveform area for the preview.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "render/compositor.h"
#include "render/frame_pipeline.h"
#include "support/layer_fixtures.h"
#include "support/render_fixtures.h"

using namespace kr;
using namespace kr::test;

// Renders frames from a RenderRig whose settings and clips each test sets up, then checks size,
// channel order and pixels of the result. FrameExtras carries data both ways: the canvas size and
// keep_composed go in before the call, and the waveform rectangle and composed frame are read back
// after it. The scale test and the export test share add_layers, so changing its ratios or times
// also moves the numbers expected of the red box. Clips count as active by their start and end
// times against the time passed to the renderer.
TEST(FramePipeline, SizeIsTheOutputTimesTheScaleTruncated) {
  struct Case {
    int out_w, out_h;
    double scale;
    // Fractions are dropped, not rounded: 1080 * 0.4171875 = 450.56 gives 450, and 1080 * 700 /
    // 1920 = 393.75 gives 393. Neither side falls below 1, so 64 * 0.001 = 0.064 still gives one
    // pixel.
    int w, h;
  } cases[] = {
      {1920, 1080, 1.0, 1920, 1080},
      {1920, 1080, 0.4171875, 801, 450},
      {1080, 1920, 700.0 / 1920.0, 393, 700},
      {64, 48, 0.001, 1, 1},
  };
  for (const Case& c : cases) {
    RenderRig rig(c.out_w, c.out_h);
    const cv::Mat out = render_frame(rig.ctx, 0.0, c.scale, nullptr);
    EXPECT_EQ(out.cols, c.w) << c.scale;
    EXPECT_EQ(out.rows, c.h) << c.scale;
    EXPECT_EQ(out.type(), CV_8UC3);
  }
}

TEST(FramePipeline, ResultIsRgbAndReducedByNearestNeighbour) {
  RenderRig rig(64, 48);
  rig.doc.settings.bg_type = "横";
  rig.doc.settings.bg_color_start_hex = "#ff0000";
  rig.doc.settings.bg_color_end_hex = "#0000ff";
  const cv::Mat full = render_frame(rig.ctx, 0.0, 1.0, nullptr);
  EXPECT_EQ(px(full, 0, 0), cv::Vec3b(255, 0, 0)) << "red first: RGB order";
  const cv::Mat half = render_frame(rig.ctx, 0.0, 0.5, nullptr);
  ASSERT_EQ(half.cols, 32);
  for (int x = 0; x < half.cols; ++x) {
    // Every reduced pixel is one of the full frame's pixels, never an average.
    bool found = false;
    // Colours are compared exactly and only with the top row of the full frame, so a blend that
    // equals no column's colour there fails.
    for (int fx = 0; fx < full.cols && !found; ++fx) found = px(full, fx, 0) == px(half, x, 0);
    EXPECT_TRUE(found) << x;
  }
}

namespace {

// A red box, a green caption over it and blue waveform bars, active from 0 to 2 s.
void add_layers(RenderRig& rig) {
  // The position ratios give the box's centre: on a 400 wide picture the left edge is 0.5 * 400 -
  // 0.5 * 200 = 100.
  rig.add_clip("Shape 1", {{"type", "shape"}, {"start_time", 0.0}, {"end_time", 2.0}, {"x_ratio", 0.5},
                           {"y_ratio", 0.5}, {"width_ratio", 0.5}, {"height_ratio", 0.5}, {"fill_color", "#ff0000"}});
  rig.add_clip("Text 1", {{"type", "text"}, {"start_time", 0.0}, {"end_time", 2.0}, {"text", "I"}, {"font", "DejaVu Sans"},
                          {"size", 120}, {"color", "#00ff00"}, {"x_ratio", 0.48}, {"y_ratio", 0.3}});
  rig.ctx.options.show_waveform = true;
  rig.ctx.options.waveform_color_hex = "#0000ff";
  rig.add_clip("Audio 1", {{"type", "audio"}, {"start_time", 0.0}, {"end_time", 2.0}, {"file_path", "a.wav"}});
}

}  // namespace

TEST(FramePipeline, LayersAreDrawnAtThePictureScaleInOrder) {
  RenderRig rig(400, 200);
  add_layers(rig);
  for (double scale : {1.0, 0.5}) {
    FrameExtras extras;
    // The canvas is 20 pixels wider than the picture, which leaves a margin of 10 on each side.
    extras.canvas_w = static_cast<int>(400 * scale) + 20;
    extras.canvas_h = static_cast<int>(200 * scale);
    const cv::Mat out = render_frame(rig.ctx, 1.0, scale, nullptr, &extras);
    cv::Mat red;
    cv::inRange(out, cv::Scalar(250, 0, 0), cv::Scalar(255, 5, 5), red);
    // The bounds span the outermost red pixels, so the caption covering part of the inside does
    // not shrink them.
    const auto box = mask_bounds(red);
    ASSERT_TRUE(box) << scale;
    EXPECT_NEAR(box->x, 100 * scale, 1) << scale;
    EXPECT_NEAR(box->width, 200 * scale, 2) << scale;
    cv::Mat green;
    cv::inRange(out, cv::Scalar(0, 250, 0), cv::Scalar(5, 255, 5), green);
    EXPECT_GT(cv::countNonZero(green), 0) << "caption over the shape, scale " << scale;
    ASSERT_TRUE(extras.last_waveform_rect_ui) << scale;
    EXPECT_DOUBLE_EQ((*extras.last_waveform_rect_ui)[2] - (*extras.last_waveform_rect_ui)[0], 720 * scale);
    // The bars are centred on the picture and wider than it: at scale 1 the left edge is 10 + 200
    // - 360 = -150, so the recorded rectangle is not clipped to the canvas.
    EXPECT_DOUBLE_EQ((*extras.last_waveform_rect_ui)[0], 10 + 200 * scale - 360 * scale) << "canvas offset 10";
  }
  rig.ctx.options.show_waveform = false;
  // A new object starts without a rectangle, so none can be left over from the loop above.
  FrameExtras extras;
  extras.canvas_w = extras.canvas_h = 500;
  render_frame(rig.ctx, 1.0, 1.0, nullptr, &extras);
  EXPECT_FALSE(extras.last_waveform_rect_ui) << "overlay off: nothing recorded";
}

TEST(FramePipeline, ExportFrameIsTheFullSizeFrameInBgr) {
  RenderRig rig(400, 200);
  // Noise makes a shifted pixel or swapped channel show up in the exact comparison below.
  cv::Mat page(300, 500, CV_8UC3);
  cv::randu(page, 0, 256);
  rig.add_clip("Video 1", {{"type", "video"}, {"image_index", rig.add_picture(page)}, {"start_time", 0.0},
                           {"end_time", 2.0}, {"rect", Json::array({20.5, 10.25, 300, 150})}});
  add_layers(rig);
  // Half-transparent fill and an outline: both the blending and the opaque branch.
  rig.add_clip("Shape 2", {{"type", "shape"}, {"start_time", 0.0}, {"end_time", 2.0}, {"x_ratio", 0.2},
                           {"y_ratio", 0.2}, {"width_ratio", 0.3}, {"height_ratio", 0.3}, {"fill_color", "#3060c0"},
                           {"fill_alpha", 50}, {"outline", true}, {"outline_color", "#ffff00"}});
  // Both renderers get this same background, so a mismatch points to the layers or the colour
  // conversion.
  const cv::Mat background = generate_background(rig.ctx);
  cv::Mat want;
  cv::cvtColor(render_frame(rig.ctx, 1.0, 1.0, &background), want, cv::COLOR_RGB2BGR);
  const cv::Mat got = render_export_frame(rig.ctx, 1.0, background);
  EXPECT_EQ(kr::test::max_diff(got, want), 0);
}

TEST(FramePipeline, NothingActiveGivesTheComposedFrame) {
  RenderRig rig(64, 48);
  rig.doc.settings.bg_color_start_hex = "#102030";
  // Starts at 5 s, while the frame is rendered at 1 s, so it must leave no trace.
  rig.add_clip("Text 2", {{"type", "text"}, {"start_time", 5.0}, {"end_time", 6.0}, {"text", "later"}, {"font", "Arial"},
                          {"color", "#ffffff"}, {"x_ratio", 0.1}, {"y_ratio", 0.1}});
  FrameExtras extras;
  extras.keep_composed = true;
  const cv::Mat out = render_frame(rig.ctx, 1.0, 1.0, nullptr, &extras);
  EXPECT_EQ(cv::countNonZero(changed_mask(out, plain_rgb(64, 48, cv::Scalar(0x10, 0x20, 0x30)))), 0);
  ASSERT_FALSE(extras.composed_bgr.empty());
  EXPECT_EQ(px(extras.composed_bgr, 0, 0), cv::Vec3b(0x30, 0x20, 0x10)) << "composed frame kept in BGR";
}
