#include "render/scene_clip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/utility.hpp>

#include <opencv2/imgproc.hpp>

#include "model/document.h"
#include "model/vocabulary.h"
#include "render/engine_context.h"
#include "render/media_check.h"
#include "render/movie_source.h"
#include "render/resample.h"
#include "render/overlay.h"
#include "render/picture_cache.h"
#include "render/render_stats.h"
#include "render/shared_random.h"
#include "util/time_format.h"

namespace kr {

namespace {

constexpr double PI = 3.14159265358979323846;
// A region larger than this many pixels comes only from a broken file; refusing it
// keeps one bad clip from exhausting memory.
constexpr double MAX_REGION_PIXELS = 1 << 28;
constexpr long long MAX_FOCUS_LINES = 100000;

// Applies a per-channel byte table to the colour channels; alpha passes through.
void apply_channel_lut(cv::Mat& picture, const cv::Mat& lut3) {
  if (picture.channels() == 3) {
    cv::LUT(picture, lut3, picture);
    return;
  }
  cv::Mat lut4(1, 256, CV_8UC4);
  for (int v = 0; v < 256; ++v) {
    cv::Vec3b c = lut3.at<cv::Vec3b>(0, v);
    lut4.at<cv::Vec4b>(0, v) = cv::Vec4b(c[0], c[1], c[2], static_cast<uchar>(v));
  }
  cv::LUT(picture, lut4, picture);
}

cv::Mat identity_lut3() {
  cv::Mat ramp(1, 256, CV_8UC3);
  for (int v = 0; v < 256; ++v) ramp.at<cv::Vec3b>(0, v) = cv::Vec3b(v, v, v);
  return ramp;
}

// addWeighted(colour, 1 - s, tinted, s, 0) where tinted depends on each byte alone: the
// blend is evaluated once per byte value by addWeighted itself, then applied as a table.
cv::Mat blended_lut(const cv::Mat& tinted_lut, double s) {
  cv::Mat ramp = identity_lut3(), out;
  cv::addWeighted(ramp, 1.0 - s, tinted_lut, s, 0.0, out);
  return out;
}

// Blue, green and red scaled in 32-bit floating point, clamped to 255, truncated.
cv::Mat tint_lut(float kb, float kg, float kr) {
  cv::Mat lut(1, 256, CV_8UC3);
  const float k[3] = {kb, kg, kr};
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 3; ++c)
      lut.at<cv::Vec3b>(0, v)[c] = static_cast<uchar>(std::min(255.0f, static_cast<float>(v) * k[c]));
  return lut;
}

// Runs `op` on the colour channels of a BGR or BGRA picture, keeping alpha.
template <class Op>
void on_colour_channels(cv::Mat& picture, Op op) {
  if (picture.channels() == 3) {
    op(picture);
    return;
  }
  cv::Mat bgr;
  cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
  op(bgr);
  int from_to[] = {0, 0, 1, 1, 2, 2};
  cv::mixChannels(&bgr, 1, &picture, 1, from_to, 3);
}

void monochrome(cv::Mat& picture, double s) {
  on_colour_channels(picture, [s](cv::Mat& bgr) {
    cv::Mat grey, grey3;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, grey3, cv::COLOR_GRAY2BGR);
    cv::addWeighted(bgr, 1.0 - s, grey3, s, 0.0, bgr);
  });
}

void sepia(cv::Mat& picture, double s) {
  static const cv::Matx33f kernel(0.272f, 0.534f, 0.131f,  //
                                  0.349f, 0.686f, 0.168f,  //
                                  0.393f, 0.769f, 0.189f);
  on_colour_channels(picture, [s](cv::Mat& bgr) {
    cv::Mat toned;
    cv::transform(bgr, toned, kernel);
    cv::addWeighted(bgr, 1.0 - s, toned, s, 0.0, bgr);
  });
}

cv::Scalar flash_bgr(const std::string& name) {
  if (name == vocab::FLASH_RED) return cv::Scalar(0, 0, 255);
  if (name == vocab::FLASH_YELLOW) return cv::Scalar(0, 255, 255);
  return cv::Scalar(255, 255, 255);
}

}  // namespace

std::optional<RegionF> region_of(const Json& clip, const char* key) {
  if (!clip.is_object()) return std::nullopt;
  auto it = clip.find(key);
  if (it == clip.end() || !it->is_array() || it->size() != 4) return std::nullopt;
  RegionF r{};
  for (size_t i = 0; i < 4; ++i) {
    const Json& v = (*it)[i];
    if (!v.is_number()) return std::nullopt;
    r[i] = v.get<double>();
    if (!std::isfinite(r[i])) return std::nullopt;
  }
  return r;
}

double eased_progress(const Json& clip, double t) {
  double start = start_time(clip), d = end_time(clip) - start;
  double p = d > 0 ? (t - start) / d : 0.0;
  p = std::clamp(p, 0.0, 1.0);
  return p * p * (3.0 - 2.0 * p);
}

std::optional<RegionF> camera_region_at(const Json& clip, double t) {
  auto rect = region_of(clip, "rect");
  if (!rect) return std::nullopt;
  RegionF r = *rect;
  const std::string effect = text(clip, "zoom_effect", vocab::EFFECT_NONE);
  const double pe = eased_progress(clip, t);
  auto around_centre = [&](double factor) {
    double cx = r[0] + r[2] / 2.0, cy = r[1] + r[3] / 2.0;
    double w = r[2] * factor, h = r[3] * factor;
    r = {cx - w / 2.0, cy - h / 2.0, w, h};
  };
  if (effect == vocab::EFFECT_CAMERA_WORK) {
    if (auto end = region_of(clip, "rect_end"))
      for (int i = 0; i < 4; ++i) r[i] = r[i] + ((*end)[i] - r[i]) * pe;
  } else if (effect == vocab::EFFECT_ZOOM_IN) {
    around_centre(1.0 - 0.2 * pe);
  } else if (effect == vocab::EFFECT_ZOOM_OUT) {
    around_centre(1.0 - 0.2 * (1.0 - pe));
  } else if (effect == vocab::EFFECT_SHAKE) {
    double tau = t - start_time(clip);
    double amp = num(clip, "shake_amp", 20.0);
    double phi = 2.0 * PI * tau * num(clip, "shake_freq", 0.5) * 10.0;
    r[0] += amp * std::sin(phi);
    r[1] += 0.8 * amp * std::cos(phi + PI / 4.0);
  }
  return r;
}

namespace {

// Zeroes every pixel of `m` outside `keep`.
void clear_around(cv::Mat& m, const cv::Rect& keep) {
  if (keep.empty()) {
    m.setTo(cv::Scalar::all(0));
    return;
  }
  for (const cv::Rect& r : bands_around(m.size(), keep))
    if (!r.empty()) m(r).setTo(cv::Scalar::all(0));
}

// The source sampled bicubically at x0 + u·kx, y0 + v·ky for the tw x th output pixels,
// black (or transparent) where the taps fall outside the picture; written into `into`
// when that is given (tw x th, the source's type), else into a new picture.
cv::Mat sample_region(const cv::Mat& source, double x0, double kx, double y0, double ky, int tw, int th,
                      cv::Mat into = {}, const FlatTiles* flat = nullptr) {
  cv::Mat out = into;
  if (out.size() != cv::Size(tw, th) || out.type() != source.type())
    out.create(th, tw, source.type());  // every pixel is written below: sampled, or the zero border
  const int sw = source.cols, sh = source.rows;

  // Whole-pixel regions sample the source exactly at pixel centres: a plain copy.
  if (x0 == std::floor(x0) && y0 == std::floor(y0) && kx == 1.0 && ky == 1.0) {
    cv::Rect src_rect(static_cast<int>(x0), static_cast<int>(y0), tw, th);
    cv::Rect inside = src_rect & cv::Rect(0, 0, sw, sh);
    if (!inside.empty())
      source(inside).copyTo(out(inside - src_rect.tl()));
    clear_around(out, inside.empty() ? cv::Rect() : inside - src_rect.tl());
    return out;
  }

  // Only the output span whose bicubic taps reach the source is sampled; the rest
  // is the zero border.
  auto covered = [](double origin, double step, int n, int size) {
    if (!(step > 0)) return cv::Range(0, n);
    double lo = std::ceil((-3.0 - origin) / step), hi = std::floor((size + 2.0 - origin) / step) + 1;
    return cv::Range(static_cast<int>(std::clamp(lo, 0.0, double(n))),
                     static_cast<int>(std::clamp(hi, 0.0, double(n))));
  };
  cv::Range ur = covered(x0, kx, tw, sw), vr = covered(y0, ky, th, sh);
  const cv::Rect sampled = ur.size() > 0 && vr.size() > 0 ? cv::Rect(ur.start, vr.start, ur.size(), vr.size())
                                                          : cv::Rect();
  clear_around(out, sampled);
  if (sampled.empty()) return out;
  cv::Mat dst = out(sampled);
  if (kx > 0 && ky > 0 && source.depth() == CV_8U && source.channels() != 2) {
    sample_bicubic(source, dst, x0 + ur.start * kx, kx, y0 + vr.start * ky, ky, SamplerPath::Best, flat);
  } else {
    cv::Matx23d inv(kx, 0, x0 + ur.start * kx, 0, ky, y0 + vr.start * ky);
    cv::warpAffine(source, dst, inv, dst.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
  }
  return out;
}

// Whole-pixel size of a cropped region: max(1, int(v)); 0 for a size no picture can have.
int region_side(double v) {
  if (v < 1.0) return 1;
  return v >= MAX_REGION_PIXELS ? 0 : static_cast<int>(v);
}

}  // namespace

cv::Mat crop_region(const cv::Mat& source, const RegionF& region, const FlatTiles* flat) {
  const auto [x, y, w, h] = region;
  const int tw = region_side(w), th = region_side(h);
  if (tw == 0 || th == 0 || static_cast<double>(tw) * th > MAX_REGION_PIXELS) return {};
  return sample_region(source, x, w / tw, y, h / th, tw, th, {}, flat);
}

cv::Mat crop_region_shrunk(const cv::Mat& source, const RegionF& region, cv::Size size, cv::Mat into,
                           const FlatTiles* flat) {
  const auto [x, y, w, h] = region;
  const int tw = region_side(w), th = region_side(h);
  if (tw == 0 || th == 0 || size.width <= 0 || size.height <= 0) return {};
  // Crop pixel u lies at x + u·kx; shrinking maps output pixel j to crop position
  // (j + 0.5)·tw/n − 0.5. Sampling there directly skips the full-size crop.
  const double kx = w / tw, ky = h / th;
  const double sx = double(tw) / size.width, sy = double(th) / size.height;
  return sample_region(source, x + (0.5 * sx - 0.5) * kx, kx * sx, y + (0.5 * sy - 0.5) * ky, ky * sy,
                       size.width, size.height, std::move(into), flat);
}

void draw_focus_lines(cv::Mat& picture, const Json& clip, SharedRandom& random) {
  const int W = picture.cols, H = picture.rows;
  const int cx = static_cast<int>(W * num(clip, "shuchu_cx", 50.0) / 100.0);
  const int cy = static_cast<int>(H * num(clip, "shuchu_cy", 50.0) / 100.0);
  const double D = std::sqrt(double(W) * W + double(H) * H);
  const double r = num(clip, "shuchu_radius", 20.0) / 100.0;
  const long long n = std::min(integer(clip, "shuchu_num", 100), MAX_FOCUS_LINES);
  const cv::Scalar black = picture.channels() == 4 ? cv::Scalar(0, 0, 0, 255) : cv::Scalar(0, 0, 0);
  auto px = [](double v) {
    return static_cast<int>(std::clamp(v, -1e9, 1e9));  // truncation toward zero
  };
  struct Line {
    double theta, length, inner;
    int thickness;
  };
  std::vector<Line> lines(static_cast<size_t>(std::max(0LL, n)));
  {
    SharedRandom::Lock rng(random);  // held only for the draws, not for the drawing
    for (Line& l : lines) {
      l.theta = rng.uniform(0.0, 2.0 * PI);
      l.length = rng.uniform(0.3 * D, D);
      l.inner = rng.uniform(0.8 * W * r, 1.2 * W * r);
      l.thickness = rng.randint(1, 4);
    }
  }
  for (const Line& l : lines) {
    cv::Point p1(px(cx + std::cos(l.theta) * l.inner), px(cy + std::sin(l.theta) * l.inner));
    cv::Point p2(px(cx + std::cos(l.theta) * l.length), px(cy + std::sin(l.theta) * l.length));
    cv::line(picture, p1, p2, black, l.thickness, cv::LINE_8);
  }
}

void apply_clip_effect(cv::Mat& picture, const Json& clip, double eased, SharedRandom& random) {
  const std::string effect = text(clip, "zoom_effect", vocab::EFFECT_NONE);
  const double s = num(clip, "effect_strength", 100.0) / 100.0;
  // With strength 0 every weighted effect returns its input unchanged.
  const bool weighted_noop = s == 0.0;
  if (effect == vocab::EFFECT_MONOCHROME) {
    if (!weighted_noop) monochrome(picture, s);
  } else if (effect == vocab::EFFECT_SEPIA) {
    if (!weighted_noop) sepia(picture, s);
  } else if (effect == vocab::EFFECT_DUSK) {
    if (!weighted_noop) apply_channel_lut(picture, blended_lut(tint_lut(0.6f, 0.8f, 1.2f), s));
  } else if (effect == vocab::EFFECT_NIGHT) {
    if (!weighted_noop) apply_channel_lut(picture, blended_lut(tint_lut(1.2f, 0.8f, 0.6f), s));
  } else if (effect == vocab::EFFECT_NEGATIVE) {
    cv::Mat lut(1, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v) lut.at<cv::Vec3b>(0, v) = cv::Vec3b::all(static_cast<uchar>(255 - v));
    apply_channel_lut(picture, lut);
  } else if (effect == vocab::EFFECT_FLASH) {
    double a = std::max(0.0, 1.0 - 1.5 * eased) * s;
    if (a != 0.0) {
      cv::Mat ramp = identity_lut3(), fill(1, 256, CV_8UC3, flash_bgr(text(clip, "flash_color", vocab::FLASH_WHITE))), lut;
      cv::addWeighted(ramp, 1.0, fill, a, 0.0, lut);
      apply_channel_lut(picture, lut);
    }
  } else if (effect == vocab::EFFECT_FOCUS_LINES) {
    draw_focus_lines(picture, clip, random);
  }
}

namespace {

// The source picture of a scene clip at t: `picture` (read only; `held` keeps a cached
// one alive, with its map of one-colour tiles), or empty with the reason in `missing`
// ("" when the clip shows nothing on purpose, like a medium already reported unreadable).
struct ClipSource {
  cv::Mat picture;
  PicturePtr held;
  std::string missing;
  const FlatTiles* flat() const { return held ? &held->flat : nullptr; }
  // What the pixels show, in the whole picture's pixels, which regions count in.
  cv::Rect part() const { return held ? held->part : cv::Rect({0, 0}, picture.size()); }
};

// The smallest and the bounding region a clip shows over its time, or nothing for a
// clip without a region.
std::optional<std::pair<cv::Size2d, RegionF>> regions_over_time(const Json& clip) {
  const std::optional<RegionF> rect = region_of(clip, "rect");
  if (!rect) return std::nullopt;
  const std::string effect = text(clip, "zoom_effect", vocab::EFFECT_NONE);
  RegionF span = *rect;
  cv::Size2d smallest((*rect)[2], (*rect)[3]);
  if (effect == vocab::EFFECT_CAMERA_WORK) {
    if (const std::optional<RegionF> end = region_of(clip, "rect_end")) {
      const double x0 = std::min(span[0], (*end)[0]), y0 = std::min(span[1], (*end)[1]);
      const double x1 = std::max(span[0] + span[2], (*end)[0] + (*end)[2]);
      const double y1 = std::max(span[1] + span[3], (*end)[1] + (*end)[3]);
      span = {x0, y0, x1 - x0, y1 - y0};
      smallest = {std::min(smallest.width, (*end)[2]), std::min(smallest.height, (*end)[3])};
    }
  } else if (effect == vocab::EFFECT_ZOOM_IN || effect == vocab::EFFECT_ZOOM_OUT) {
    smallest *= 0.8;
  } else if (effect == vocab::EFFECT_SHAKE) {
    const double amp = std::abs(num(clip, "shake_amp", 20.0));
    span = {span[0] - amp, span[1] - 0.8 * amp, span[2] + 2 * amp, span[3] + 1.6 * amp};
  }
  return std::pair{smallest, span};
}

// For a picture held shrunk: the part a clip moves over, read from the file at the detail
// its regions are shown at in a frame (within a quarter of the budget), when that is
// finer than the shrunk copy; nullptr when the copy holds as much.
PicturePtr detail_for(RenderContext& ctx, const Json& clip, const std::string& path, const DecodedPicture& held) {
  const auto regions = regions_over_time(clip);
  if (!regions || !ctx.doc) return nullptr;
  const auto& [smallest, span] = *regions;
  const cv::Size out(ctx.doc->settings.out_w, ctx.doc->settings.out_h);
  if (out.empty() || smallest.width <= 0 || smallest.height <= 0) return nullptr;
  // A region is fitted into the frame: source pixels per frame pixel where it is smallest.
  const double per_frame_pixel = std::max(smallest.width / out.width, smallest.height / out.height);
  // Two pixels more on each side for the bicubic sampling at the edges.
  const cv::Rect part = cv::Rect(cv::Point(static_cast<int>(std::floor(span[0])) - 2, static_cast<int>(std::floor(span[1])) - 2),
                                 cv::Point(static_cast<int>(std::ceil(span[0] + span[2])) + 2,
                                           static_cast<int>(std::ceil(span[1] + span[3])) + 2)) &
                        cv::Rect({0, 0}, held.full_size);
  if (part.empty()) return nullptr;
  PictureCache& cache = ctx.engine->pictures();
  const int by = std::max({1, static_cast<int>(per_frame_pixel),
                           shrink_to_fit(part.size(), held.channels(), cache.budget() / 4)});
  if (by >= static_cast<double>(held.part.width) / held.cols) return nullptr;
  return cache.get_part(path, part, by);
}

ClipSource clip_source(RenderContext& ctx, const Json& clip, double t) {
  ClipSource s;
  if (type_of(clip) == vocab::KIND_MOVIE) {
    if (!ctx.movies) return s;
    s.picture = ctx.movies->shared_frame_at(clip, t);  // header only; never written
    if (s.picture.empty() && !text(clip, "file_path").empty()) s.missing = "動画のフレームを読み込めません";
    return s;
  }
  if (!ctx.doc) return s;
  const int index = media_index_of(clip, 0);
  const auto& paths = ctx.doc->settings.media_paths;
  if (index < 0) return s;
  if (index >= static_cast<int>(paths.size())) {
    s.missing = "素材番号 " + std::to_string(index) + " は素材リストにありません";
    return s;
  }
  s.held = ctx.engine->pictures().get(paths[index]);
  if (s.held && s.held->shrunk() && ctx.options.full_detail)
    if (PicturePtr detail = detail_for(ctx, clip, paths[index], *s.held)) s.held = std::move(detail);
  if (s.held && !s.held->empty()) s.picture = *s.held;
  else s.missing = "画像を読み込めません";
  return s;
}

// The size a picture of tw x th is shown at when the frame shows it smaller, else nothing.
std::optional<cv::Size> shrunk_size(const Json& clip, double t, int tw, int th, const cv::Size& frame_size) {
  if (tw <= 0 || th <= 0) return std::nullopt;
  cv::Size s = placed_size(tw, th, frame_size.width, frame_size.height, placement_at(clip, t).k);
  if (s.width < tw && s.height < th) return s;
  return std::nullopt;
}

// A picture of at's size made where the frame shows it, inside a picture of the frame's
// size when it has three channels and lies wholly inside: the first picture of a frame
// then needs no copying into it (see get_frame_at_time). Otherwise one of its own.
cv::Mat made_in_place(const cv::Size& frame_size, const cv::Rect& at, int type) {
  if (type == CV_8UC3 && (at & cv::Rect({0, 0}, frame_size)) == at) return cv::Mat(frame_size, CV_8UC3)(at);
  return cv::Mat(at.size(), type);
}

// Whether the clip's effect leaves the picture's pixels as they are (it moves only the
// camera), so that resampling the picture before or after it gives the same.
bool effect_keeps_pixels(const Json& clip) {
  const std::string effect = text(clip, "zoom_effect", vocab::EFFECT_NONE);
  for (const char* e : {vocab::EFFECT_NONE, vocab::EFFECT_ZOOM_START_END, vocab::EFFECT_CAMERA_WORK,
                        vocab::EFFECT_SHAKE, vocab::EFFECT_ZOOM_IN, vocab::EFFECT_ZOOM_OUT})
    if (effect == e) return true;
  return false;
}

// The region's crop enlarged to the size the frame shows it at, made straight from the
// source when that gives exactly the bytes of cropping and then enlarging (an 8-bit
// picture shown whole inside the frame, unmirrored, under no painting effect); empty
// otherwise. The crop is never made whole, which saves writing and reading it back.
cv::Mat crop_enlarged(const cv::Mat& source, const FlatTiles* flat, const RegionF& region, const Json& clip,
                      double t, const cv::Size& frame_size) {
  if (source.depth() != CV_8U || (source.channels() != 3 && source.channels() != 4)) return {};
  if (flag(clip, "flip_x", false) || !effect_keeps_pixels(clip)) return {};
  const auto [x, y, w, h] = region;
  const int tw = region_side(w), th = region_side(h);
  if (tw == 0 || th == 0 || static_cast<double>(tw) * th > MAX_REGION_PIXELS) return {};
  const cv::Size shown = placed_size(tw, th, frame_size.width, frame_size.height, placement_at(clip, t).k);
  if (shown.width < tw || shown.height < th || shown == cv::Size(tw, th)) return {};
  const cv::Rect at = placed_rect(frame_size, shown, clip, t);
  if ((at & cv::Rect({0, 0}, frame_size)) != at) return {};
  cv::Mat picture = made_in_place(frame_size, at, source.type());
  sample_bicubic_enlarged(source, {tw, th}, x, w / tw, y, h / th, shown, cv::Rect({0, 0}, shown), picture,
                          SamplerPath::Best, flat);
  return picture;
}

// The clip's region of `source` (mirrored), at its shown size when that is smaller, or
// larger and made so at no cost to its bytes.
// `region` of the whole picture in the pixels of `held`, which show `part` of it.
std::optional<RegionF> in_held_pixels(std::optional<RegionF> region, const cv::Mat& held, cv::Rect part) {
  if (!region || (part.tl() == cv::Point() && part.size() == held.size())) return region;
  const double sx = static_cast<double>(held.cols) / part.width, sy = static_cast<double>(held.rows) / part.height;
  auto& [x, y, w, h] = *region;
  x = (x - part.x) * sx, w *= sx, y = (y - part.y) * sy, h *= sy;
  return region;
}

cv::Mat crop_clip(const cv::Mat& source, cv::Rect part, const FlatTiles* flat, const Json& clip, double t,
                  const cv::Size* frame_size, std::optional<cv::Size>* placed) {
  cv::Mat picture;
  const auto region = in_held_pixels(camera_region_at(clip, t), source, part);
  if (frame_size && placed && region) {
    picture = crop_enlarged(source, flat, *region, clip, t, *frame_size);
    if (!picture.empty()) {
      *placed = picture.size();
      return picture;
    }
  }
  // A picture that the frame shows smaller than its crop is made straight at the size
  // it is shown at: the same sample positions as cropping and then shrinking, at a
  // fraction of the cost. Focus lines are drawn in picture pixels, so they keep the
  // full-size crop.
  std::optional<cv::Size> shown;
  if (frame_size && placed && text(clip, "zoom_effect", vocab::EFFECT_NONE) != vocab::EFFECT_FOCUS_LINES)
    shown = shrunk_size(clip, t, region ? region_side((*region)[2]) : source.cols,
                        region ? region_side((*region)[3]) : source.rows, *frame_size);
  if (shown && region) {
    picture = crop_region_shrunk(source, *region, *shown,
                                 made_in_place(*frame_size, placed_rect(*frame_size, *shown, clip, t), source.type()),
                                 flat);
  }
  else if (shown) cv::resize(source, picture, *shown, 0, 0, cv::INTER_LINEAR);
  else if (region) picture = crop_region(source, *region, flat);
  else picture = source.clone();
  if (placed) *placed = picture.empty() ? std::nullopt : shown;
  if (!picture.empty() && flag(clip, "flip_x", false)) cv::flip(picture, picture, 1);
  return picture;
}

}  // namespace

void report_clip_failure(RenderContext& ctx, const Json& clip, const std::string& reason) {
  std::string name = ctx.doc ? scene_media_path(clip, *ctx.doc) : std::string();
  if (name.empty()) name = text(clip, "id", type_of(clip));
  const std::string when = format_time_label(start_time(clip));
  if (!ctx.reported_clips.insert(name + " " + when).second) return;
  report(ctx.engine ? ctx.engine->diagnostics() : DiagnosticSink(), ctx.clip_failure_level,
         "警告: クリップを描画できません(空のクリップになります): " + name + " (" + when + " から): " + reason);
}

cv::Mat render_clip_frame(RenderContext& ctx, const Json& clip, double t, const cv::Size* frame_size,
                          std::optional<cv::Size>* placed) {
  if (!ctx.engine) return {};
  try {
    StageTimer source_timer(ctx.stats, RenderStage::Source);
    const ClipSource source = clip_source(ctx, clip, t);
    if (source.picture.empty()) {
      if (!source.missing.empty()) report_clip_failure(ctx, clip, source.missing);
      return {};
    }
    source_timer.stop();

    StageTimer crop_timer(ctx.stats, RenderStage::Crop);
    cv::Mat picture = crop_clip(source.picture, source.part(), source.flat(), clip, t, frame_size, placed);
    if (picture.empty()) {
      report_clip_failure(ctx, clip, "範囲が大きすぎて描画できません");
      return {};
    }
    crop_timer.stop();

    StageTimer effect_timer(ctx.stats, RenderStage::Effect);
    apply_clip_effect(picture, clip, eased_progress(clip, t), ctx.engine->random());
    return picture;
  } catch (const std::exception& e) {
    report_clip_failure(ctx, clip, e.what());
    return {};
  }
}

}  // namespace kr
