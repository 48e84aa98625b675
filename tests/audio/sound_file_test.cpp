// Decoding sound files to mono samples and the peak envelope audio clips carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/sound_file.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

namespace kr {
namespace {

TEST(PeakEnvelope, RunsOfEightyNormalisedToTheLoudest) {
  std::vector<float> s(200, 0.0f);
  s[10] = -0.5f;   // run 0: sign does not matter
  s[100] = 0.25f;  // run 1
  s[199] = 0.1f;   // run 2 is the short tail (40 samples)
  const auto env = peak_envelope(s);
  ASSERT_EQ(env.size(), 3u);
  EXPECT_DOUBLE_EQ(env[0], 1.0);
  EXPECT_DOUBLE_EQ(env[1], 0.5);
  EXPECT_NEAR(env[2], 0.2, 1e-7);
}

TEST(PeakEnvelope, SilenceStaysZeroAndEmptyStaysEmpty) {
  EXPECT_EQ(peak_envelope(std::vector<float>(160, 0.0f)), std::vector<double>(2, 0.0));
  EXPECT_TRUE(peak_envelope({}).empty());
}

TEST(SoundFile, OneSecondToneInEveryFormat) {
  test::TempDir dir;
  for (const char* ext : {"wav", "mp3", "m4a", "aac"}) {
    SCOPED_TRACE(ext);
    const std::string path = test::make_tone(dir.file(std::string("tone.") + ext), 1.0, 0.5, 440, 2);
    const SoundSummary s = analyse_sound_file(path);
    // Compressed formats add encoder padding of a few dozen milliseconds.
    EXPECT_NEAR(s.duration, 1.0, 0.06);
    EXPECT_NEAR(static_cast<double>(s.waveform.size()), 100.0, 6.0);
    ASSERT_FALSE(s.waveform.empty());
    EXPECT_DOUBLE_EQ(*std::max_element(s.waveform.begin(), s.waveform.end()), 1.0);
  }
}

TEST(SoundFile, WavToneIsExactlyOneHundredValues) {
  test::TempDir dir;
  const SoundSummary s = analyse_sound_file(test::make_tone(dir.file("tone.wav"), 1.0, 0.5));
  EXPECT_EQ(s.waveform.size(), 100u);
  EXPECT_DOUBLE_EQ(s.duration, 1.0);
  // A steady tone: every 10 ms run holds nearly the same peak.
  EXPECT_GT(*std::min_element(s.waveform.begin(), s.waveform.end()), 0.95);
}

TEST(SoundFile, DecodesToRequestedRateAndMixesChannelsToMono) {
  test::TempDir dir;
  const std::string path = dir.file("stereo.wav");
  // Left +0.5, right -0.5 cancel out in a mono mix-down; left 0.5 right 0.5 would not.
  test::run_ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.4|0.2:s=48000:d=0.5", path});
  const DecodedSound d = decode_sound_mono(path, 22050);
  EXPECT_EQ(d.rate, 22050);
  EXPECT_NEAR(d.duration(), 0.5, 0.002);
  ASSERT_GT(d.samples.size(), 1000u);
  const float mid = d.samples[d.samples.size() / 2];
  EXPECT_GT(mid, 0.15f);
  EXPECT_LT(mid, 0.45f);
}

TEST(SoundFile, BadFilesGiveAClearError) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing", dir.file("nothing-here.mp3")},
      {"garbage", test::write_file(dir.file("noise.mp3"), std::string(4096, '\x7f'))},
      {"empty", test::write_file(dir.file("empty.wav"), "")},
      {"picture", test::write_file(dir.file("pic.wav"), "\x89PNG\r\n\x1a\n not really")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      analyse_sound_file(c.path);
      ADD_FAILURE() << "no error for " << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
}

TEST(SoundFile, MovieWithoutSoundIsAnError) {
  test::TempDir dir;
  const std::string path = dir.file("silent.mp4");
  test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32:d=0.2", "-c:v", "libx264", path});
  EXPECT_THROW(decode_sound_mono(path, 8000), std::runtime_error);
}

}  // namespace
}  // namespace kr
