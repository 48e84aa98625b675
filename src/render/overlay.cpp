#include "render/overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "model/vocabulary.h"
#include "render/color.h"
#include "render/render_stats.h"
#include "render/resample.h"

namespace kr {

namespace {

// Mask sizes beyond any panel range come only from edited files; capping them keeps a
// broken clip from stalling the renderer.
constexpr int MAX_MASK_RADIUS = 100;

// Whole pixels, truncated toward zero, kept inside a range where int arithmetic is safe.
int trunc_px(double v) { return static_cast<int>(std::clamp(v, -1e8, 1e8)); }

// One weight for every byte: a flat loop the compiler vectorises, built a second time
// for processors with AVX2 (multiplies and adds stay separate, so both give the same
// bytes).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void blend_flat(uchar* d, const uchar* s, int n, float ff, float b) {
  for (int i = 0; i < n; ++i) d[i] = static_cast<uchar>(std::min(255.0f, s[i] * ff + d[i] * b));
}

// Lays fg (3 or 4 channels) over dst (BGR) with a per-pixel mask (own alpha on four
// channels, or `mask`, or none) times f, in 32-bit floating point with truncation.
void blend(cv::Mat& dst, const cv::Mat& fg, const cv::Mat& mask, double f) {
  const int cn = fg.channels();
  const bool own_alpha = cn == 4;
  const bool has_mask = own_alpha || !mask.empty();
  const float ff = static_cast<float>(f);
  if (!has_mask) {
    const float b = 1.0f - ff;
    cv::parallel_for_(cv::Range(0, dst.rows), [&](const cv::Range& rows) {
      for (int y = rows.start; y < rows.end; ++y) blend_flat(dst.ptr<uchar>(y), fg.ptr<uchar>(y), dst.cols * 3, ff, b);
    });
    return;
  }
  cv::parallel_for_(cv::Range(0, dst.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      uchar* d = dst.ptr<uchar>(y);
      const uchar* s = fg.ptr<uchar>(y);
      const uchar* m = (!own_alpha && has_mask) ? mask.ptr<uchar>(y) : nullptr;
      for (int x = 0; x < dst.cols; ++x, d += 3, s += cn) {
        float a;
        if (has_mask) {
          const uchar mv = own_alpha ? s[3] : m[x];
          if (mv == 0) continue;  // weight 0: the frame stays
          if (mv == 255 && f == 1.0) {
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
            continue;
          }
          a = static_cast<float>(mv) / 255.0f * ff;
        } else {
          a = ff;
        }
        const float b = 1.0f - a;
        for (int c = 0; c < 3; ++c)
          d[c] = static_cast<uchar>(std::min(255.0f, s[c] * a + d[c] * b));
      }
    }
  });
}

// The part `visible` (in resized coordinates) of `fg` resized to nw x nh, with
// cv::resize's bilinear arithmetic. An enlargement (the usual case: a camera region
// smaller than the frame) makes only the visible pixels, on the fast path; a reduction
// goes through cv::resize.
cv::Mat resized_part(const cv::Mat& fg, int nw, int nh, const cv::Rect& visible) {
  if (nw == fg.cols && nh == fg.rows) return fg(visible);
  if (nw >= fg.cols && nh >= fg.rows) {
    cv::Mat part(visible.size(), fg.type());
    enlarge_bilinear(fg, cv::Size(nw, nh), visible, part);
    return part;
  }
  cv::Mat resized;
  cv::resize(fg, resized, cv::Size(nw, nh), 0, 0, cv::INTER_LINEAR);
  return resized(visible);
}

}  // namespace

Placement placement_at(const Json& clip, double t) {
  Placement p{num(clip, "pos_x", 0.5), num(clip, "pos_y", 0.5), num(clip, "scale", 1.0)};
  const double start = start_time(clip), d = end_time(clip) - start;
  if (flag(clip, "use_motion", false) && d > 0) {
    const double q = std::clamp((t - start) / d, 0.0, 1.0);
    const double ex = num(clip, "pos_x_end", p.px), ey = num(clip, "pos_y_end", p.py);
    const double ek = num(clip, "scale_end", p.k);
    p = {p.px + (ex - p.px) * q, p.py + (ey - p.py) * q, p.k + (ek - p.k) * q};
  }
  return p;
}

cv::Size placed_size(int fg_w, int fg_h, int out_w, int out_h, double k) {
  const double fit = std::min(double(out_w) / fg_w, double(out_h) / fg_h);
  return {std::max(1, trunc_px(fg_w * fit * k)), std::max(1, trunc_px(fg_h * fit * k))};
}

std::array<cv::Rect, 4> bands_around(cv::Size size, const cv::Rect& hole) {
  const int w = size.width, h = size.height;
  return {cv::Rect{0, 0, w, hole.y}, cv::Rect{0, hole.br().y, w, h - hole.br().y},
          cv::Rect{0, hole.y, hole.x, hole.height}, cv::Rect{hole.br().x, hole.y, w - hole.br().x, hole.height}};
}

cv::Rect placed_rect(cv::Size frame, cv::Size size, const Json& clip, double t) {
  const Placement pl = placement_at(clip, t);
  const int cx = trunc_px(frame.width * pl.px), cy = trunc_px(frame.height * pl.py);
  return {cx - size.width / 2, cy - size.height / 2, size.width, size.height};
}

namespace {

// The HSV colour a clip keys out (hue, least saturation, least value), if any.
std::optional<std::array<double, 3>> key_colour(const Json& clip) {
  const std::string key = text(clip, "chroma_key", vocab::KEY_NONE);
  if (key.find(vocab::KEY_GREEN) != std::string::npos) return std::array<double, 3>{60, 43, 46};
  if (key.find(vocab::KEY_BLUE) != std::string::npos) return std::array<double, 3>{110, 43, 46};
  if (key != vocab::KEY_CUSTOM) return std::nullopt;
  auto rgba = hex_to_rgba(text(clip, "chroma_custom_color", "#00FF00"));
  cv::Mat px(1, 1, CV_8UC3, cv::Scalar(rgba[2], rgba[1], rgba[0])), hsv_px;
  cv::cvtColor(px, hsv_px, cv::COLOR_BGR2HSV);
  return std::array<double, 3>{static_cast<double>(hsv_px.at<cv::Vec3b>(0, 0)[0]), 30, 30};
}

}  // namespace

cv::Mat chroma_key_mask(const cv::Mat& bgr, const Json& clip) {
  const auto colour = key_colour(clip);
  if (!colour) return {};
  const auto [hue, s_min, v_min] = *colour;
  const double tol = num(clip, "chroma_tolerance", 20.0);
  cv::Mat hsv, mask;
  cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
  cv::inRange(hsv, cv::Scalar(std::max(0.0, hue - tol), s_min, v_min),
              cv::Scalar(std::min(179.0, hue + tol), 255, 255), mask);
  const int ring = static_cast<int>(std::min<long long>(integer(clip, "chroma_erode", 0), MAX_MASK_RADIUS));
  if (ring > 0) cv::dilate(mask, mask, cv::Mat::ones(ring, ring, CV_8U));
  const int soft = static_cast<int>(std::min<long long>(integer(clip, "chroma_blur", 3), MAX_MASK_RADIUS));
  if (soft > 0) cv::GaussianBlur(mask, mask, cv::Size(2 * soft + 1, 2 * soft + 1), 0);
  return mask;
}

bool keying_enabled_for(const RenderOptions& options, const Json& clip) {
  if (options.keying_suspended) return false;
  return options.unkeyed_clip_id.empty() || id_of(clip) != options.unkeyed_clip_id;
}

namespace {

// Where and how strongly a picture lands in a frame.
struct Layout {
  cv::Size size;          // the picture's size in the frame
  cv::Rect placed;        // its rectangle there, possibly reaching outside
  cv::Rect visible;       // the part inside the frame
  double f = 0;           // opacity
  bool opaque = false;    // three channels at full opacity without keying
};

std::optional<Layout> lay_out(cv::Size frame, const cv::Mat& fg, const Json& clip, double t,
                              std::optional<double> cf_alpha, bool keying, std::optional<cv::Size> placed_as) {
  if (fg.empty() || frame.empty()) return std::nullopt;
  if (fg.depth() != CV_8U || (fg.channels() != 3 && fg.channels() != 4)) return std::nullopt;
  Layout l;
  l.f = std::clamp(vocab::clip_fade_factor(clip, t) * cf_alpha.value_or(num(clip, "_cf_alpha", 1.0)), 0.0, 1.0);
  l.size = placed_as.value_or(placed_size(fg.cols, fg.rows, frame.width, frame.height, placement_at(clip, t).k));
  l.placed = placed_rect(frame, l.size, clip, t);
  l.visible = l.placed & cv::Rect({0, 0}, frame);
  l.opaque = fg.channels() == 3 && l.f == 1.0 && !(keying && key_colour(clip));
  return l;
}

}  // namespace

std::optional<cv::Rect> overlay_opaque_area(cv::Size frame_size, const cv::Mat& fg, const Json& clip, double t,
                                            std::optional<double> cf_alpha, bool keying, std::optional<cv::Size> placed) {
  const auto l = lay_out(frame_size, fg, clip, t, cf_alpha, keying, placed);
  if (!l || !l->opaque || l->visible.empty()) return std::nullopt;
  return l->visible;
}

void overlay_clip(cv::Mat& frame, const cv::Mat& fg, const Json& clip, double t,
                  std::optional<double> cf_alpha, bool keying, RenderStats* stats,
                  std::optional<cv::Size> placed_as) {
  if (frame.type() != CV_8UC3) return;
  StageTimer resize_timer(stats, RenderStage::Resize);
  const auto layout = lay_out(frame.size(), fg, clip, t, cf_alpha, keying, placed_as);
  if (!layout || layout->visible.empty() || layout->f <= 0.0) return;  // nothing lands, or weight 0
  const auto& [size, placed, visible, f, opaque] = *layout;
  const int nw = size.width, nh = size.height;
  cv::Mat dst = frame(visible);
  // An opaque picture enlarged into place replaces what lies under it: it is resampled
  // straight into the frame.
  if (opaque && nw >= fg.cols && nh >= fg.rows && size != fg.size()) {
    enlarge_bilinear(fg, size, visible - placed.tl(), dst);
    return;
  }
  cv::Mat part = resized_part(fg, nw, nh, visible - placed.tl());
  resize_timer.stop();

  cv::Mat mask;
  if (part.channels() == 3 && keying) {
    StageTimer key_timer(stats, RenderStage::Key);
    cv::Mat keyed = chroma_key_mask(part, clip);
    if (!keyed.empty() && cv::countNonZero(keyed) > 0) cv::bitwise_not(keyed, mask);
  }

  StageTimer blend_timer(stats, RenderStage::Blend);
  if (part.channels() == 3 && mask.empty() && f == 1.0) {
    if (part.data != dst.data) part.copyTo(dst);  // else it was made in its place
  }
  else blend(dst, part, mask, f);
}

}  // namespace kr
