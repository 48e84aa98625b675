#pragma once
// The raw picture of one scene clip ("video" still or "movie") at one instant: camera
// region, shake, crop, mirror and the clip's colour or drawing effect.
#include <array>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "model/clip.h"
#include "render/flat_tiles.h"
#include "render/render_context.h"
#include "render/shared_random.h"

namespace kr {

// A camera region x, y, w, h in source pixels; fractional values are kept.
using RegionF = std::array<double, 4>;

// A region key read as four numbers (lists or tuples of numbers); nothing otherwise.
std::optional<RegionF> region_of(const Json& clip, const char* key);

// Clip progress at t, clamped to [0, 1] and eased with smoothstep.
double eased_progress(const Json& clip, double t);

// Camera region at t: camera work, zoom in/out and shake applied to `rect`; nothing when
// the clip has no region.
std::optional<RegionF> camera_region_at(const Json& clip, double t);

// Source pixels of `region` resampled bicubically to max(1, int(w)) x max(1, int(h));
// outside the source black (transparent on BGRA). `flat` is the source's map of
// one-colour tiles, when it has one (render/flat_tiles.h): the same bytes, sooner.
cv::Mat crop_region(const cv::Mat& source, const RegionF& region, const FlatTiles* flat = nullptr);

// The colour / drawing effect of `zoom_effect` applied in place (after the mirror).
// `eased` is the clip's eased progress (flash); focus lines draw from `random`.
void apply_clip_effect(cv::Mat& picture, const Json& clip, double eased, SharedRandom& random);

// Focus lines drawn in black, placed by draws from `random`.
void draw_focus_lines(cv::Mat& picture, const Json& clip, SharedRandom& random);

// The clip's picture at t (BGR or BGRA, never sharing memory with a cache), or an empty
// Mat when no source picture is available. Given the frame size and `placed`, a picture
// the frame would show smaller than its crop is made directly at its shown size, which
// `placed` then receives (pass it on to overlay_clip); otherwise `placed` is cleared.
// Such a picture may be a part of a picture of the frame's size, at the place the frame
// shows it.
cv::Mat render_clip_frame(RenderContext& ctx, const Json& clip, double t, const cv::Size* frame_size = nullptr,
                          std::optional<cv::Size>* placed = nullptr);

// Names a scene clip that cannot be drawn, and why, in the renderer's diagnostics: once
// per renderer, however many frames show it.
void report_clip_failure(RenderContext& ctx, const Json& clip, const std::string& reason);

// The region sampled straight at `size`, smaller than the region: the same sample
// positions as crop_region followed by a bilinear-style shrink to that size. Written
// into `into` when that is given at that size and the source's type (a part of a
// larger picture, say), else into a new picture.
cv::Mat crop_region_shrunk(const cv::Mat& source, const RegionF& region, cv::Size size, cv::Mat into = {},
                           const FlatTiles* flat = nullptr);

}  // namespace kr
