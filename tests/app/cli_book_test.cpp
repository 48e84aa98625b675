// kinoroll --frame shows a page of a comic book as it shows the same page as a loose
// picture file: exactly for an archive, within rasterising tolerance for a PDF.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "support/book_fixtures.h"
#include "support/kinoroll_program.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "util/process.h"

using namespace kr;
using namespace kr::test;

namespace {

// The frame at 1 s of a 320 x 180 project whose one clip shows `media` whole.
cv::Mat frame_showing(const TempDir& dir, const std::string& media) {
  const std::string project = dir.write("p.json", R"({"config": {"resolution": [320, 180], "media_paths": [")" + media +
                                                      R"("]}, "tracks": {"Video 1": [{"type": "video", "start_time": 0,
                                                      "end_time": 2, "image_index": 0}]}})");
  const std::string out = dir.file("frame.png");
  std::filesystem::remove(out);
  const ProcessResult r = run_process({kinoroll_bin(), "--frame", project, "--time", "1", "--output", out});
  EXPECT_EQ(r.exit_code, 0) << media << ": " << r.err;
  EXPECT_EQ(r.err, "") << media;
  return cv::imread(out);
}

}  // namespace

TEST(CliBook, APageOfABookRendersAsTheSamePageLooseDoes) {
  ensure_qapp();
  TempDir dir("book");
  const cv::Mat page = page_picture(640, 360, 5);
  const std::string loose = dir.file("page.png");
  cv::imwrite(loose, page);
  const std::string cbz = dir.file("vol1.cbz");
  write_archive(cbz, {{"p1.png", encoded(page_picture(640, 360, 1))}, {"p2.png", encoded(page)}});
  const std::string pdf = dir.file("vol1.pdf");
  write_pdf(pdf, {page_picture(640, 360, 1), page});

  const cv::Mat expected = frame_showing(dir, loose);
  ASSERT_FALSE(expected.empty());
  // The first page is far from the second: the tolerance tells pages apart.
  struct Case {
    std::string media;
    double least, most;  // mean difference per channel
  } cases[] = {{cbz + "#2", 0.0, 0.0}, {pdf + "#2", 0.0, 4.0}, {pdf + "#1", 20.0, 255.0}};
  for (const Case& c : cases) {
    const cv::Mat frame = frame_showing(dir, c.media);
    ASSERT_EQ(frame.size(), expected.size()) << c.media;
    cv::Mat diff;
    cv::absdiff(frame, expected, diff);
    const cv::Scalar mean = cv::mean(diff);
    const double worst = std::max({mean[0], mean[1], mean[2]});
    EXPECT_GE(worst, c.least) << c.media;
    EXPECT_LE(worst, c.most) << c.media;
  }
}
