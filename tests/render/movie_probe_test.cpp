/*
 * Asks a movie path for its first frame and its length in seconds, once with a generated counter
 * movie and then with paths that hold no decodable movie.
 */
#include <gtest/gtest.h>

#include "render/movie_source.h"
#include "support/render_fixtures.h"
#include "support/temp_dir.h"

namespace {

TEST(MovieProbe, FirstFrameAndLengthOrTheirFallbacks) {
  kr::test::TempDir dir("probe");
  const std::string movie = kr::test::make_counter_movie(dir.file("count.mkv"), 45, 30);
  const cv::Mat first = kr::movie_first_frame(movie);
  EXPECT_EQ(first.size(), cv::Size(64, 48));
  EXPECT_EQ(kr::test::counter_index(first), 0);
  // 45 frames at 30 per second last 45 / 30 = 1.5 s.
  EXPECT_NEAR(kr::movie_length_seconds(movie), 1.5, 1e-6);

  // Unreadable movies: a black full-HD stand-in and the five-second default.
  const std::string broken = kr::test::write_text_file(dir.file("broken.mp4"), "not a movie");
  for (const std::string& path : {broken, dir.file("missing.mp4")}) {
    const cv::Mat stand_in = kr::movie_first_frame(path);
    EXPECT_EQ(stand_in.size(), cv::Size(1920, 1080)) << path;
    EXPECT_EQ(stand_in.type(), CV_8UC3);
    // countNonZero accepts one channel only, so reshape(1) first lays the three channels out as
    // one.
    EXPECT_EQ(cv::countNonZero(stand_in.reshape(1)), 0);
    EXPECT_DOUBLE_EQ(kr::movie_length_seconds(path), 5.0);
  }
}

}  // namespace
