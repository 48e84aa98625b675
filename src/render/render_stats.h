#pragma once
// Optional per-stage timing of frame composition, for benchmarks. Hooks cost one
// pointer test when no stats are attached to the RenderContext.
#include <array>
#include <chrono>

namespace kr {

enum class RenderStage {
  Background,  // copy of the background, blurred backdrop
  Source,      // picture lookup or movie decode
  Crop,        // camera region warp and mirror
  Effect,      // colour effects, flash, focus lines
  Resize,      // fit and scale into the frame
  Key,         // colour keying mask
  Blend,       // laying the picture into the frame
  Count
};

const char* render_stage_name(RenderStage stage);

struct RenderStats {
  std::array<double, static_cast<size_t>(RenderStage::Count)> seconds{};
  long frames = 0;
  void reset() { *this = RenderStats{}; }
  double total() const {
    double s = 0;
    for (double v : seconds) s += v;
    return s;
  }
};

// Adds the time from construction to destruction (or to stop()) to one stage.
class StageTimer {
 public:
  StageTimer(RenderStats* stats, RenderStage stage) : stats_(stats), stage_(stage) {
    if (stats_) start_ = std::chrono::steady_clock::now();
  }
  ~StageTimer() { stop(); }
  void stop() {
    if (!stats_) return;
    auto d = std::chrono::steady_clock::now() - start_;
    stats_->seconds[static_cast<size_t>(stage_)] += std::chrono::duration<double>(d).count();
    stats_ = nullptr;
  }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  RenderStats* stats_;
  RenderStage stage_;
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace kr
