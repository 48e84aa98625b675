#include <stdexcept>

#include "export/export_job.h"

namespace kr {

std::unique_ptr<FrameProducer> make_pipeline_producer(const Document&, const RenderOptions&) {
  throw std::runtime_error("the frame pipeline is not available yet");
}

}  // namespace kr
