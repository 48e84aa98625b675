// Which movie frame a clip shows at an instant, and how much decoding it takes.
#include <gtest/gtest.h>

#include <memory>

#include "render/movie_source.h"
#include "support/render_fixtures.h"
#include "support/temp_dir.h"

using namespace kr;
using kr::test::counter_index;

namespace {

class MovieSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new kr::test::TempDir();
    path_ = kr::test::make_counter_movie(dir_->file("counter.mp4"), 60, 30);  // 2 s
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static Json movie(const std::string& id, double st, double et, double offset = 0.0, bool reverse = false,
                    const char* speed = "x1.0", double duration = 2.0) {
    return Json{{"id", id},           {"type", "movie"},        {"file_path", path_},
                {"start_time", st},   {"end_time", et},         {"media_offset", offset},
                {"media_duration", duration}, {"speed", speed}, {"reverse", reverse}};
  }
  static int index_at(MovieSource& src, const Json& clip, double t) { return counter_index(src.frame_at(clip, t)); }

  static inline kr::test::TempDir* dir_ = nullptr;
  static inline std::string path_;
};

}  // namespace

TEST_F(MovieSourceTest, FixtureFramesDecodeToTheirIndex) {
  cv::VideoCapture cap(path_);
  ASSERT_TRUE(cap.isOpened());
  cv::Mat f;
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(cap.read(f)) << i;
    ASSERT_EQ(counter_index(f), i);
  }
}

TEST_F(MovieSourceTest, FrameOfAnInstant) {
  struct Case {
    const char* what;
    Json clip;
    double t;
    int want;
  };
  const Case cases[] = {
      {"first instant: index of the offset", movie("a", 3, 4, 0.5), 3.0, 15},
      {"forward one second in", movie("a", 0, 2, 0.0), 1.0, 30},
      {"reverse first instant: end of the section", movie("a", 1, 2, 0.2, true), 1.0, 36},
      {"reverse counts down", movie("a", 1, 2, 0.2, true), 1.1, 33},
      {"x2.0 runs twice as fast", movie("a", 0, 1, 0.0, false, "x2.0"), 0.5, 30},
      {"x0.5 runs half as fast", movie("a", 0, 4, 0.0, false, "x0.5"), 1.0, 15},
      {"before the clip: from movie time 0", movie("a", 1, 2, 0.1), 0.75, 0},
      {"clamped to the media duration", movie("a", 0, 2, 0.0, false, "x1.0", 1.0), 1.5, 30},
      {"unreadable speed counts as 1.0", movie("a", 0, 2, 0.0, false, "xfast"), 0.5, 15},
  };
  for (const Case& c : cases) {
    MovieSource src;
    EXPECT_EQ(index_at(src, c.clip, c.t), c.want) << c.what;
  }
}

TEST_F(MovieSourceTest, ForwardAtOwnRateReadsOneFramePerOutputFrameWithoutSeeking) {
  struct Case {
    const char* speed;
    int step, frames;
    long reads, seeks;
  } cases[] = {{"x1.0", 1, 60, 60, 0}, {"x2.0", 2, 30, 59, 0}};
  for (auto c : cases) {
    MovieSource src;
    Json clip = movie("a", 0, 2, 0.0, false, c.speed);
    for (int f = 0; f < c.frames; ++f) ASSERT_EQ(index_at(src, clip, f / 30.0), f * c.step) << c.speed << " frame " << f;
    EXPECT_EQ(src.counters().reads, c.reads) << c.speed;
    EXPECT_EQ(src.counters().seeks, c.seeks) << c.speed;
    EXPECT_EQ(src.counters().opens, 1) << c.speed;
  }
  // A section that starts later seeks once, for its first frame only.
  MovieSource src;
  Json late = movie("a", 5, 6, 1.0);
  for (int f = 0; f < 25; ++f) ASSERT_EQ(index_at(src, late, 5 + f / 30.0), 30 + f);
  EXPECT_EQ(src.counters().seeks, 1);
  EXPECT_EQ(src.counters().reads, 25);
}

TEST_F(MovieSourceTest, SameInstantReusesAndJumpsReopen) {
  MovieSource src;
  Json clip = movie("a", 0, 2);
  for (int f = 0; f <= 10; ++f) index_at(src, clip, f / 30.0);
  const auto before = src.counters();
  cv::Mat shown = src.frame_at(clip, 10 / 30.0);
  EXPECT_EQ(counter_index(shown), 10);
  EXPECT_EQ(src.counters().reads, before.reads);  // a paused redraw decodes nothing
  shown.setTo(cv::Scalar(0, 0, 0));               // the caller's copy, not the held frame
  EXPECT_EQ(index_at(src, clip, 10 / 30.0), 10);

  EXPECT_EQ(index_at(src, clip, 9 / 30.0), 9);  // back by one frame
  EXPECT_EQ(src.counters().opens, before.opens + 1);
  EXPECT_EQ(src.counters().seeks, before.seeks + 1);

  EXPECT_EQ(index_at(src, clip, 15 / 30.0), 15);  // 5 ahead: read on
  EXPECT_EQ(src.counters().seeks, before.seeks + 1);
  EXPECT_EQ(index_at(src, clip, 22 / 30.0), 22);  // 6 ahead: reopen and seek
  EXPECT_EQ(src.counters().seeks, before.seeks + 2);
}

TEST_F(MovieSourceTest, ReversePlayDecodesChunksOfSixteen) {
  MovieSource src;
  Json clip = movie("r", 0, 1, 0.0, true);
  for (int f = 0; f < 30; ++f) ASSERT_EQ(index_at(src, clip, f / 30.0), 30 - f) << f;
  EXPECT_EQ(src.counters().seeks, 2);  // chunks 15..30 and 0..14
  EXPECT_EQ(src.counters().reads, 16 + 15);
}

TEST_F(MovieSourceTest, RunningPastTheEndFreezesOnTheLastGoodFrame) {
  MovieSource src;
  // The clip claims a longer movie than the file holds (frames 0..59).
  Json clip = movie("a", 0, 3, 0.0, false, "x1.0", 3.0);
  EXPECT_EQ(index_at(src, clip, 57 / 30.0), 57);
  EXPECT_EQ(index_at(src, clip, 2.5), 57);  // frame 75 does not exist
  EXPECT_EQ(index_at(src, clip, 2.6), 57);
  // Back inside the file, just after the frozen frame: decoded correctly.
  EXPECT_EQ(index_at(src, clip, 59 / 30.0), 59);

  // At the reported duration the frame index lies one past the last frame.
  MovieSource fwd;
  Json whole = movie("w", 0, 3, 0.0, false, "x1.0", 2.0);
  for (int f = 50; f < 60; ++f) index_at(fwd, whole, f / 30.0);
  EXPECT_EQ(index_at(fwd, whole, 2.5), 59);

  // Reverse from the very end still shows a frame at its first instant.
  MovieSource rev;
  Json back = movie("r", 0, 2, 0.0, true, "x1.0", 2.0);
  EXPECT_EQ(index_at(rev, back, 0.0), 59);
  EXPECT_EQ(index_at(rev, back, 2 / 30.0), 58);
}

TEST_F(MovieSourceTest, TwoClipsOfOneFileDecodeIndependently) {
  MovieSource src;
  Json a = movie("a", 0, 1, 0.0), b = movie("b", 0, 1, 1.0);
  for (int f = 0; f < 20; ++f) {
    ASSERT_EQ(index_at(src, a, f / 30.0), f);
    ASSERT_EQ(index_at(src, b, f / 30.0), 30 + f);
  }
  EXPECT_EQ(src.counters().seeks, 1);  // only b's first frame
  EXPECT_EQ(src.held_index("a"), 19);
  EXPECT_EQ(src.held_index("b"), 49);
}

TEST_F(MovieSourceTest, OnlyAFewDecodersStayOpen) {
  MovieSource src(2);
  const Json clips[] = {movie("a", 0, 1, 0.0), movie("b", 0, 1, 0.5), movie("c", 0, 1, 1.0)};
  // Three clips shown in turn on two decoders: each turn closes the least recently used,
  // and the reopened clip still shows its own frame.
  for (int f = 0; f < 10; ++f)
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(index_at(src, clips[k], f / 30.0), 15 * k + f) << "clip " << k << " frame " << f;
      ASSERT_LE(src.open_count(), 2u);
    }

  // The one used last stays open while another comes and goes.
  index_at(src, clips[0], 0.0);
  index_at(src, clips[1], 0.0);
  index_at(src, clips[0], 1 / 30.0);
  index_at(src, clips[2], 0.0);
  EXPECT_EQ(src.held_index("a"), 1);
  EXPECT_EQ(src.held_index("b"), -1);
}

TEST_F(MovieSourceTest, MissingOrBrokenMovieGivesNothing) {
  MovieSource src;
  Json missing = movie("m", 0, 1);
  missing["file_path"] = dir_->file("nowhere.mp4");
  EXPECT_TRUE(src.frame_at(missing, 0.5).empty());
  Json broken = movie("b", 0, 1);
  broken["file_path"] = kr::test::write_text_file(dir_->file("broken.mp4"), "not a movie at all");
  EXPECT_TRUE(src.frame_at(broken, 0.0).empty());
  broken["reverse"] = true;
  EXPECT_TRUE(src.frame_at(broken, 0.5).empty());
  Json no_path = movie("n", 0, 1);
  no_path.erase("file_path");
  EXPECT_TRUE(src.frame_at(no_path, 0.5).empty());
}
