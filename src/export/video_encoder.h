#pragma once
// The export's H.264 encoder, in this process: libx264 through libavcodec with the
// settings the ffmpeg command line gives it for `-c:v libx264 -preset medium -crf 23
// -pix_fmt yuv420p` into an MP4 (threads chosen by x264, headers out of band), so the
// video is the one the ffmpeg command would encode from the same I420 frames. Its
// packets leave as a NUT stream through `Sink`; an `ffmpeg` run reads that stream,
// copies the video into the MP4 and adds the sound. The raw frames never cross a pipe
// and the encoder does not wait for a second program to start.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace kr {

inline constexpr const char* X264_PRESET = "medium";
inline constexpr const char* X264_CRF = "23";

class VideoEncoder {
 public:
  // Receives the stream's bytes in order; throws std::runtime_error when they cannot
  // go on (the reader has gone).
  using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;

  // Opens the encoder for w × h frames (both even) at `fps` and writes the stream's
  // header through `sink`. Throws std::runtime_error when libx264 is missing or refuses.
  VideoEncoder(int w, int h, int fps, Sink sink);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Encodes frame `index` (shown at index / fps): an I420 picture as yuv420_frame.h
  // makes it, 8UC1 and continuous. The encoder takes its own copy before returning.
  // Throws std::runtime_error when encoding or writing fails.
  void encode(const cv::Mat& i420, long long index);
  // Encodes the frames still held and ends the stream. Throws as encode does.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kr
