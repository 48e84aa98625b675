#pragma once
// Small generated pictures and movies, and a document wired to the render caches.
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "model/document.h"
#include "render/engine_context.h"
#include "render/movie_source.h"
#include "render/picture_cache.h"
#include "render/render_context.h"
#include "util/process.h"

namespace kr::test {

// A document of the given output size with an engine context of its own; pictures are
// put into its cache under made-up paths, so no file is needed.
struct RenderRig {
  Document doc;
  EngineContext engine;
  PictureCache& pictures = engine.pictures();
  MovieSource movies;
  RenderContext ctx = engine.render_context(&doc, &movies);

  explicit RenderRig(int out_w = 64, int out_h = 48, DiagnosticSink diagnostics = {})
      : engine(std::move(diagnostics)) {
    doc.settings.out_w = out_w;
    doc.settings.out_h = out_h;
  }
  // Registers a picture as media entry and returns its index.
  int add_picture(const cv::Mat& picture) {
    const std::string path = "/virtual/picture" + std::to_string(doc.settings.media_paths.size()) + ".png";
    doc.settings.media_paths.push_back(path);
    pictures.put(path, picture.clone());
    return static_cast<int>(doc.settings.media_paths.size()) - 1;
  }
  ClipPtr add_clip(const std::string& track, Json record) {
    auto clip = make_clip(std::move(record));
    doc.tracks[track].push_back(clip);
    return clip;
  }
};

inline std::string write_text_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

inline cv::Mat solid(int w, int h, cv::Scalar bgr, int type = CV_8UC3) { return cv::Mat(h, w, type, bgr); }

inline cv::Vec3b px3(const cv::Mat& m, int x, int y) { return m.at<cv::Vec3b>(y, x); }
inline cv::Vec4b px4(const cv::Mat& m, int x, int y) { return m.at<cv::Vec4b>(y, x); }

// Largest per-byte difference of two pictures of one size and type.
inline double max_diff(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return 1e9;
  return cv::norm(a, b, cv::NORM_INF);
}

// Movie whose frame n is a flat grey of luma 16 + 3n (lossless H.264, keyframe every 12
// frames), so the index of any decoded frame can be read back from its brightness.
inline std::string make_counter_movie(const std::string& path, int frames, int fps = 30) {
  const std::string graph = "color=c=black:s=64x48:r=" + std::to_string(fps) + ",geq=lum='16+3*N':cb=128:cr=128";
  ProcessResult r = run_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                 "-i", graph, "-frames:v", std::to_string(frames), "-c:v", "libx264",
                                 "-qp", "0", "-g", "12", "-pix_fmt", "yuv420p", path});
  if (r.exit_code != 0) throw std::runtime_error("ffmpeg fixture failed: " + r.err);
  return path;
}

// Frame index of a counter-movie frame (BGR), -1 for an empty frame.
inline int counter_index(const cv::Mat& frame) {
  if (frame.empty()) return -1;
  const double grey = cv::mean(frame)[1];
  return static_cast<int>(std::lround(grey / (3.0 * 255.0 / 219.0)));
}

}  // namespace kr::test
