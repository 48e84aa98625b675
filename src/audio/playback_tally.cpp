#include "audio/playback_tally.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kr {

namespace {

// Clock readings land a hair either side of a frame's time; this much is "on" it.
constexpr double FRAME_EPSILON = 1e-6;

}  // namespace

long long frame_due_at(double t, int fps) {
  return static_cast<long long>(std::floor(t * fps + FRAME_EPSILON));
}

PlaybackTally::PlaybackTally(int fps, double start)
    : fps_(std::max(1, fps)), first_(frame_due_at(std::max(0.0, start), fps_)), last_shown_(first_ - 1) {}

void PlaybackTally::shown(long long index, double at) {
  if (index < first_ || index <= last_shown_) return;
  last_shown_ = index;
  ++shown_;
  const double lateness = at - static_cast<double>(index) / fps_;
  if (lateness > 1.0 / fps_ + FRAME_EPSILON) ++late_;
}

PlaybackCounts PlaybackTally::finish(double stop) const {
  PlaybackCounts c;
  c.fps = fps_;
  // Due before `stop`: a frame due exactly at the stop was never meant to be seen.
  const long long end = static_cast<long long>(std::ceil(stop * fps_ - FRAME_EPSILON));
  c.due = std::max(0LL, end - first_);
  c.shown = std::min(shown_, c.due);
  c.late = std::min(late_, c.shown);
  c.skipped = c.due - c.shown;
  return c;
}

std::string playback_counts_line(const PlaybackCounts& c) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "再生: 目標 %.1f fps, 表示 %lld/%lld, 遅延 %lld, スキップ %lld",
                static_cast<double>(c.fps), c.shown, c.due, c.late, c.skipped);
  return buf;
}

}  // namespace kr
