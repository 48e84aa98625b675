#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "app/kinoroll_gui.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

// The editor's picture operations render the live document: an edit shows in the very
// next frame without any refresh step.
TEST(RenderBridge, EditorOperationsRenderTheLiveDocument) {
  kr::test::ensure_qapp();
  kr::test::TempDir dir;
  const std::string red = dir.file("red.png");
  cv::imwrite(red, cv::Mat(40, 80, CV_8UC3, cv::Scalar(0, 0, 255)));

  KinorollGUI gui(nullptr, false);
  gui.source.media_paths = {red};
  gui.panel.out_w_var.set(64);
  gui.panel.out_h_var.set(36);
  auto clip = kr::make_clip({{"id", kr::new_uuid4()}, {"type", "video"}, {"start_time", 0.0},
                             {"end_time", 2.0}, {"image_index", 0}, {"rect", {0, 0, 80, 40}}});
  gui.tracks["Video 1"].push_back(clip);

  const cv::Mat bg = gui._generate_background(64, 36);
  ASSERT_EQ(bg.size(), cv::Size(64, 36));
  cv::Mat frame = gui.get_frame_at_time(1.0, 64, 36, bg);
  ASSERT_EQ(frame.size(), cv::Size(64, 36));
  EXPECT_EQ(frame.at<cv::Vec3b>(18, 32), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(bg.at<cv::Vec3b>(18, 32), cv::Vec3b(0, 0, 0));  // the background is untouched

  (*clip)["end_time"] = 0.5;  // the clip no longer covers t = 1.0
  frame = gui.get_frame_at_time(1.0, 64, 36, bg);
  EXPECT_EQ(frame.at<cv::Vec3b>(18, 32), cv::Vec3b(0, 0, 0));

  EXPECT_EQ(KinorollGUI::hex_to_rgba("#ff8000"), (std::array<int, 4>{255, 128, 0, 255}));
  cv::Mat pic = gui._render_clip_frame(*clip, 0.25);
  EXPECT_EQ(pic.size(), cv::Size(80, 40));
}
