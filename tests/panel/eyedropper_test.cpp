// The eyedropper's mapping from a click on the preview to a picture pixel, and the
// averaged block colour.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "panel/eyedropper.h"

TEST(PickPixel, ClickToOutputPixelWithTheCentringOffset) {
  // 1920 x 1080 shown at 0.5 in a 1001 x 600 canvas: picture 960 x 540 at (20, 30), the
  // half pixel of the odd width rounded down.
  struct Case {
    double x, y;
    int px, py;
  } cases[] = {
      {20, 30, 0, 0},        {19.6, 29.6, 0, 0},     // up to one output pixel outside reads as 0
      {19, 29, -2, -2},      {979.9, 569.9, 1919, 1079},
      {980, 570, 1920, 1080}, {500.5, 300.25, 961, 540},
  };
  for (const Case& c : cases) {
    const auto p = kr::pick_pixel(c.x, c.y, 1001, 600, 1920, 1080, 0.5);
    ASSERT_TRUE(p) << c.x;
    EXPECT_EQ(p->px, c.px) << c.x;
    EXPECT_EQ(p->py, c.py) << c.y;
  }
  EXPECT_FALSE(kr::pick_pixel(10, 10, 100, 100, 1920, 1080, 0.0));
  EXPECT_FALSE(kr::pick_pixel(1e300, 10, 100, 100, 1920, 1080, 1e-300));
}

TEST(BlockColour, AveragesTheBlockInsideThePictureAndTruncates) {
  cv::Mat pic(4, 5, CV_8UC3, cv::Scalar(0, 0, 0));
  // Blue, green, red of the top-left 2 x 2: red 1, 2, 2, 2 -> mean 1.75 -> 1.
  pic.at<cv::Vec3b>(0, 0) = {10, 200, 1};
  pic.at<cv::Vec3b>(0, 1) = {10, 200, 2};
  pic.at<cv::Vec3b>(1, 0) = {10, 200, 2};
  pic.at<cv::Vec3b>(1, 1) = {11, 201, 2};
  pic.at<cv::Vec3b>(0, 2) = {255, 255, 255};  // outside the corner's block
  EXPECT_EQ(kr::block_colour_hex(pic, 0, 0), "#01c80a");

  cv::Mat grey(3, 3, CV_8UC3, cv::Scalar(30, 60, 90));
  grey.at<cv::Vec3b>(1, 1) = {39, 69, 99};  // centre of a full 3 x 3 block: +1 after averaging
  EXPECT_EQ(kr::block_colour_hex(grey, 1, 1), "#5b3d1f");
  EXPECT_EQ(kr::block_colour_hex(grey, 2, 2), "#5c3e20");  // corner: 2 x 2 holding the centre, +2.25

  EXPECT_FALSE(kr::block_colour_hex(pic, -1, 0));
  EXPECT_FALSE(kr::block_colour_hex(pic, 5, 0));
  EXPECT_FALSE(kr::block_colour_hex(pic, 0, 4));
  EXPECT_FALSE(kr::block_colour_hex(cv::Mat(), 0, 0));
  EXPECT_FALSE(kr::block_colour_hex(cv::Mat(3, 3, CV_8UC4, cv::Scalar::all(0)), 1, 1));
}
