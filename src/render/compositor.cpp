#include "render/compositor.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "model/document.h"
#include "model/vocabulary.h"
#include "render/color.h"
#include "render/overlay.h"
#include "render/render_stats.h"
#include "render/scene_clip.h"

namespace kr {

namespace {

constexpr double NEIGHBOUR_GAP = 0.05;  // clips this close count as touching

// Rows (vertical) or columns (horizontal) from c1 to c2, truncated per byte.
void paint_gradient(cv::Mat& bg, const cv::Scalar& c1, const cv::Scalar& c2, bool vertical) {
  const int n = vertical ? bg.rows : bg.cols;
  for (int i = 0; i < n; ++i) {
    const double r = n > 1 ? double(i) / (n - 1) : 0.0;
    cv::Vec3b c;
    for (int k = 0; k < 3; ++k) c[k] = static_cast<uchar>(c1[k] * (1.0 - r) + c2[k] * r);
    if (vertical) bg.row(i).setTo(cv::Scalar(c[0], c[1], c[2]));
    else bg.col(i).setTo(cv::Scalar(c[0], c[1], c[2]));
  }
}

// A new frame of the background's size holding the background everywhere but `hole`.
void copy_around(const cv::Mat& background, const cv::Rect& hole, cv::Mat& frame) {
  frame.create(background.size(), CV_8UC3);
  for (const cv::Rect& r : bands_around(background.size(), hole))
    if (!r.empty()) background(r).copyTo(frame(r));
}

}  // namespace

cv::Mat generate_background(const ProjectSettings& settings, int width, int height) {
  // An unreadable colour text paints black, the default colour.
  const cv::Scalar c1 = hex_to_bgr(settings.bg_color_start_hex);
  const cv::Scalar c2 = hex_to_bgr(settings.bg_color_end_hex);
  cv::Mat bg(std::max(1, height), std::max(1, width), CV_8UC3, c1);
  if (settings.bg_type == vocab::BG_VERTICAL) paint_gradient(bg, c1, c2, true);
  else if (settings.bg_type == vocab::BG_HORIZONTAL) paint_gradient(bg, c1, c2, false);
  return bg;  // solid, blur and unknown types: the start colour
}

cv::Mat generate_background(const RenderContext& ctx) {
  const ProjectSettings s = ctx.doc ? ctx.doc->settings : ProjectSettings{};
  return generate_background(s, s.out_w, s.out_h);
}

std::vector<ActiveClip> active_clips_of_track(const std::vector<ClipPtr>& clips, double t,
                                              double crossfade_sec) {
  std::vector<ClipPtr> sorted;
  sorted.reserve(clips.size());
  for (const auto& c : clips)
    if (c) sorted.push_back(c);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ClipPtr& a, const ClipPtr& b) { return start_time(*a) < start_time(*b); });

  std::vector<ActiveClip> active;
  const double half = crossfade_sec / 2.0;
  bool last_fading_out = false;  // the entry last added is sorted[i - 1], fading out
  for (size_t i = 0; i < sorted.size(); ++i) {
    const Json& clip = *sorted[i];
    const double st = start_time(clip), et = end_time(clip);
    const bool prev = i > 0 && std::abs(end_time(*sorted[i - 1]) - st) < NEIGHBOUR_GAP;
    const bool next = i + 1 < sorted.size() && std::abs(start_time(*sorted[i + 1]) - et) < NEIGHBOUR_GAP;
    const bool cf_in = prev && text(clip, "transition_in") == vocab::TRANSITION_CROSSFADE;
    const bool cf_out = next && text(clip, "transition_out") == vocab::TRANSITION_CROSSFADE;
    const double draw_start = cf_in ? st - half : st;
    const double draw_end = cf_out ? et + half : et;
    if (!(draw_start <= t && t < draw_end)) {
      last_fading_out = false;
      continue;
    }
    double alpha = 1.0;
    const bool fading_in = cf_in && t < st + half;
    if (fading_in) alpha = (t - draw_start) / crossfade_sec;
    else if (cf_out && t >= et - half) alpha = 1.0 - (t - (et - half)) / crossfade_sec;
    // Both sides of one cut are marked: the pair is one cross-dissolve.
    if (fading_in && last_fading_out) active.back().dissolves_into_next = true;
    active.push_back({sorted[i], std::clamp(alpha, 0.0, 1.0)});
    last_fading_out = cf_out && t >= et - half;
  }
  return active;
}

std::vector<ActiveClip> active_video_clips(const TrackTable& tracks, double t, double crossfade_sec) {
  std::vector<ActiveClip> all;
  for (const char* name : vocab::VIDEO_TRACKS) {
    const auto* clips = tracks.find(name);
    if (!clips) continue;
    auto active = active_clips_of_track(*clips, t, crossfade_sec);
    all.insert(all.end(), active.begin(), active.end());
  }
  return all;
}

cv::Mat make_blurred_backdrop(const cv::Mat& picture, int out_w, int out_h) {
  const int fw = picture.cols, fh = picture.rows;
  const double factor = std::max(double(out_w) / std::max(1, fw), double(out_h) / std::max(1, fh));
  const int nw = std::max(1, static_cast<int>(fw * factor));
  const int nh = std::max(1, static_cast<int>(fh * factor));
  cv::Mat cover;
  cv::resize(picture, cover, cv::Size(nw, nh), 0, 0, cv::INTER_LINEAR);
  const int left = std::max(0, (nw - out_w) / 2), top = std::max(0, (nh - out_h) / 2);
  cv::Mat centre = cover(cv::Rect(left, top, std::min(out_w, nw - left), std::min(out_h, nh - top)));
  cv::Mat bgr;
  if (centre.channels() == 4) cv::cvtColor(centre, bgr, cv::COLOR_BGRA2BGR);
  else bgr = centre;
  cv::Mat small, big;
  cv::resize(bgr, small, cv::Size(std::max(1, out_w / 4), std::max(1, out_h / 4)), 0, 0, cv::INTER_LINEAR);
  cv::GaussianBlur(small, small, cv::Size(25, 25), 0);
  cv::resize(small, big, cv::Size(out_w, out_h), 0, 0, cv::INTER_LINEAR);
  static const cv::Mat halve = [] {
    cv::Mat lut(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v) lut.at<uchar>(0, v) = static_cast<uchar>(v / 2);
    return lut;
  }();
  cv::LUT(big, halve, big);
  return big;
}

cv::Mat get_frame_at_time(RenderContext& ctx, double t, const cv::Mat& background) {
  const ProjectSettings defaults;
  const ProjectSettings& settings = ctx.doc ? ctx.doc->settings : defaults;
  const int out_w = std::max(1, settings.out_w), out_h = std::max(1, settings.out_h);

  if (ctx.stats) ++ctx.stats->frames;
  cv::Mat frame;
  const bool given = background.size() == cv::Size(out_w, out_h) && background.type() == CV_8UC3;
  auto lay_background = [&](cv::Mat& target) {
    if (!target.empty()) return;
    StageTimer bg_timer(ctx.stats, RenderStage::Background);
    target = given ? background.clone() : generate_background(settings, out_w, out_h);
  };
  if (!ctx.doc) {
    lay_background(frame);
    return frame;
  }

  bool want_backdrop = settings.bg_type == vocab::BG_BLUR;
  // Lays one clip into `target` at the crossfade opacity `cf_alpha`. `under`, when given,
  // receives the target as it was just before the clip: what its dissolve partner is
  // laid on.
  auto lay = [&](const ActiveClip& active, double cf_alpha, cv::Mat& target, cv::Mat* under) {
    const bool first = target.empty();
    try {
      const Json& clip = *active.clip;
      // The blurred backdrop is made from the full-size picture.
      const cv::Size frame_size(out_w, out_h);
      std::optional<cv::Size> placed;
      cv::Mat picture = render_clip_frame(ctx, clip, t, want_backdrop ? nullptr : &frame_size, &placed);
      if (picture.empty()) return;
      const bool keying = keying_enabled_for(ctx.options, clip);
      if (want_backdrop) {
        StageTimer backdrop_timer(ctx.stats, RenderStage::Background);
        target = make_blurred_backdrop(picture, out_w, out_h);
        want_backdrop = false;
      } else if (first && given && !under) {
        // Under an opaque first picture the background is laid only around it. A picture
        // made in its place inside a picture of the frame's size (it is ours alone) takes
        // that over as the frame instead of being copied into a new one.
        if (auto opaque = overlay_opaque_area(frame_size, picture, clip, t, cf_alpha, keying, placed)) {
          StageTimer bg_timer(ctx.stats, RenderStage::Background);
          cv::Size whole;
          cv::Point at;
          picture.locateROI(whole, at);
          if (whole == frame_size && cv::Rect(at, picture.size()) == *opaque && picture.type() == CV_8UC3) {
            target = picture;
            target.adjustROI(at.y, whole.height - at.y - picture.rows, at.x, whole.width - at.x - picture.cols);
          }
          copy_around(background, *opaque, target);
        }
      }
      lay_background(target);
      if (under) *under = target.clone();
      overlay_clip(target, picture, clip, t, cf_alpha, keying, ctx.stats, placed);
    } catch (const std::exception& e) {
      // One clip that cannot be laid in must not cost the whole frame; a background
      // laid only around its picture is laid again in full.
      if (first) target.release();
      report_clip_failure(ctx, *active.clip, e.what());
    }
  };

  const std::vector<ActiveClip> clips = active_video_clips(ctx.doc->tracks, t, ctx.options.crossfade_sec);
  for (size_t i = 0; i < clips.size(); ++i) {
    if (!clips[i].dissolves_into_next || i + 1 == clips.size()) {
      lay(clips[i], clips[i].cf_alpha, frame, nullptr);
      continue;
    }
    // A cross-dissolve mixes the frame with the outgoing picture and the frame with the
    // incoming one: out = A * (1 - a) + B * a where both are opaque, so the cut never dips
    // towards what lies beneath.
    const ActiveClip& incoming = clips[++i];
    cv::Mat under;
    lay(clips[i - 1], 1.0, frame, &under);
    if (under.empty()) {  // nothing of the outgoing clip could be drawn
      lay_background(frame);
      under = frame.clone();
    }
    lay(incoming, 1.0, under, nullptr);
    StageTimer blend_timer(ctx.stats, RenderStage::Blend);
    cv::addWeighted(frame, 1.0 - incoming.cf_alpha, under, incoming.cf_alpha, 0.0, frame);
  }
  lay_background(frame);
  return frame;
}

}  // namespace kr
