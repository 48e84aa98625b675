// The export's own H.264 encoder against ffmpeg encoding the same I420 frames itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/export_job.h"
#include "export/video_encoder.h"
#include "export/yuv420_frame.h"
#include "support/temp_dir.h"
#include "util/process.h"

namespace kr {
namespace {

// Moving noise over a moving gradient: enough motion and detail for B-frames, weighted
// prediction and the rate control's look-ahead to all take part.
std::vector<cv::Mat> moving_frames(int w, int h, int n) {
  std::vector<cv::Mat> frames;
  // The fixed seed gives the same noise on every run, so a mismatch can be reproduced.
  cv::RNG rng(7);
  for (int f = 0; f < n; ++f) {
    cv::Mat bgr(h, w, CV_8UC3);
    // Blue moves by three columns a frame and wraps in the cast to uchar: at w = 96, f = 59, x =
    // 95 it is 272 * 255 / 96 = 722, stored as 210.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>((x + 3 * f) * 255 / w), static_cast<uchar>(y * 255 / h),
                                            static_cast<uchar>(rng.uniform(0, 256)));
    // Declared inside the loop because copying a cv::Mat shares its pixels; one Mat reused across
    // frames could leave the whole vector showing the last picture.
    cv::Mat i420;
    bgr_to_yuv420(bgr, i420);
    frames.push_back(i420);
  }
  return frames;
}

// The video's packets as ffmpeg lists them: timestamps, sizes and checksums.
std::string video_packets(const std::string& mp4) {
  // With "-c copy" nothing is decoded, so the checksums cover the encoded bytes themselves.
  const ProcessResult r = run_process({"ffmpeg", "-v", "error", "-i", mp4, "-map", "0:v", "-c", "copy", "-f", "framemd5", "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string packets;
  // A last line without a newline ends at the output's size, which puts begin past it and stops
  // the loop.
  for (size_t begin = 0; begin < r.out.size();) {  // the header's comment lines name the files
    size_t end = r.out.find('\n', begin);
    if (end == std::string::npos) end = r.out.size();
    if (r.out[begin] != '#') packets += r.out.substr(begin, end - begin) + "\n";
    begin = end + 1;
  }
  return packets;
}

TEST(VideoEncoder, WritesTheVideoFfmpegWouldEncodeFromTheSameFrames) {
  test::TempDir dir;
  const int w = 96, h = 64, fps = 24;
  const std::vector<cv::Mat> frames = moving_frames(w, h, 60);

  const std::string ours = dir.file("ours.mp4");
  PipeProcess muxer(build_export_command(w, h, fps, std::nullopt, ours, FrameFormat::H264Stream));
  // The sink holds muxer by reference, so muxer is declared first and outlives the encoder.
  VideoEncoder encoder(w, h, fps, [&](const std::uint8_t* data, std::size_t size) { muxer.write_all(data, size); });
  for (size_t f = 0; f < frames.size(); ++f) encoder.encode(frames[f], static_cast<long long>(f));
  // Frames still held for look-ahead come out here through the sink, so the pipe must stay open
  // until this returns; closing it then ends the muxer's input.
  encoder.finish();
  muxer.close_stdin();
  ASSERT_EQ(muxer.wait(), 0) << muxer.error_log();

  const std::string theirs = dir.file("theirs.mp4");
  PipeProcess ffmpeg(build_export_command(w, h, fps, std::nullopt, theirs, FrameFormat::Yuv420));
  // I420 is one byte per element, so total() is the byte count: 96 * 64 * 3 / 2 = 9216.
  for (const cv::Mat& frame : frames) ffmpeg.write_all(frame.data, frame.total());
  ffmpeg.close_stdin();
  ASSERT_EQ(ffmpeg.wait(), 0) << ffmpeg.error_log();

  const std::string packets = video_packets(ours);
  // One line per frame; without this count, two empty listings would compare equal.
  EXPECT_EQ(std::count(packets.begin(), packets.end(), '\n'), 60);
  EXPECT_EQ(packets, video_packets(theirs));
}

TEST(VideoEncoder, ASinkThatFailsStopsTheEncoderWithItsReason) {
  const auto refuse = [](const std::uint8_t*, std::size_t) { throw std::runtime_error("Broken pipe"); };
  // The sink's exception may surface from encode() or only from finish(), so both are inside the
  // try.
  try {
    VideoEncoder encoder(64, 48, 30, refuse);
    const std::vector<cv::Mat> frames = moving_frames(64, 48, 50);
    for (size_t f = 0; f < frames.size(); ++f) encoder.encode(frames[f], static_cast<long long>(f));
    encoder.finish();
    FAIL() << "the stream went nowhere without a word";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Broken pipe");
  }
  EXPECT_THROW(VideoEncoder(63, 48, 30, refuse), std::runtime_error) << "4:2:0 needs even sides";
}

}  // namespace
}  // namespace kr
