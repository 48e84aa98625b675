#pragma once
// Helpers for pixel tests of the caption, shape and waveform layers: plain pictures,
// track tables with a few clips, and measurements of what a layer changed.
#include <optional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "model/track_table.h"
#include "render/engine_context.h"

namespace kr::test {

// The engine context the layer tests draw with: one for the test program, so fonts are
// looked up once, as a window's context keeps them from frame to frame.
inline EngineContext& layer_engine() {
  static EngineContext engine;
  return engine;
}

// A plain RGB picture.
inline cv::Mat plain_rgb(int w, int h, cv::Scalar rgb = cv::Scalar(0, 0, 0)) {
  return cv::Mat(h, w, CV_8UC3, rgb);
}

inline TrackTable table_with(std::initializer_list<std::pair<std::string, Json>> clips) {
  TrackTable t = TrackTable::standard();
  for (const auto& [track, record] : clips) t[track].push_back(make_clip(record));
  return t;
}

// Pixels where two pictures differ (any channel by more than `tol`).
inline cv::Mat changed_mask(const cv::Mat& a, const cv::Mat& b, int tol = 0) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  cv::Mat mask(a.rows, a.cols, CV_8U, cv::Scalar(0));
  for (int y = 0; y < a.rows; ++y)
    for (int x = 0; x < a.cols; ++x) {
      const auto d = diff.at<cv::Vec3b>(y, x);
      if (d[0] > tol || d[1] > tol || d[2] > tol) mask.at<uchar>(y, x) = 255;
    }
  return mask;
}

// Bounding box of the non-zero pixels of a mask; nothing when it is empty.
inline std::optional<cv::Rect> mask_bounds(const cv::Mat& mask) {
  cv::Mat pts;
  cv::findNonZero(mask, pts);
  if (pts.empty()) return std::nullopt;
  return cv::boundingRect(pts);
}

// Centroid of the non-zero pixels of a mask.
inline cv::Point2d mask_centroid(const cv::Mat& mask) {
  const cv::Moments m = cv::moments(mask, true);
  return {m.m10 / m.m00, m.m01 / m.m00};
}

inline cv::Vec3b px(const cv::Mat& rgb, int x, int y) { return rgb.at<cv::Vec3b>(y, x); }

}  // namespace kr::test
