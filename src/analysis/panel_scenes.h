#pragma once
// Scene clips that walk the camera through comic pages panel by panel.
#include <vector>

#include <opencv2/core.hpp>

#include "analysis/camera_path.h"
#include "analysis/pixel_box.h"
#include "model/clip.h"
#include "model/clip_fields.h"

namespace kr {

struct PanelPage {
  int image_index = 0;             // in the media list
  cv::Size size;                   // picture pixels
  std::vector<PixelBox> panels;    // in reading order; none: the page is shown whole
};

// From `st` on, for each page in turn, a still scene per step of its camera path: a hold
// on a panel (no effect) and a move to the next (camera work). The last scene of a page
// crossfades into the first of the next; `crossfade_in` joins the first scene to the clip
// before it the same way. Other fields come from `base`.
std::vector<Json> panel_walk_records(const std::vector<PanelPage>& pages, double st, const cv::Size& output,
                                     const CameraTiming& timing, const SceneFields& base, bool crossfade_in);

}  // namespace kr
