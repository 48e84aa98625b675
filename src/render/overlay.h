#pragma once
// Laying one scene picture into the output frame: fit, scale, position and motion, key
// mask or own alpha, fades and crossfade opacity.
#include <array>
#include <optional>

#include <opencv2/core.hpp>

#include "model/clip.h"
#include "render/render_context.h"

namespace kr {

// Placement of a clip at t: centre as fractions of the frame and the scale factor.
struct Placement {
  double px = 0.5, py = 0.5, k = 1.0;
};
Placement placement_at(const Json& clip, double t);

// Size a picture of fg_w x fg_h takes in the frame: fitted inside out_w x out_h, times
// the placement scale k, truncated (at least 1 x 1).
cv::Size placed_size(int fg_w, int fg_h, int out_w, int out_h, double k);
// The four bands of a picture of `size` around `hole` (inside it): above, below, left,
// right; some may be empty.
std::array<cv::Rect, 4> bands_around(cv::Size size, const cv::Rect& hole);

// Where a picture shown at `size` lands in a frame of `frame`: centred on the clip's
// position at t, possibly reaching outside the frame.
cv::Rect placed_rect(cv::Size frame, cv::Size size, const Json& clip, double t);

// Key mask of a BGR picture (255 where the key colour is), or an empty Mat when the
// clip's `chroma_key` asks for no keying. Dilation and blur are applied.
cv::Mat chroma_key_mask(const cv::Mat& bgr, const Json& clip);

// Lays `fg` (BGR or BGRA; empty: nothing) into `frame` (BGR 8UC3) in place.
// `cf_alpha` is the crossfade opacity; when not given, the record's `_cf_alpha` (default
// 1.0) is used. `keying` false draws three-channel pictures without keying.
// `placed` gives the size the picture takes when the caller already made `fg` at that
// size (see render_clip_frame); otherwise it follows from fg's own size.
void overlay_clip(cv::Mat& frame, const cv::Mat& fg, const Json& clip, double t,
                  std::optional<double> cf_alpha = std::nullopt, bool keying = true,
                  struct RenderStats* stats = nullptr, std::optional<cv::Size> placed = std::nullopt);

// The part of a frame of `frame_size` that overlay_clip with the same arguments would
// cover with opaque picture (what lies under it there does not matter); nothing when
// the picture lets anything show through.
std::optional<cv::Rect> overlay_opaque_area(cv::Size frame_size, const cv::Mat& fg, const Json& clip, double t,
                                            std::optional<double> cf_alpha = std::nullopt, bool keying = true,
                                            std::optional<cv::Size> placed = std::nullopt);

// Whether the options let this clip be keyed.
bool keying_enabled_for(const RenderOptions& options, const Json& clip);

}  // namespace kr
