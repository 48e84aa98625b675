#pragma once
// The camera's way through a page: it holds on each panel in reading order and moves on
// to the next.
#include <vector>

#include <opencv2/core.hpp>

#include "analysis/pixel_box.h"
#include "model/camera_region.h"

namespace kr {

struct CameraTiming {
  double hold_s = 2.5;  // seconds on each panel
  double move_s = 0.8;  // seconds from one panel to the next
};

struct CameraStep {
  enum class Kind { Hold, Move };
  Kind kind = Kind::Hold;
  Region start{}, end{};  // picture pixels, at the output's aspect
  double offset_s = 0.0;  // from the page's first step
  double duration_s = 0.0;
};

// The region of the output's aspect that shows `panel` whole, centred on it; moved inside
// the page where it fits, centred on the page along a side where it does not.
Region panel_region(const PixelBox& panel, const cv::Size& page, const cv::Size& output);

// A hold on each panel (in the order given) and a move between each two; a page without
// panels is held whole for one hold.
std::vector<CameraStep> plan_camera_path(const std::vector<PixelBox>& panels, const cv::Size& page_size,
                                         const cv::Size& output_size, const CameraTiming& timing = {});

// The seconds the steps take together.
double camera_path_seconds(const std::vector<CameraStep>& steps);

}  // namespace kr
