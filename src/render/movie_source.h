#pragma once
// Movie frames for scene clips of kind "movie": which frame of the file belongs to a
// timeline instant, decoded with as little work as possible.
//
// One decoder and one decode state per clip id (two clips cut from one file decode
// independently). A MovieSource is owned by ONE renderer and used from one thread only:
// the preview has one on the user-interface thread, the export worker creates its own.
// It has no locks.
//
// Each open decoder holds a file, decoder threads and frames, so only a few stay open:
// beyond `max_open`, the least recently used is closed (and reopened, at a seek, when its
// clip is shown again).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "model/clip.h"
#include "render/opencv_io.h"
#include "util/diagnostics.h"

namespace kr {

// Movie time (seconds) shown by a movie clip at timeline time t, clamped to
// [0, media_duration].
double movie_time_at(const Json& clip, double t);
// Frame index of a movie time at a frame rate (truncated).
int movie_frame_index(double movie_time, double fps);

// Opens a movie for decoding; false when it cannot be read (the decoder's complaint,
// if it throws one, goes to `diagnostics`).
bool open_movie_capture(MovieCapture& cap, const std::string& path, const DiagnosticSink& diagnostics = {});
// The first frame (BGR) as the media library shows a movie; a black 1920 x 1080 picture
// when no frame can be read.
cv::Mat movie_first_frame(const std::string& path);
// Frame count / frame rate, or 5.0 when the rate cannot be read.
double movie_length_seconds(const std::string& path);

class MovieSource {
 public:
  struct Counters {
    long opens = 0;   // decoder opened (first use and every reopen)
    long seeks = 0;   // CAP_PROP_POS_FRAMES set
    long reads = 0;   // frames decoded (good or failed reads)
  };

  static constexpr size_t DEFAULT_MAX_OPEN = 8;

  explicit MovieSource(size_t max_open = DEFAULT_MAX_OPEN, DiagnosticSink diagnostics = {})
      : max_open_(std::max<size_t>(1, max_open)), diagnostics_(std::move(diagnostics)) {}
  MovieSource(const MovieSource&) = delete;
  MovieSource& operator=(const MovieSource&) = delete;
  MovieSource(MovieSource&&) = default;
  MovieSource& operator=(MovieSource&&) = default;

  // The clip's frame at timeline time t: a private BGR copy the caller may draw on, or
  // an empty Mat when no frame can be had.
  cv::Mat frame_at(const Json& clip, double t);
  // The same frame without the copy: read-only, valid until the next call on this
  // source. Empty when no frame can be had.
  const cv::Mat& shared_frame_at(const Json& clip, double t);

  // Releases every decoder and forgets all decode state (folder scan, project open).
  void clear();

  const Counters& counters() const { return counters_; }
  void reset_counters() { counters_ = {}; }
  // Frame index held for a clip id (-1 when none); for tests and diagnostics.
  int held_index(const std::string& clip_id) const;
  size_t open_count() const { return decoders_.size(); }

 private:
  struct Decoder {
    std::string path;
    MovieCapture cap;
    double fps = 30.0;
    int index = -1;        // index of `frame`
    cv::Mat frame;         // last frame delivered
    int actual_pos = 0;    // index of the next frame the decoder delivers
    int rev_start = -1;    // index of rev_buffer[0]
    std::vector<cv::Mat> rev_buffer;
    unsigned long last_use = 0;
  };

  Decoder& decoder_for(const std::string& id, const std::string& path);
  void close_least_recent(const std::string& keep_id);
  void open(Decoder& d);
  bool read(Decoder& d, cv::Mat& out);
  void seek(Decoder& d, int index);
  cv::Mat forward(Decoder& d, int target);
  cv::Mat reverse(Decoder& d, int target);

  size_t max_open_;
  DiagnosticSink diagnostics_;
  std::map<std::string, Decoder> decoders_;
  unsigned long uses_ = 0;
  Counters counters_;
};

}  // namespace kr
