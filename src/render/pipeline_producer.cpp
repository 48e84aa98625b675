#include "render/pipeline_producer.h"

#include <optional>

#include <opencv2/imgproc.hpp>

#include "render/compositor.h"
#include "render/engine_context.h"
#include "render/frame_pipeline.h"
#include "render/movie_source.h"
#include "render/picture_ahead.h"
#include "render/picture_cache.h"

namespace kr {

namespace {

// The pictures on show from t to t + ahead_sec, most urgent first.
std::vector<std::string> pictures_from(const Document& doc, const RenderOptions& options, double t,
                                       double ahead_sec) {
  return pictures_ahead(doc.tracks, doc.settings.media_paths, t, ahead_sec, options.crossfade_sec);
}

// The frames of one run, rendered from its snapshot: full-size BGR for the encoder, or
// the preview's picture at a smaller scale.
class PipelineProducer : public FrameProducer {
 public:
  PipelineProducer(const Document& doc, const RenderOptions& options, EngineContext& engine)
      : movies_(MovieSource::DEFAULT_MAX_OPEN, engine.diagnostics()), ctx_(engine.render_context(&doc, &movies_)) {
    ctx_.options = options;
    // Two threads: a page decodes in about the time the encoder takes for a few frames,
    // and short clips change pages faster than that.
    PictureCache& pictures = engine.pictures();
    ahead_ = std::make_unique<PictureAhead>(pictures, pictures.budget() / 2, 2);
  }
  // The preview's picture: `scale` of the output size, BGRA for the screen.
  void show_at_scale(double scale, int canvas_w, int canvas_h) {
    scale_ = scale;
    canvas_w_ = canvas_w;
    canvas_h_ = canvas_h;
  }

  void prepare() override {
    decode_ahead(0.0);  // the first pages decode while the background is made
    background_ = generate_background(ctx_);
    // Captions load their fonts when first drawn, some 50 ms: drawn once here, while the
    // first page decodes, so the encoder's first frame does not wait for them.
    if (!scale_) {
      cv::Mat scratch = background_.clone();
      draw_layers_into(ctx_, scratch, 0.0, 1.0, nullptr, ChannelOrder::Bgr);
    }
  }

  cv::Mat frame_at(double t) override {
    decode_ahead(t);
    if (!scale_) return render_export_frame(ctx_, t, background_);
    FrameExtras extras;
    extras.canvas_w = canvas_w_;
    extras.canvas_h = canvas_h_;
    const cv::Mat rgb = render_frame(ctx_, t, *scale_, &background_, &extras);
    cv::Mat shown;
    cv::cvtColor(rgb, shown, cv::COLOR_RGB2BGRA);
    return shown;
  }

 private:
  void decode_ahead(double t) {
    ahead_->want(pictures_from(*ctx_.doc, ctx_.options, t, PictureAhead::DEFAULT_AHEAD_SEC));
  }

  MovieSource movies_;  // this run's own decoders
  RenderContext ctx_;
  std::unique_ptr<PictureAhead> ahead_;
  cv::Mat background_;
  std::optional<double> scale_;  // nothing: full size for the encoder
  int canvas_w_ = 0, canvas_h_ = 0;
};

}  // namespace

std::jthread decode_first_pictures(const Document& snapshot, const RenderOptions& options, EngineContext& engine) {
  return std::jthread([&snapshot, &options, &engine] {
    try {
      for (const std::string& path : pictures_from(snapshot, options, 0.0, 0.0)) engine.pictures().get(path);
    } catch (const std::exception&) {
      // The renderer meets the same picture again and reports it.
    }
  });
}

std::unique_ptr<FrameProducer> make_pipeline_producer(const Document& snapshot, const RenderOptions& options,
                                                      EngineContext& engine) {
  return std::make_unique<PipelineProducer>(snapshot, options, engine);
}

std::unique_ptr<FrameProducer> make_preview_producer(const Document& snapshot, const RenderOptions& options,
                                                     EngineContext& engine, double scale, int canvas_w, int canvas_h) {
  auto producer = std::make_unique<PipelineProducer>(snapshot, options, engine);
  producer->show_at_scale(scale, canvas_w, canvas_h);
  return producer;
}

}  // namespace kr
