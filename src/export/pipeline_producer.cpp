#include <opencv2/imgproc.hpp>

#include "export/export_job.h"
#include "render/compositor.h"
#include "render/fonts.h"
#include "render/frame_pipeline.h"
#include "render/movie_source.h"
#include "render/picture_cache.h"

namespace kr {

namespace {

class PipelineProducer : public FrameProducer {
 public:
  PipelineProducer(const Document& doc, const RenderOptions& options, PictureCache* pictures) {
    if (!pictures) {
      own_pictures_ = std::make_unique<PictureCache>();
      pictures = own_pictures_.get();
    }
    ctx_.doc = &doc;
    ctx_.pictures = pictures;
    ctx_.movies = &movies_;
    ctx_.fonts = &shared_font_cache();
    ctx_.options = options;
  }

  void prepare() override { background_ = generate_background(ctx_); }

  cv::Mat frame_at(double t) override { return render_export_frame(ctx_, t, background_); }

 private:
  std::unique_ptr<PictureCache> own_pictures_;
  MovieSource movies_;  // this export's own decoders
  RenderContext ctx_;
  cv::Mat background_;
};

}  // namespace

std::unique_ptr<FrameProducer> make_pipeline_producer(const Document& snapshot, const RenderOptions& options,
                                                      PictureCache* pictures) {
  return std::make_unique<PipelineProducer>(snapshot, options, pictures);
}

}  // namespace kr
