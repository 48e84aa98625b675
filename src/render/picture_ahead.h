#pragma once
// Decoding ahead: while an export or playback runs, the pictures of the clips about to
// be shown are decoded into the PictureCache on a thread of their own, so the frame loop
// finds them ready instead of stalling on a decode. Decoding goes through the cache, so a
// picture the frame loop asks for while it is being decoded here is still decoded once.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/track_table.h"

namespace kr {

class PictureCache;

// Media paths of the still-picture clips of the video tracks that are on show at any
// instant from t to t + ahead_sec (a clip counts `margin_sec` early and late, for its
// crossfades), in the order they start; each path once, unknown media skipped.
std::vector<std::string> pictures_ahead(const TrackTable& tracks, const std::vector<std::string>& media_paths,
                                        double t, double ahead_sec, double margin_sec);

class PictureAhead {
 public:
  static constexpr double DEFAULT_AHEAD_SEC = 3.0;

  // Decodes at most `byte_limit` bytes of pictures ahead of the frame loop (a part of
  // the cache's budget, so pictures decoded ahead are not let go before they are shown),
  // on `threads` threads: when pages change faster than one thread decodes them, the
  // next ones decode side by side.
  // `ready`, when set, is called on the decoding thread after each wanted picture has
  // been decoded or found unreadable (with its path).
  using Ready = std::function<void(const std::string& path)>;
  PictureAhead(PictureCache& cache, std::size_t byte_limit, int threads = 1, Ready ready = {});
  ~PictureAhead();
  PictureAhead(const PictureAhead&) = delete;
  PictureAhead& operator=(const PictureAhead&) = delete;

  // The pictures to have ready, most urgent first; replaces what was asked before. Cheap
  // when the list has not changed. The thread starts on first use.
  void want(std::vector<std::string> paths);
  // Nothing more to decode (playback paused); a decode under way finishes.
  void forget() { want({}); }
  // Waits until every wanted picture is decoded or left out for the limit (tests).
  void wait_idle();

 private:
  void run();
  bool nothing_to_do_locked() const;

  PictureCache& cache_;
  const std::size_t byte_limit_;
  const int threads_;
  const Ready ready_;
  std::mutex mutex_;
  // Two wake-ups: workers wait for work, wait_idle for the workers to run out of it. One
  // shared by both would have idle workers wake each other without end.
  std::condition_variable work_cv_;
  std::condition_variable idle_cv_;
  std::vector<std::string> wanted_;
  std::uint64_t generation_ = 0;  // bumped by each new list
  std::size_t next_ = 0;          // index in wanted_ of the next picture to take up
  std::size_t bytes_ = 0;         // bytes of the pictures of wanted_ decoded so far
  int busy_ = 0;                  // pictures being decoded now
  bool stop_ = false;
  std::vector<std::thread> workers_;  // started on first use
};

}  // namespace kr
