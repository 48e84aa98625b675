// Decoding of still pictures and the one shared copy per picture.
#include <gtest/gtest.h>

#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "render/picture_cache.h"
#include "support/render_fixtures.h"
#include "support/temp_dir.h"

using namespace kr;

TEST(PictureFile, ChannelsFollowThePictureMode) {
  kr::test::TempDir dir;
  cv::imwrite(dir.file("rgba.png"), kr::test::solid(6, 4, {10, 20, 30, 40}, CV_8UC4));
  cv::imwrite(dir.file("rgb.png"), kr::test::solid(6, 4, {10, 20, 30}));
  cv::imwrite(dir.file("grey.png"), cv::Mat(4, 6, CV_8U, cv::Scalar(99)));
  cv::imwrite(dir.file("deep.png"), cv::Mat(4, 6, CV_16UC3, cv::Scalar(65535, 0, 32896)));
  cv::imwrite(dir.file("photo.jpg"), kr::test::solid(6, 4, {10, 20, 30}));
  auto r = run_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=gray:s=6x4", "-frames:v", "1", "-pix_fmt", "ya8", dir.file("grey_alpha.png")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  struct Case {
    const char* name;
    int type;
    cv::Scalar first;  // first pixel; negative: not checked
  } cases[] = {
      {"rgba.png", CV_8UC4, {10, 20, 30, 40}},
      {"rgb.png", CV_8UC3, {10, 20, 30, 0}},
      {"grey.png", CV_8UC3, {99, 99, 99, 0}},
      {"deep.png", CV_8UC3, {255, 0, 128, 0}},
      {"photo.jpg", CV_8UC3, {-1, -1, -1, -1}},
      {"grey_alpha.png", CV_8UC3, {-1, -1, -1, -1}},  // transparency of grey pictures dropped
  };
  for (const auto& c : cases) {
    cv::Mat m = read_picture_file(dir.file(c.name));
    ASSERT_FALSE(m.empty()) << c.name;
    EXPECT_EQ(m.type(), c.type) << c.name;
    EXPECT_EQ(m.size(), cv::Size(6, 4)) << c.name;
    for (int ch = 0; ch < m.channels(); ++ch) {
      if (c.first[ch] >= 0) { EXPECT_EQ(m.ptr<uchar>(0)[ch], c.first[ch]) << c.name << " channel " << ch; }
    }
  }
  EXPECT_TRUE(read_picture_file(kr::test::write_text_file(dir.file("junk.png"), "\x89PNG broken")).empty());
  EXPECT_TRUE(read_picture_file(dir.file("absent.png")).empty());
}

TEST(PictureCache, OneDecodedCopySharedByEveryone) {
  kr::test::TempDir dir;
  const std::string path = dir.file("page.png");
  cv::imwrite(path, kr::test::solid(300, 200, {1, 2, 3}));
  PictureCache cache;

  PicturePtr seen[2];
  std::thread other([&] { seen[1] = cache.get(path); });
  seen[0] = cache.get(path);
  other.join();
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(cache.get(path), seen[0]);
  EXPECT_EQ(cache.peek(path), seen[0]);
  EXPECT_EQ(cache.size(), 1u);

  // The canvas view wraps the same pixels, and keeps them alive after the cache forgets.
  QImage view = picture_as_qimage(seen[0]);
  EXPECT_EQ(view.constBits(), seen[0]->data);
  EXPECT_EQ(view.format(), QImage::Format_BGR888);
  const uchar* data = seen[0]->data;
  seen[0].reset(), seen[1].reset();
  cache.clear();
  EXPECT_EQ(cache.peek(path), nullptr);
  EXPECT_EQ(view.constBits(), data);
  EXPECT_EQ(view.pixelColor(0, 0), QColor(3, 2, 1));

  PicturePtr rgba = std::make_shared<const cv::Mat>(kr::test::solid(2, 2, {10, 20, 30, 128}, CV_8UC4));
  QImage argb = picture_as_qimage(rgba);
  EXPECT_EQ(argb.format(), QImage::Format_ARGB32);
  EXPECT_EQ(argb.pixelColor(1, 1), QColor(30, 20, 10, 128));
}
