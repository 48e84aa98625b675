// The queue of frames rendered ahead, as the export and playback use it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "render/frames_ahead.h"

namespace kr {
namespace {

// Small grey frames; remembers the niceness of the thread each was rendered on.
struct NicenessProbe : FrameProducer {
  explicit NicenessProbe(std::vector<int>* seen) : seen(seen) {}
  cv::Mat frame_at(double) override {
    seen->push_back(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
    return cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(128));
  }
  std::vector<int>* seen;
};

TEST(FramesAhead, AYieldingRendererRunsBelowItsTakerOnceItsFirstFramesAreMade) {
  const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  const int lower = std::min(own + 10, 19);
  for (const bool yield : {false, true}) {
    SCOPED_TRACE(yield);
    std::vector<int> seen;
    FramesAhead::Plan plan;
    plan.end = 4;
    plan.depth = 2;
    plan.size = cv::Size(4, 4);
    plan.yield_to_taker = yield;
    {
      FramesAhead queue(plan, [&seen] { return std::make_unique<NicenessProbe>(&seen); });
      std::atomic<bool> cancel{false};
      for (int f = 0; f < 4; ++f) ASSERT_TRUE(queue.pop(cancel));
    }
    EXPECT_EQ(seen, (std::vector<int>{own, own, yield ? lower : own, yield ? lower : own}));
    // The taker and the rest of the program keep theirs.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), own);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), own);
  }
}

}  // namespace
}  // namespace kr
