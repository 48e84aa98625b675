#pragma once
// Frames rendered on a thread of their own and handed over in order through a small
// queue, so a slow frame overlaps the consumer's work instead of adding to it. The
// export feeds its encoder from it; playback shows from it.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

namespace kr {

// Makes the frames of one run. Used by one thread only (the queue's), so it may keep
// decoders and caches of its own.
class FrameProducer {
 public:
  virtual ~FrameProducer() = default;
  // Once, before the first frame (the background is made here).
  virtual void prepare() {}
  virtual cv::Mat frame_at(double t) = 0;
};

class FramesAhead {
 public:
  struct Plan {
    long long first = 0;  // index of the first frame; frame f shows t = f / fps
    long long end = 0;    // one past the last
    int fps = 30;
    int depth = 4;        // frames held ready at most
    cv::Size size;        // every frame must have this size and type
    int type = CV_8UC3;
    // Once `depth` frames are made, render at a lower priority than the thread taking
    // them, for a taker that needs the processor more (the export's encoder): rendering
    // then runs in the encoder's pauses, while the frames held ready last.
    bool yield_to_taker = false;
  };
  struct Item {
    long long index = 0;
    cv::Mat frame;      // continuous
    std::string error;  // non-empty: rendering failed here and nothing follows
  };
  // Called on the queue's thread, so the producer's set-up overlaps the caller too.
  using MakeProducer = std::function<std::unique_ptr<FrameProducer>()>;

  FramesAhead(Plan plan, MakeProducer make);
  ~FramesAhead();
  FramesAhead(const FramesAhead&) = delete;
  FramesAhead& operator=(const FramesAhead&) = delete;

  // Next frame, waiting for it; nothing when cancelled while waiting or when every frame
  // has been handed over.
  std::optional<Item> pop(const std::atomic<bool>& cancel);
  // The newest ready frame whose index is at most `index`; the older ones before it are
  // dropped. Nothing when none is ready yet. Never waits.
  std::optional<Item> pop_up_to(long long index);
  // Waits until a frame is ready or `seconds` have passed; true when one is.
  bool wait_ready(double seconds);
  const Plan& plan() const { return plan_; }
  // Stops the renderer after the frame it is making and joins it.
  void stop();

 private:
  void render_all();
  void push(Item item);
  bool stopping();

  Plan plan_;
  MakeProducer make_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  bool stop_ = false;
  bool done_ = false;  // the renderer has pushed its last item
  std::thread thread_;
};

}  // namespace kr
