#pragma once
// What the preview keeps between redraws: its renderer (own movie decoders), the
// background made for the current output settings, and the picture item on the canvas.
#include <QImage>

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "model/document.h"
#include "render/movie_source.h"
#include "render/render_context.h"

namespace kr {

struct PreviewState {
  kr::MovieSource movies;
  kr::RenderContext ctx;

  // Background for the settings it was made from; remade only when they change.
  cv::Mat background;
  std::string background_key;

  // How often the frame was composed, and how often a redraw kept the picture.
  long compositions = 0;
  long kept_pictures = 0;
};

}  // namespace kr
