/*
 * Sets up the state renderers share and changes two wider settings with care: frame buffers are
 * kept mapped at most once per context, and OpenCV's thread count follows a count of live guards.
 */
#include "render/engine_context.h"

#include <opencv2/core/utility.hpp>

#include "util/frame_memory.h"

namespace kr {

EngineContext::EngineContext(DiagnosticSink diagnostics, EngineSettings settings)
    : diagnostics_(std::move(diagnostics)),
      pictures_(settings.picture_budget ? *settings.picture_budget : default_picture_budget(diagnostics_), nullptr,
                diagnostics_) {}

RenderContext EngineContext::render_context(const Document* doc, MovieSource* movies) {
  RenderContext ctx;
  ctx.doc = doc;
  ctx.engine = this;
  ctx.movies = movies;
  return ctx;
}

void EngineContext::prepare_frame_memory() {
  if (frame_memory_tuning_ && !frame_memory_tuned_.exchange(true)) keep_frame_buffers_mapped();
}

EngineContext::SingleThreadedRender::SingleThreadedRender(EngineContext* engine) : engine_(engine) {
  std::lock_guard lock(engine_->threads_mutex_);
  // A later guard must not save the count: it would read the 1 set by the first, and the real
  // number would be lost.
  if (engine_->single_thread_holders_++ > 0) return;
  engine_->saved_threads_ = cv::getNumThreads();
  cv::setNumThreads(1);
}

EngineContext::SingleThreadedRender::~SingleThreadedRender() {
  std::lock_guard lock(engine_->threads_mutex_);
  if (--engine_->single_thread_holders_ == 0) cv::setNumThreads(engine_->saved_threads_);
}

}  // namespace kr
