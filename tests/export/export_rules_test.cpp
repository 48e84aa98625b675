// Pure rules of the export: frame count, progress, elapsed text, file name, ffmpeg command.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "export/export_job.h"

namespace kr {
namespace {

TEST(ExportRules, FrameCountTruncates) {
  const struct {
    double length;
    int fps;
    int frames;
  } cases[] = {
      {10.0, 30, 300}, {10.01, 24, 240}, {4.1, 30, 122},  // 122.999… truncates toward zero
      {0.0, 30, 0},    {0.02, 30, 0},    {-1.0, 30, 0},  {1.0, 24, 24},
  };
  for (const auto& c : cases) EXPECT_EQ(export_frame_count(c.length, c.fps), c.frames) << c.length << "@" << c.fps;
}

TEST(ExportRules, ProgressEveryFifteenFrames) {
  const struct {
    int f, n;
    std::optional<int> percent;
  } cases[] = {
      {0, 300, 0}, {15, 300, 5}, {14, 300, std::nullopt}, {16, 300, std::nullopt},
      {285, 300, 95}, {15, 40, 37}, {0, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(export_progress_at(c.f, c.n), c.percent) << c.f << "/" << c.n;
}

TEST(ExportRules, ElapsedTimeInMinutesAndSeconds) {
  const struct {
    double s;
    const char* text;
  } cases[] = {{0.0, "0分0秒"}, {59.99, "0分59秒"}, {61.9, "1分1秒"}, {3600.0, "60分0秒"}, {-3, "0分0秒"}};
  for (const auto& c : cases) EXPECT_EQ(format_elapsed_ja(c.s), c.text) << c.s;
}

TEST(ExportRules, OutputNameFromBaseNameAndLocalMinute) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;  // March
  tm.tm_mday = 4;
  tm.tm_hour = 5;
  tm.tm_min = 7;
  tm.tm_sec = 59;
  tm.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(export_output_path("anime", std::string("/media/folder"), when), "/media/folder/anime_2603040507.mp4");
  EXPECT_EQ(export_output_path("a/../b", std::string("/m"), when), "/m/a_.._b_2603040507.mp4");
  EXPECT_EQ(export_output_path("..", std::string("/m"), when), "/m/__2603040507.mp4");
  EXPECT_EQ(export_output_path("x", std::nullopt, when),
            (std::filesystem::current_path() / "x_2603040507.mp4").string());
}

TEST(ExportCommand, ArgumentVectorWithAndWithoutSound) {
  const std::vector<std::string> silent = {
      "ffmpeg", "-y", "-f", "rawvideo", "-vcodec", "rawvideo", "-s", "1920x1080", "-pix_fmt", "yuv420p", "-r", "30",
      "-i", "-", "-map", "0:v", "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p",
      "file:/out/a b.mp4"};
  EXPECT_EQ(build_export_command(1920, 1080, 30, std::nullopt, "/out/a b.mp4", FrameFormat::Yuv420), silent);

  // Every path absolute behind "file:": a name like "-o.mp4" or "pipe:o.mp4" is a file.
  const std::string here = std::filesystem::current_path().string();
  const std::vector<std::string> with_sound = {
      "ffmpeg", "-y", "-f", "rawvideo", "-vcodec", "rawvideo", "-s", "640x360", "-pix_fmt", "bgr24", "-r", "24",
      "-i", "-", "-i", "file:/tmp/mix_1.wav", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "medium",
      "-crf", "23", "-pix_fmt", "yuv420p", "file:" + here + "/-o.mp4"};
  EXPECT_EQ(build_export_command(640, 360, 24, std::string("/tmp/mix_1.wav"), "-o.mp4", FrameFormat::Bgr24),
            with_sound);
  EXPECT_EQ(build_export_command(640, 360, 24, std::nullopt, "pipe:o.mp4", FrameFormat::Yuv420).back(),
            "file:" + here + "/pipe:o.mp4");

  // Video encoded here arrives as a NUT stream and is copied, in the MP4's own time units
  // (the frame rate doubled up to 10000 or more, as ffmpeg picks them when it encodes).
  // The sound mixed by the same run: the mix's inputs after the video, its graph's output mapped.
  const MixGraph mix{{"-f", "lavfi", "-i", "anullsrc", "-i", "file:/s/a.wav"}, "[1:a][2:a]amix[outa]"};
  const std::vector<std::string> copied = {
      "ffmpeg", "-y", "-f", "nut", "-i", "-", "-f", "lavfi", "-i", "anullsrc", "-i", "file:/s/a.wav",
      "-filter_complex", "[1:a][2:a]amix[outa]", "-map", "0:v", "-map", "[outa]",
      "-c:v", "copy", "-video_track_timescale", "12288", "file:/out/a.mp4"};
  EXPECT_EQ(build_export_command(641, 361, 24, MixInput{mix}, "/out/a.mp4", FrameFormat::H264Stream), copied);
  const auto silent_copy = build_export_command(640, 360, 30, std::nullopt, "/out/a.mp4", FrameFormat::H264Stream);
  EXPECT_EQ(*(silent_copy.end() - 2), "15360");
}

TEST(ExportCommand, OddSizesAreCroppedToEven) {
  // BGR frames stay as rendered and ffmpeg crops them; I420 frames are made at the even size.
  const auto bgr = build_export_command(641, 361, 30, std::nullopt, "o.mp4", FrameFormat::Bgr24);
  const auto vf = std::find(bgr.begin(), bgr.end(), "-vf");
  ASSERT_NE(vf, bgr.end());
  EXPECT_EQ(*(vf + 1), "crop=640:360:0:0");
  EXPECT_EQ(bgr[7], "641x361");
  const auto yuv = build_export_command(641, 361, 30, std::nullopt, "o.mp4", FrameFormat::Yuv420);
  EXPECT_EQ(std::find(yuv.begin(), yuv.end(), "-vf"), yuv.end());
  EXPECT_EQ(yuv[7], "640x360");
  EXPECT_EQ(even_output_size(641, 360), std::make_pair(640, 360));
  EXPECT_EQ(even_output_size(1, 1), std::make_pair(0, 0));
}

}  // namespace
}  // namespace kr
