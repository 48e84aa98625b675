// The counts of one playback: frames due, shown, late and skipped, from a table of
// when each frame went on screen.
#include <gtest/gtest.h>

#include <vector>

#include "audio/playback_tally.h"

using namespace kr;

namespace {

struct Show {
  long long index;
  double at;  // playhead seconds when it went on screen
};

struct Case {
  const char* what;
  int fps;
  double start, stop;
  std::vector<Show> shows;
  long long due, shown, late, skipped;
};

// Every frame of [from, to) shown `delay` seconds after it was due.
std::vector<Show> every_frame(long long from, long long to, int fps, double delay) {
  std::vector<Show> shows;
  for (long long f = from; f < to; ++f) shows.push_back({f, static_cast<double>(f) / fps + delay});
  return shows;
}

}  // namespace

TEST(PlaybackTally, CountsFromATableOfTimings) {
  std::vector<Show> two_late = every_frame(0, 300, 30, 0.005);
  two_late[100].at += 0.04;  // more than a frame's time after it was due
  two_late[200].at += 0.034;
  std::vector<Show> gaps = every_frame(0, 30, 30, 0.0);
  gaps.erase(gaps.begin() + 10, gaps.begin() + 13);  // three frames never shown
  std::vector<Show> repeats = {{0, 0.0}, {1, 0.034}, {1, 0.05}, {0, 0.06}, {2, 0.067}};
  const Case cases[] = {
      {"all on time", 30, 0.0, 10.0, every_frame(0, 300, 30, 0.01), 300, 300, 0, 0},
      {"two late", 30, 0.0, 10.0, two_late, 300, 300, 2, 0},
      {"exactly one frame late is on time", 30, 0.0, 1.0, every_frame(0, 30, 30, 1.0 / 30), 30, 30, 0, 0},
      {"gaps are skipped", 30, 0.0, 1.0, gaps, 30, 27, 0, 3},
      {"a frame shown twice counts once", 30, 0.0, 0.1, repeats, 3, 3, 0, 0},
      {"started between frames", 30, 1.05, 2.0, every_frame(31, 60, 30, 0.0), 29, 29, 0, 0},
      {"frames before the start are not counted", 30, 1.0, 1.2, every_frame(25, 36, 30, 0.0), 6, 6, 0, 0},
      {"stopped before the next frame", 24, 0.0, 0.01, {{0, 0.0}}, 1, 1, 0, 0},
      {"nothing shown", 25, 2.0, 3.0, {}, 25, 0, 0, 25},
      {"stopped at once", 30, 5.0, 5.0, {{150, 5.0}}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PlaybackTally tally(c.fps, c.start);
    for (const Show& s : c.shows) tally.shown(s.index, s.at);
    const PlaybackCounts n = tally.finish(c.stop);
    EXPECT_EQ(n.due, c.due) << c.what;
    EXPECT_EQ(n.shown, c.shown) << c.what;
    EXPECT_EQ(n.late, c.late) << c.what;
    EXPECT_EQ(n.skipped, c.skipped) << c.what;
  }
}

TEST(PlaybackTally, LineForStandardError) {
  PlaybackCounts c;
  c.fps = 30;
  c.due = 300;
  c.shown = 298;
  c.late = 2;
  c.skipped = 0;
  EXPECT_EQ(playback_counts_line(c), "再生: 目標 30.0 fps, 表示 298/300, 遅延 2, スキップ 0");
}

TEST(PlaybackTally, FrameDueAtAClockReading) {
  EXPECT_EQ(frame_due_at(0.0, 30), 0);
  EXPECT_EQ(frame_due_at(1.0 / 30, 30), 1);          // a hair below in floating point still counts
  EXPECT_EQ(frame_due_at(0.0333, 30), 0);
  EXPECT_EQ(frame_due_at(10.0 - 1e-9, 30), 300);
  EXPECT_EQ(frame_due_at(2.5, 24), 60);
}
