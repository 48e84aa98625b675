/*
 * One worker thread builds the producer, renders frames in index order and pushes them into a
 * bounded queue that the consumer empties. A single mutex guards the queue and the stop and done
 * flags, and one condition variable signals every change to them. A failure travels through the
 * same queue as a last item carrying an error text, so the consumer meets it after the good
 * frames.
 */
#include "render/frames_ahead.h"

#include <chrono>
#include <stdexcept>

#include <unistd.h>

#include "util/process.h"

namespace kr {

FramesAhead::FramesAhead(Plan plan, MakeProducer make) : plan_(plan), make_(std::move(make)) {
  // With a depth of 0, push would wait for room that never comes.
  plan_.depth = std::max(1, plan_.depth);
  thread_ = std::thread([this] { render_all(); });
}

FramesAhead::~FramesAhead() { stop(); }

std::optional<FramesAhead::Item> FramesAhead::pop(const std::atomic<bool>& cancel) {
  std::unique_lock lock(mutex_);
  while (items_.empty()) {
    // Checked only while the queue is empty, so frames left after the renderer ends are still
    // handed over.
    if (cancel || done_) return std::nullopt;
    // Setting `cancel` notifies nobody, so the wait wakes every 20 ms to look at it.
    cv_.wait_for(lock, std::chrono::milliseconds(20));
  }
  Item item = std::move(items_.front());
  items_.pop_front();
  cv_.notify_all();
  return item;
}

std::optional<FramesAhead::Item> FramesAhead::pop_up_to(long long index) {
  std::lock_guard lock(mutex_);
  std::optional<Item> newest;
  // With 5, 6, 7, 8 queued and index 7, this drops 5 and 6, returns 7 and keeps 8. An error at the
  // front is taken whatever its index.
  while (!items_.empty() && (items_.front().index <= index || !items_.front().error.empty())) {
    newest = std::move(items_.front());
    items_.pop_front();
    if (!newest->error.empty()) break;
  }
  if (newest) cv_.notify_all();
  return newest;
}

bool FramesAhead::wait_ready(double seconds) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !items_.empty() || done_; }) &&
         !items_.empty();
}

void FramesAhead::stop() {
  {
    // Set under the lock, so a push about to wait cannot miss the wake-up.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  // The joinable check lets the destructor call this again after an explicit stop.
  if (thread_.joinable()) thread_.join();
}

void FramesAhead::push(Item item) {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return stop_ || static_cast<int>(items_.size()) < plan_.depth; });
  // The item is dropped, which lets the thread finish even with a full queue.
  if (stop_) return;
  items_.push_back(std::move(item));
  cv_.notify_all();
}

bool FramesAhead::stopping() {
  std::lock_guard lock(mutex_);
  return stop_;
}

namespace {

// How far below its taker a yielding renderer runs: about a tenth of a processor when
// both want the same one.
constexpr int YIELDING_NICENESS = 10;

}  // namespace

void FramesAhead::render_all() {
  long long f = plan_.first;
  try {
    std::unique_ptr<FrameProducer> producer = make_();
    if (!producer) throw std::runtime_error("no frame renderer");
    producer->prepare();
    for (; f < plan_.end && !stopping(); ++f) {
      // From the index, never accumulated: no drift over long runs.
      const double t = static_cast<double>(f) / plan_.fps;
      cv::Mat frame = producer->frame_at(t);
      if (frame.size() != plan_.size || frame.type() != plan_.type)
        throw std::runtime_error("frame " + std::to_string(f) + " has the wrong size or type");
      if (!frame.isContinuous()) frame = frame.clone();
      push({f, std::move(frame), {}});
      // The first frames are awaited: they are made at full speed, the rest in the
      // taker's pauses.
      if (plan_.yield_to_taker && f - plan_.first + 1 == plan_.depth) lower_priority(gettid(), YIELDING_NICENESS);
    }
  } catch (const std::exception& e) {
    // If set-up failed, `f` is still the first index.
    push({f, {}, e.what()});
  } catch (...) {
    push({f, {}, "unknown error"});
  }
  std::lock_guard lock(mutex_);
  done_ = true;
  cv_.notify_all();
}

}  // namespace kr
