#pragma once
// What one playback achieved: of the frames that fell due while it ran, how many were
// shown, how many of those late (more than one frame's time after they were due) and
// how many never. Times are playhead seconds on the playback clock.
#include <string>

namespace kr {

struct PlaybackCounts {
  int fps = 30;
  long long due = 0;
  long long shown = 0;
  long long late = 0;
  long long skipped = 0;
};

class PlaybackTally {
 public:
  // Playback started at playhead `start`; frame f is due at f / fps.
  PlaybackTally(int fps, double start);
  // Frame `index` went on screen when the clock read `at`. Frames before the start, a
  // frame shown twice and frames older than one already shown are not counted again.
  void shown(long long index, double at);
  // The counts once playback stopped at playhead `stop`: the frames due are those from
  // the one on screen at the start up to the last one due before `stop`.
  PlaybackCounts finish(double stop) const;

 private:
  int fps_;
  long long first_;
  long long last_shown_;
  long long shown_ = 0;
  long long late_ = 0;
};

// Index of the frame on screen at playhead t: the last one due at or before it.
long long frame_due_at(double t, int fps);

// "再生: 目標 30.0 fps, 表示 298/300, 遅延 2, スキップ 0"
std::string playback_counts_line(const PlaybackCounts& counts);

}  // namespace kr
