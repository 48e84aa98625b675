#pragma once
// Frame assembly: the project background and the three video tracks laid over it.
#include <vector>

#include <opencv2/core.hpp>

#include "model/clip.h"
#include "render/render_context.h"

namespace kr {

struct ProjectSettings;
class TrackTable;

// Background of the given size after the project's background type and colours
// (BGR 8UC3). The blur type paints the start colour; the blurred backdrop is made per
// frame.
cv::Mat generate_background(const ProjectSettings& settings, int width, int height);
// Background at the project's output size.
cv::Mat generate_background(const RenderContext& ctx);

// The video tracks composed over a copy of `background` (BGR 8UC3, out_w x out_h; a
// background of another size or type is converted first). `background` is not changed.
cv::Mat get_frame_at_time(RenderContext& ctx, double t, const cv::Mat& background);

// A scene clip that is drawn at one instant, with its crossfade opacity (`_cf_alpha`).
// The opacity travels beside the record so the document itself is never written.
struct ActiveClip {
  ClipPtr clip;
  double cf_alpha = 1.0;
  // The next entry is the incoming side of a cross-dissolve from this clip: the two are
  // mixed as whole pictures (this one at 1 - its opacity) rather than faded one over
  // the other, which would let what lies beneath show through in the middle.
  bool dissolves_into_next = false;
};

// Active clips of one video track at time t, in drawing order (stable sort by start).
std::vector<ActiveClip> active_clips_of_track(const std::vector<ClipPtr>& clips, double t,
                                              double crossfade_sec);
// Active clips of "Video 1", "Video 2", "Video 3", in drawing order.
std::vector<ActiveClip> active_video_clips(const TrackTable& tracks, double t,
                                           double crossfade_sec);

// Blurred half-brightness backdrop made from a scene picture (BGR or BGRA).
cv::Mat make_blurred_backdrop(const cv::Mat& picture, int out_w, int out_h);

}  // namespace kr
