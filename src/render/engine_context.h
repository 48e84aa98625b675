#pragma once
// Everything the engine keeps between pieces of work, in one object that its caller
// makes and passes down: the decoded pictures (with their byte budget), the fonts, the
// finished layer pictures, the generator of jittering effects, where messages go, and
// the process settings rendering wants (frame buffers kept mapped; OpenCV on one
// thread while an export encodes). The window makes one, the command line one, a test
// its own; none of it lives in a global.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "render/fonts.h"
#include "render/layer_paint.h"
#include "render/picture_cache.h"
#include "render/render_context.h"
#include "render/shared_random.h"
#include "util/diagnostics.h"

namespace kr {

class MovieSource;

struct EngineSettings {
  // Bytes of decoded pictures kept; unset: what KINOROLL_CACHE_MB says (read when the
  // context is made), else a quarter of the memory, at most 1 GiB.
  std::optional<std::size_t> picture_budget;
};

class EngineContext {
 public:
  // `diagnostics` receives every message of the work done with this context (standard
  // error when empty).
  explicit EngineContext(DiagnosticSink diagnostics = {}, EngineSettings settings = {});
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  PictureCache& pictures() { return pictures_; }
  FontCache& fonts() { return fonts_; }
  LayerCaches& layers() { return layers_; }
  SharedRandom& random() { return random_; }
  const DiagnosticSink& diagnostics() const { return diagnostics_; }

  // A renderer over `doc` that decodes movies with `movies` (a renderer's own: one per
  // thread) and shares this context's caches.
  RenderContext render_context(const Document* doc, MovieSource* movies);

  // The allocator switch: frame buffers are kept mapped (util/frame_memory) when the
  // first renderer starts, unless it was switched off before (a benchmark measuring
  // the allocator's defaults).
  void set_frame_memory_tuning(bool on) { frame_memory_tuning_ = on; }
  // Called by each renderer as it starts.
  void prepare_frame_memory();

  // While a guard lives OpenCV works on the calling thread only: beside an encoder
  // that keeps every core busy, its own worker threads would only hand over and spin.
  // The thread count it had comes back when the last guard of this context goes. The
  // setting is OpenCV's, for the whole process: one context per program keeps it right.
  class SingleThreadedRender {
   public:
    explicit SingleThreadedRender(EngineContext* engine);
    ~SingleThreadedRender();
    SingleThreadedRender(const SingleThreadedRender&) = delete;
    SingleThreadedRender& operator=(const SingleThreadedRender&) = delete;

   private:
    EngineContext* engine_;
  };

 private:
  const DiagnosticSink diagnostics_;
  PictureCache pictures_;
  FontCache fonts_;
  LayerCaches layers_;
  SharedRandom random_;
  std::atomic<bool> frame_memory_tuning_{true};
  std::atomic<bool> frame_memory_tuned_{false};
  std::mutex threads_mutex_;
  int single_thread_holders_ = 0;  // guards alive
  int saved_threads_ = 0;          // OpenCV's count before the first of them
};

}  // namespace kr
