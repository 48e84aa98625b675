// The mixdown made by ffmpeg: levels, lengths, missing files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/mixdown.h"
#include "audio/sound_file.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

namespace kr {
namespace {

ClipPtr audio_clip(const std::string& path, double start, double end, double volume = 100) {
  return make_clip(Json{{"type", "audio"}, {"file_path", path}, {"start_time", start}, {"end_time", end},
                        {"media_offset", 0.0}, {"volume", volume}, {"fade_in", 0.0}, {"fade_out", 0.0}});
}

// Peak of |sample| between two times of a decoded mix.
float peak_between(const DecodedSound& d, double from, double to) {
  const size_t a = static_cast<size_t>(from * d.rate), b = std::min(d.samples.size(), static_cast<size_t>(to * d.rate));
  float p = 0;
  for (size_t i = a; i < b; ++i) p = std::max(p, std::fabs(d.samples[i]));
  return p;
}

struct MixFixture : ::testing::Test {
  test::TempDir dir;
  std::string tone;  // 0.25 amplitude, 3 s
  void SetUp() override { tone = test::make_tone(dir.file("tone.wav"), 3.0, 0.25); }
  void TearDown() override {
    for (const auto& p : made) std::filesystem::remove(p);
  }
  MixResult mix(const TrackTable& t) {
    MixResult r = make_audio_mix(t, {});
    if (r.path) made.push_back(*r.path);
    return r;
  }
  std::vector<std::string> made;
};

TEST_F(MixFixture, NoAudioClipsMeansNoMixdown) {
  TrackTable t = TrackTable::standard();
  t["Video 1"].push_back(make_clip(Json{{"type", "video"}, {"start_time", 0.0}, {"end_time", 2.0}}));
  const MixResult r = mix(t);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.path);
}

TEST_F(MixFixture, ProjectOfLengthZeroFails) {
  TrackTable t = TrackTable::standard();
  t["Audio 1"].push_back(audio_clip(tone, 0.0, 0.0));
  const MixResult r = mix(t);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.path);
}

TEST_F(MixFixture, OverlappingClipsAreSummedAndLaterOnesRenormalised) {
  // A: 0–1 s, B: 0–2 s, both the same tone at full volume. While both run they add up
  // (0.5); once A has ended B comes out at 3/2 of its level (0.375).
  TrackTable t = TrackTable::standard();
  t["Audio 1"].push_back(audio_clip(tone, 0.0, 1.0));
  t["Audio 2"].push_back(audio_clip(tone, 0.0, 2.0));
  const MixResult r = mix(t);
  ASSERT_TRUE(r.ok);
  ASSERT_TRUE(r.path);
  const DecodedSound d = decode_sound_mono(*r.path, 44100);
  EXPECT_NEAR(d.duration(), 2.0, 0.01);
  EXPECT_NEAR(peak_between(d, 0.1, 0.9), 0.5, 0.02);
  EXPECT_NEAR(peak_between(d, 1.1, 1.9), 0.375, 0.02);
}

TEST_F(MixFixture, DelayVolumeSilenceAfterAndCutAtProjectEnd) {
  // One clip at 50 % from 1.0 to 2.0 s; a video clip makes the project 3 s long; a
  // second clip runs past the end and is cut off.
  TrackTable t = TrackTable::standard();
  t["Audio 1"].push_back(audio_clip(tone, 1.0, 2.0, 50));
  t["Video 1"].push_back(make_clip(Json{{"type", "video"}, {"start_time", 0.0}, {"end_time", 3.0}}));
  const MixResult r = mix(t);
  ASSERT_TRUE(r.path);
  const DecodedSound d = decode_sound_mono(*r.path, 44100);
  EXPECT_NEAR(d.duration(), 3.0, 0.01);
  EXPECT_LT(peak_between(d, 0.0, 0.95), 0.001);
  EXPECT_NEAR(peak_between(d, 1.05, 1.95), 0.125, 0.01);
  EXPECT_LT(peak_between(d, 2.05, 3.0), 0.001);
}

TEST_F(MixFixture, MissingFileIsSkippedAndTheRestMixed) {
  TrackTable t = TrackTable::standard();
  const std::string gone = dir.file("gone.mp3");
  t["Audio 1"].push_back(audio_clip(gone, 0.0, 1.0));
  t["Audio 2"].push_back(audio_clip(tone, 0.0, 1.0));
  testing::internal::CaptureStdout();
  const MixResult r = mix(t);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Skip missing audio: " + gone), std::string::npos) << out;
  ASSERT_TRUE(r.path);
  EXPECT_EQ(r.skipped, std::vector<std::string>{gone});
  const DecodedSound d = decode_sound_mono(*r.path, 44100);
  EXPECT_NEAR(peak_between(d, 0.1, 0.9), 0.25, 0.02);
}

TEST_F(MixFixture, OnlyMissingFilesMeansNoMixdown) {
  TrackTable t = TrackTable::standard();
  t["Audio 1"].push_back(audio_clip(dir.file("gone.wav"), 0.0, 1.0));
  testing::internal::CaptureStdout();
  const MixResult r = mix(t);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.path);
}

TEST_F(MixFixture, UndecodableFileMakesFfmpegFailWithItsErrorsPrinted) {
  TrackTable t = TrackTable::standard();
  t["Audio 1"].push_back(audio_clip(test::write_file(dir.file("broken.mp3"), std::string(2000, 'x')), 0.0, 1.0));
  testing::internal::CaptureStdout();
  const MixResult r = mix(t);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.path);
  EXPECT_NE(out.find("Audio Mix Error:"), std::string::npos) << out;
  EXPECT_FALSE(r.ffmpeg_errors.empty());
}

}  // namespace
}  // namespace kr
