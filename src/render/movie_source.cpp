/*
 * Maps a timeline instant to a movie time, then to a frame index, and fetches that frame through
 * the decoder kept for the clip. Forward clips read on or reopen the file, while reversed ones are
 * served from a buffer of frames decoded in forward order. Both paths depend on actual_pos
 * matching the frame the capture gives next, so code that reads or seeks has to update it. The
 * free functions for first frame and length use a capture of their own and fall back on fixed
 * values.
 */
#include "render/movie_source.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace kr {

namespace {

constexpr int MAX_READ_AHEAD = 5;   // forward steps up to this many frames read on
constexpr int REVERSE_CHUNK = 16;   // frames decoded forwards per reverse refill

}  // namespace

// For a clip from 10 to 14 s at speed 2 with offset 1 and a media_duration of 20, t = 11 gives 1 *
// 2 + 1 = 3 forwards and 4 * 2 - 1 * 2 + 1 = 7 in reverse.
double movie_time_at(const Json& clip, double t) {
  double s = clip_speed(clip);
  double start = start_time(clip), end = end_time(clip);
  double offset = num(clip, "media_offset", 0.0);
  double duration = num(clip, "media_duration", 5.0);
  double m = flag(clip, "reverse", false) ? (end - start) * s - (t - start) * s + offset
                                          : (t - start) * s + offset;
  m = std::max(m, 0.0);
  m = std::min(m, duration);
  return m;
}

int movie_frame_index(double movie_time, double fps) {
  // The tiny bias keeps f / fps * fps from truncating to f - 1 through rounding noise,
  // which would show one frame twice and skip the next.
  double v = movie_time * fps + 1e-6;
  // Written as a negation so that NaN gives 0 too.
  if (!(v > 0)) return 0;
  // Converting a double too large for int is undefined; half the range also leaves room for sums
  // such as target + 1.
  if (v >= static_cast<double>(INT_MAX / 2)) return INT_MAX / 2;
  return static_cast<int>(v);
}

// Does nothing when keep_id is the sole entry.
void MovieSource::close_least_recent(const std::string& keep_id) {
  auto oldest = decoders_.end();
  for (auto it = decoders_.begin(); it != decoders_.end(); ++it)
    if (it->first != keep_id && (oldest == decoders_.end() || it->second.last_use < oldest->second.last_use)) oldest = it;
  if (oldest != decoders_.end()) decoders_.erase(oldest);
}

MovieSource::Decoder& MovieSource::decoder_for(const std::string& id, const std::string& path) {
  auto it = decoders_.find(id);
  if (it != decoders_.end() && it->second.path == path) {
    it->second.last_use = ++uses_;
    return it->second;
  }
  // Room is made before the insertion, so the map stays within max_open_. That limit is at least
  // 1, which lets the loop end. A known id with a new path reuses its own slot.
  if (it == decoders_.end())
    while (decoders_.size() >= max_open_) close_least_recent(id);
  Decoder& d = decoders_[id];
  // Drops the frame, index and reverse buffer of the former path, which would otherwise be shown
  // as the new file's.
  d = Decoder{};
  d.path = path;
  d.last_use = ++uses_;
  open(d);
  double fps = 0.0;
  try {
    fps = d.cap.isOpened() ? d.cap.get(cv::CAP_PROP_FPS) : 0.0;
  } catch (const std::exception&) {
    fps = 0.0;
  }
  d.fps = (fps > 0.0 && std::isfinite(fps)) ? fps : 30.0;
  return d;
}

// Opening throws when the OpenCV module cannot be loaded; that too ends here as a plain false.
bool open_movie_capture(MovieCapture& cap, const std::string& path, const DiagnosticSink& diagnostics) {
  try {
    cap.release();
    return cap.open(path);
  } catch (const std::exception& e) {
    report(diagnostics, Level::Info, "Movie open error: " + path + ": " + e.what());
    return false;
  }
}

cv::Mat movie_first_frame(const std::string& path) {
  cv::Mat frame;
  try {
    MovieCapture cap;
    if (open_movie_capture(cap, path)) cap.read(frame);
  } catch (const std::exception&) {
    frame.release();
  }
  // Frames of another type are not converted here but replaced by the black picture.
  if (frame.empty() || frame.type() != CV_8UC3) return cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(0));
  return frame;
}

double movie_length_seconds(const std::string& path) {
  try {
    MovieCapture cap;
    if (!open_movie_capture(cap, path)) return 5.0;
    const double fps = cap.get(cv::CAP_PROP_FPS);
    const double count = cap.get(cv::CAP_PROP_FRAME_COUNT);
    // 300 frames at 25 per second give 12 s. The negated test also turns away a NaN rate.
    if (!(fps > 0.0) || !std::isfinite(fps) || !std::isfinite(count) || count < 0) return 5.0;
    return count / fps;
  } catch (const std::exception&) {
    return 5.0;
  }
}

void MovieSource::open(Decoder& d) {
  ++counters_.opens;
  open_movie_capture(d.cap, d.path, diagnostics_);
}

bool MovieSource::read(Decoder& d, cv::Mat& out) {
  ++counters_.reads;
  // OpenCV reuses a buffer of fitting size, so a frame still shared with another Mat could be
  // overwritten without this.
  out.release();
  try {
    if (!d.cap.isOpened() || !d.cap.read(out) || out.empty()) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (out.type() == CV_8UC3) return true;
  if (out.depth() != CV_8U) return false;
  cv::Mat bgr;
  if (out.channels() == 1) cv::cvtColor(out, bgr, cv::COLOR_GRAY2BGR);
  else if (out.channels() == 4) cv::cvtColor(out, bgr, cv::COLOR_BGRA2BGR);
  else return false;
  out = bgr;
  return true;
}

// Leaves actual_pos alone; the caller sets it after reading. A failed seek is not reported.
void MovieSource::seek(Decoder& d, int index) {
  ++counters_.seeks;
  try {
    if (d.cap.isOpened()) d.cap.set(cv::CAP_PROP_POS_FRAMES, index);
  } catch (const std::exception&) {
  }
}

cv::Mat MovieSource::forward(Decoder& d, int target) {
  int p = d.actual_pos;
  cv::Mat frame;
  bool good = false;
  // With actual_pos at 10, target 12 reads 10, 11 and 12 and leaves 13. Target 15 still reads on,
  // while 16 or 9 reopens the file.
  if (target < p || target - p > MAX_READ_AHEAD) {
    open(d);  // a fresh decoder: seeking an old one backwards is unreliable
    seek(d, target);
    good = read(d, frame);
    p = good ? target + 1 : target;
  } else {
    while (p <= target) {
      good = read(d, frame);
      if (!good) break;
      ++p;
    }
  }
  // Keep the decoder's real position even after a failed read, so a later request
  // in range is not served from a decoder that sits elsewhere.
  d.actual_pos = p;
  // index still names the held frame, so the next request for this target tries again.
  if (!good) return d.frame;  // freeze on the last good frame (or nothing)
  d.index = target;
  d.frame = frame;
  return d.frame;
}

cv::Mat MovieSource::reverse(Decoder& d, int target) {
  auto holds = [&](int idx) {
    return !d.rev_buffer.empty() && idx >= d.rev_start &&
           idx < d.rev_start + static_cast<int>(d.rev_buffer.size());
  };
  if (!holds(target)) {
    // Target 100 buffers 85 to 100, so the next 15 steps back need no decoding and 84 refills from
    // 69. Target 4 starts at 0.
    int chunk = std::max(0, target - (REVERSE_CHUNK - 1));
    seek(d, chunk);
    d.rev_buffer.clear();
    for (int i = chunk; i <= target; ++i) {
      cv::Mat f;
      if (!read(d, f)) break;
      d.rev_buffer.push_back(f);
    }
    d.rev_start = chunk;
    // Counts the frames really delivered, as a failed read may have cut the run short.
    d.actual_pos = chunk + static_cast<int>(d.rev_buffer.size());
  }
  if (holds(target)) {
    d.frame = d.rev_buffer[target - d.rev_start];
  } else if (!d.rev_buffer.empty() && target >= d.rev_start) {
    // The target lies past the last frame the file gives (movie time clamped to the
    // reported duration): show the last frame instead of dropping the clip.
    d.frame = d.rev_buffer.back();
  } else {
    return cv::Mat();  // nothing this instant; the held frame stays
  }
  // Set even when the last frame stands in, so repeating the request returns it without another
  // refill.
  d.index = target;
  return d.frame;
}

const cv::Mat& MovieSource::shared_frame_at(const Json& clip, double t) {
  static const cv::Mat none;
  std::string path = text(clip, "file_path");
  if (path.empty()) return none;
  // Clips without an id share one decoder per path.
  std::string id = text(clip, "id", path);
  Decoder& d = decoder_for(id, path);
  int target = movie_frame_index(movie_time_at(clip, t), d.fps);
  // A timeline at 60 frames per second asks for each frame of a 30 fps movie about twice; the
  // repeat costs no decoding.
  if (d.index == target && !d.frame.empty()) return d.frame;
  cv::Mat got = flag(clip, "reverse", false) ? reverse(d, target) : forward(d, target);
  if (got.empty()) return none;
  // The reference points into the decoder's entry, which a later call may overwrite or close.
  return d.frame;
}

cv::Mat MovieSource::frame_at(const Json& clip, double t) {
  const cv::Mat& f = shared_frame_at(clip, t);
  // Cloned because the held frame can share its pixels with the reverse buffer; drawing on it
  // would spoil both.
  return f.empty() ? cv::Mat() : f.clone();
}

void MovieSource::clear() { decoders_.clear(); }

// Not counted as a use, so the closing order is unaffected.
int MovieSource::held_index(const std::string& clip_id) const {
  auto it = decoders_.find(clip_id);
  if (it == decoders_.end() || it->second.frame.empty()) return -1;
  return it->second.index;
}

}  // namespace kr
