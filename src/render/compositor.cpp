#include "render/compositor.h"

#include "model/document.h"

namespace kr {

cv::Mat generate_background(const ProjectSettings& settings, int width, int height) {
  (void)settings;
  return cv::Mat(std::max(1, height), std::max(1, width), CV_8UC3, cv::Scalar(0, 0, 0));
}

cv::Mat generate_background(const RenderContext& ctx) {
  ProjectSettings s = ctx.doc ? ctx.doc->settings : ProjectSettings{};
  return generate_background(s, s.out_w, s.out_h);
}

cv::Mat get_frame_at_time(RenderContext&, double, const cv::Mat& background) { return background.clone(); }

}  // namespace kr
