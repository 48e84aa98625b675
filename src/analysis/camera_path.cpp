/*
 * Converts panel boxes into regions of the output's aspect and strings them into a timeline of
 * holds and moves. Each step starts where the previous one ends, both in time and in region, so
 * the path has no jumps and its length can be read from the last step.
 */
#include "analysis/camera_path.h"

#include <algorithm>
#include <cmath>

namespace kr {

namespace {

// One side of the region: `len` long around `centre`, kept inside [0, page) when it fits.
std::pair<int, int> placed(double centre, double len, int page) {
  const int size = std::max(1, static_cast<int>(std::lround(len)));
  int start = static_cast<int>(std::lround(centre - len / 2.0));
  // On a 1000-pixel side, a length of 400 centred at 100 would start at -100 and is moved to 0; a
  // length of 1200 starts at -100 and overhangs both ends equally.
  if (size <= page) start = std::clamp(start, 0, page - size);
  else start = static_cast<int>(std::lround((page - size) / 2.0));
  return {start, size};
}

}  // namespace

Region panel_region(const PixelBox& panel, const cv::Size& page, const cv::Size& output) {
  const double aspect = output_aspect(output.width, output.height);
  double w = std::max(panel.w, 1), h = std::max(panel.h, 1);
  // Only the side that is too short grows, so the panel is never cropped: 400x400 at 2:1 becomes
  // 800x400.
  if (w / h > aspect) h = w / aspect;
  else w = h * aspect;
  const auto [x, rw] = placed(panel.x + panel.w / 2.0, w, page.width);
  const auto [y, rh] = placed(panel.y + panel.h / 2.0, h, page.height);
  return {x, y, rw, rh};
}

std::vector<CameraStep> plan_camera_path(const std::vector<PixelBox>& panels, const cv::Size& page_size,
                                         const cv::Size& output_size, const CameraTiming& timing) {
  std::vector<CameraStep> steps;
  if (panels.empty()) {
    const Region whole = panel_region({0, 0, page_size.width, page_size.height}, page_size, output_size);
    steps.push_back({CameraStep::Kind::Hold, whole, whole, 0.0, timing.hold_s});
    return steps;
  }
  double t = 0.0;
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const Region here = panel_region(panels[i], page_size, output_size);
    steps.push_back({CameraStep::Kind::Hold, here, here, t, timing.hold_s});
    t += timing.hold_s;
    if (i + 1 == panels.size()) break;
    const Region next = panel_region(panels[i + 1], page_size, output_size);
    steps.push_back({CameraStep::Kind::Move, here, next, t, timing.move_s});
    t += timing.move_s;
  }
  return steps;
}

double camera_path_seconds(const std::vector<CameraStep>& steps) {
  return steps.empty() ? 0.0 : steps.back().offset_s + steps.back().duration_s;
}

}  // namespace kr
