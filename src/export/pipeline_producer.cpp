#include <opencv2/imgproc.hpp>

#include "export/export_job.h"
#include "render/compositor.h"
#include "render/fonts.h"
#include "render/frame_pipeline.h"
#include "render/movie_source.h"
#include "render/picture_ahead.h"
#include "render/picture_cache.h"

namespace kr {

namespace {

class PipelineProducer : public FrameProducer {
 public:
  PipelineProducer(const Document& doc, const RenderOptions& options, PictureCache* pictures,
                   DiagnosticSink diagnostics)
      : movies_(MovieSource::DEFAULT_MAX_OPEN, diagnostics) {
    if (!pictures) {
      own_pictures_ = std::make_unique<PictureCache>(default_picture_budget(diagnostics), nullptr, diagnostics);
      pictures = own_pictures_.get();
    }
    ctx_.diagnostics = std::move(diagnostics);
    ctx_.doc = &doc;
    ctx_.pictures = pictures;
    ctx_.movies = &movies_;
    ctx_.fonts = &shared_font_cache();
    ctx_.options = options;
    // Two threads: a page decodes in about the time the encoder takes for a few frames,
    // and short clips change pages faster than that.
    ahead_ = std::make_unique<PictureAhead>(*pictures, pictures->budget() / 2, 2);
  }

  void prepare() override {
    decode_ahead(0.0);  // the first pages decode while the background is made
    background_ = generate_background(ctx_);
  }

  cv::Mat frame_at(double t) override {
    decode_ahead(t);
    return render_export_frame(ctx_, t, background_);
  }

 private:
  void decode_ahead(double t) {
    const Document& doc = *ctx_.doc;
    ahead_->want(pictures_ahead(doc.tracks, doc.settings.media_paths, t, PictureAhead::DEFAULT_AHEAD_SEC,
                                ctx_.options.crossfade_sec));
  }

  std::unique_ptr<PictureCache> own_pictures_;
  std::unique_ptr<PictureAhead> ahead_;  // goes before the cache it decodes into
  MovieSource movies_;  // this export's own decoders
  RenderContext ctx_;
  cv::Mat background_;
};

}  // namespace

std::unique_ptr<FrameProducer> make_pipeline_producer(const Document& snapshot, const RenderOptions& options,
                                                      PictureCache* pictures, DiagnosticSink diagnostics) {
  return std::make_unique<PipelineProducer>(snapshot, options, pictures, std::move(diagnostics));
}

}  // namespace kr
