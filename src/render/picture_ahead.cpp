/*
 * Picks the still pictures soon to be on show and decodes them into the picture cache on worker
 * threads. want() takes over a list of paths, and the workers in run() go through it from the
 * front until it ends or the byte limit is reached. The list, the position in it and the counters
 * are shared under mutex_, which is dropped while a picture is decoded.
 */
#include "render/picture_ahead.h"

#include <algorithm>
#include <utility>

#include "model/vocabulary.h"
#include "render/picture_cache.h"

namespace kr {

std::vector<std::string> pictures_ahead(const TrackTable& tracks, const std::vector<std::string>& media_paths,
                                        double t, double ahead_sec, double margin_sec) {
  std::vector<std::pair<double, std::string>> starts;
  for (const char* name : vocab::VIDEO_TRACKS) {
    const auto* clips = tracks.find(name);
    if (!clips) continue;
    for (const ClipPtr& clip : *clips) {
      if (!clip || type_of(*clip) == vocab::KIND_MOVIE) continue;
      const double st = start_time(*clip), et = end_time(*clip);
      // With t = 10, ahead 3 and margin 1, a clip starting at 13.5 counts (12.5 <= 13), while one
      // ending at 9 does not (9 + 1 is not above 10).
      if (!(et + margin_sec > t && st - margin_sec <= t + ahead_sec)) continue;
      const int index = media_index_of(*clip, 0);
      if (index < 0 || index >= static_cast<int>(media_paths.size())) continue;
      starts.emplace_back(st, media_paths[index]);
    }
  }
  std::stable_sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> paths;
  for (auto& [st, path] : starts)
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
  return paths;
}

PictureAhead::PictureAhead(PictureCache& cache, std::size_t byte_limit, int threads, Ready ready)
    : cache_(cache), byte_limit_(byte_limit), threads_(std::max(1, threads)), ready_(std::move(ready)) {}

PictureAhead::~PictureAhead() {
  {
    // Set under the lock: a worker that has just tested stop_ and is about to wait would otherwise
    // miss the wake-up, and join would hang.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_cv_.notify_all();
  idle_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void PictureAhead::want(std::vector<std::string> paths) {
  {
    std::lock_guard lock(mutex_);
    if (paths == wanted_) return;
    // Walked again from the front: pictures decoded already are cheap cache hits, and
    // the bytes ahead are counted afresh for the new list.
    wanted_ = std::move(paths);
    next_ = 0;
    bytes_ = 0;
    ++generation_;
    if (workers_.empty() && byte_limit_ > 0)
      for (int i = 0; i < threads_; ++i) workers_.emplace_back([this] { run(); });
  }
  work_cv_.notify_all();
}

void PictureAhead::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [this] { return stop_ || workers_.empty() || (busy_ == 0 && nothing_to_do_locked()); });
}

bool PictureAhead::nothing_to_do_locked() const { return next_ >= wanted_.size() || bytes_ >= byte_limit_; }

void PictureAhead::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (nothing_to_do_locked()) {
      if (busy_ == 0) idle_cv_.notify_all();
      work_cv_.wait(lock, [this] { return stop_ || !nothing_to_do_locked(); });
      continue;
    }
    // The limit is tested before a picture is taken, so the last one may pass it: with 90 of 100
    // MB used, a 30 MB picture is still decoded.
    const std::string path = wanted_[next_++];
    const std::uint64_t asked = generation_;
    ++busy_;
    lock.unlock();
    const PicturePtr picture = cache_.get(path);  // a hit costs nothing
    const std::size_t bytes = picture ? picture->total() * picture->elemSize() : 0;
    if (ready_) ready_(path);
    lock.lock();
    --busy_;
    if (generation_ == asked) bytes_ += bytes;  // a new list counts afresh
  }
}

}  // namespace kr
