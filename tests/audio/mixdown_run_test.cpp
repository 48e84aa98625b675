// The mixdown made by ffmpeg: levels, lengths, missing files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "util/process.h"

#include "audio/mixdown.h"
#include "audio/sound_file.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

namespace kr {
namespace {

// Runs real mixes through ffmpeg, decodes the resulting file and judges it by length and by the
// peak level in chosen stretches. Clips built here go into a track table, the fixture mixes the
// table and remembers the output for removal, and the tests compare the peaks with the tone's
// known amplitude of 0.25. Two tests put a script named ffmpeg at the front of PATH to force a
// failure or an endless run, and restore PATH before they check anything. The last tests compare
// mixes of a window with the same part of the whole mix.
ClipPtr audio_clip(const std::string& path, double start, double end, double volume = 100) {
  return make_clip(Json{{"type", "audio"}, {"file_path", path}, {"start_time", start}, {"end_time", end},
                        {"media_offset", 0.0}, {"volume", volume}, {"fade_in", 0.0}, {"fade_out", 0.0}});
}

// Peak of |sample| between two times of a decoded mix.
float peak_between(const DecodedSound& d, double from, double to) {
  // Both times must not be negative, as they become unsigned indexes. The end is held to the
  // samples there are, and a stretch wholly past them gives 0, the same as silence; tests
  // therefore check the duration separately.
  const size_t a = static_cast<size_t>(from * d.rate), b = std::min(d.samples.size(), static_cast<size_t>(to * d.rate));
  float p = 0;
  for (size_t i = a; i < b; ++i) p = std::max(p, std::fabs(d.samples[i]));
  return p;
}

// Gives each test its own folder and tone, and deletes the finished mixes afterwards, also when an
// assertion ended the test early.
struct MixFixture : ::testing::Test {
  test::TempDir dir;
  std::string tone;  // 0.25 amplitude, 3 s
  void SetUp() override { tone = test::make_tone(dir.file("tone.wav"), 3.0, 0.25); }
  void TearDown() override {
    for (const auto& p : made) std::filesystem::remove(p);
  }
  // Records the output for TearDown. Tests that call make_window_mix themselves must add its path
  // to the list on their own.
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
  // Nothing to mix counts as success, so callers must look at the path as well as at ok.
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.path);
}

TEST_F(MixFixture, ProjectOfLengthZeroFails) {
  TrackTable t = TrackTable::standard();
  // Starts and ends at 0, so there is a clip but no length to mix. Unlike a project without audio,
  // this is an error.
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
  // The stretches keep 0.1 s away from the clips' edges. With the silent base there are three
  // inputs, each scaled to 1/3 and raised again by 3, so the tones add to 0.25 + 0.25. When A
  // ends, amix shares among two, and B gets 3/2 of 0.25 = 0.375.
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
  // 50 % of 0.25 is 0.125. The stretches before and after must be silent, which shows the delay
  // and the base filling up to 3 s.
  EXPECT_NEAR(peak_between(d, 1.05, 1.95), 0.125, 0.01);
  EXPECT_LT(peak_between(d, 2.05, 3.0), 0.001);
}

TEST_F(MixFixture, MissingFileIsSkippedAndTheRestMixed) {
  TrackTable t = TrackTable::standard();
  const std::string gone = dir.file("gone.mp3");
  t["Audio 1"].push_back(audio_clip(gone, 0.0, 1.0));
  t["Audio 2"].push_back(audio_clip(tone, 0.0, 1.0));
  // The warning goes to stderr, so the capture must surround the mix and be collected before the
  // test looks at it.
  testing::internal::CaptureStderr();
  const MixResult r = mix(t);
  const std::string out = testing::internal::GetCapturedStderr();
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
  // Missing files are no failure: with none left the outcome equals that of a project without
  // audio.
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.path);
}

// One bad clip must not silence the others: an unusable file is left out and named,
// absurd values are brought into range, and the good tone is still heard.
TEST_F(MixFixture, BadClipsAreLeftOutOrClampedAndTheRestIsHeard) {
  const std::string silent_movie = dir.file("silent.mp4");
  // Makes a valid movie with a picture stream and no audio stream, so the file exists and opens
  // but has nothing to mix.
  test::run_ffmpeg({"-f", "lavfi", "-i", "color=size=32x32:rate=10", "-t", "1", "-pix_fmt", "yuv420p", silent_movie});
  const struct {
    const char* what;
    ClipPtr clip;
    // True where the clip must be named in the result; false where its values are brought into
    // range and it stays in the mix.
    bool left_out;
  } cases[] = {
      {"a text file", audio_clip(test::write_file(dir.file("text.mp3"), std::string(2000, 'x')), 0.0, 1.0), true},
      {"an empty wav", audio_clip(test::write_file(dir.file("empty.wav"), ""), 0.0, 1.0), true},
      {"a movie without sound", audio_clip(silent_movie, 0.0, 1.0), true},
      {"a negative start", audio_clip(tone, -0.5, 1.0), false},
      {"ends before it starts", audio_clip(tone, 1.0, 0.5), true},
      {"an absurd offset", make_clip(Json{{"type", "audio"}, {"file_path", tone}, {"start_time", 0.0}, {"end_time", 1.0},
                                          {"media_offset", 1e300}}), false},
      {"absurd fades and volume", make_clip(Json{{"type", "audio"}, {"file_path", tone}, {"start_time", 0.0},
                                                 {"end_time", 1.0}, {"fade_in", 1e300}, {"fade_out", -1e300},
                                                 {"volume", 1e300}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TrackTable t = TrackTable::standard();
    t["Audio 1"].push_back(c.clip);
    // Outlasts the clip under test, which ends by 1 s, so what is heard from 1.1 s on comes from
    // this tone alone.
    t["Audio 2"].push_back(audio_clip(tone, 0.0, 2.0));
    testing::internal::CaptureStdout();
    const MixResult r = mix(t);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.ok) << out;
    ASSERT_TRUE(r.path) << out;
    EXPECT_EQ(r.left_out.size(), c.left_out ? 1u : 0u) << out;
    if (c.left_out) {
      EXPECT_EQ(r.left_out[0].path, text(*c.clip, "file_path"));
    }
    const DecodedSound d = decode_sound_mono(*r.path, 44100);
    // The tone peaks at 0.25, or at 0.375 when the other clip was mixed and has ended; the bound
    // lies under both.
    EXPECT_GT(peak_between(d, 1.1, 1.9), 0.1) << "the good clip is heard";
  }
}

TEST(MixClamp, ValuesComeIntoRange) {
  MixClip c;
  c.start_time = -1.0;
  c.end_time = 5.0;
  c.media_offset = 0.5;
  c.volume = -20;
  c.fade_in = 10;
  c.fade_out = -1;
  // The second argument is the project's end. Moving the start from -1 to 0 skips 1 s of media, so
  // the offset becomes 0.5 + 1 = 1.5. The end drops from 5 to 3, the 10 s fade is cut to the
  // remaining 3 s, and the negative volume and fade become 0.
  const auto k = clamp_mix_clip(c, 3.0);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->start_time, 0.0);
  EXPECT_EQ(k->media_offset, 1.5) << "the part before 0 is skipped in the media";
  EXPECT_EQ(k->end_time, 3.0);
  EXPECT_EQ(k->volume, 0.0);
  EXPECT_EQ(k->fade_in, 3.0);
  EXPECT_EQ(k->fade_out, 0.0);
  // Now the start equals the project's end, which leaves an empty clip, and the result is no clip
  // at all.
  c.start_time = 3.0;
  EXPECT_FALSE(clamp_mix_clip(c, 3.0)) << "nothing of it on the timeline";
}

TEST_F(MixFixture, AFailingFfmpegIsReportedWithItsErrors) {
  const std::string bin = dir.file("bin");
  test::write_file(bin + "/ffmpeg", "#!/bin/sh\necho 'mix exploded' >&2\nexit 1\n");
  // Without the execute permission the search through PATH would not run the script.
  std::filesystem::permissions(bin + "/ffmpeg", std::filesystem::perms::owner_all);
  // Copied into a string, because the pointer from getenv may no longer hold after setenv.
  const std::string old_path = std::getenv("PATH");
  // The script's folder goes first so that it is found before the real ffmpeg. The tone already
  // exists, as SetUp made it.
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  TrackTable t = TrackTable::standard();
  t["Audio 1"].push_back(audio_clip(tone, 0.0, 1.0));
  testing::internal::CaptureStderr();
  const MixResult r = mix(t);
  const std::string out = testing::internal::GetCapturedStderr();
  // PATH belongs to the whole process, so it is put back before the checks and later tests find
  // the real ffmpeg.
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.path);
  EXPECT_NE(out.find("Audio Mix Error:"), std::string::npos) << out;
  EXPECT_NE(r.ffmpeg_errors.find("mix exploded"), std::string::npos);
}

TEST_F(MixFixture, CancelStopsTheMixAtOnceAndKeepsNothing) {
  // A mix that would run for a day: only the cancel can end it.
  const std::string bin = dir.file("bin");
  // Looked up before PATH changes; afterwards the search would find the script, which would then
  // start itself.
  const std::string real = find_executable("ffmpeg").value();
  // Arguments containing anullsrc mark the mix, which sleeps instead; other calls pass on to the
  // real ffmpeg. exec replaces the shell, so stopping the process stops the sleep itself and
  // leaves no child behind.
  test::write_file(bin + "/ffmpeg", "#!/bin/sh\ncase \"$*\" in *anullsrc*) exec sleep 600;; esac\nexec " + real + " \"$@\"\n");
  std::filesystem::permissions(bin + "/ffmpeg", std::filesystem::perms::owner_all);
  const std::string old_path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  TrackTable t = TrackTable::standard();
  t["Audio 1"].push_back(audio_clip(tone, 0.0, 1.0));
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    // Gives the mix time to get under way, so that the cancel meets a running process.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  testing::internal::CaptureStdout();
  // Called directly because the fixture's mix takes no cancel flag.
  const MixResult r = make_audio_mix(t, {}, &cancel);
  testing::internal::GetCapturedStdout();
  // Must come before the end of the test: the thread refers to the local flag, and destroying an
  // unjoined thread ends the program.
  canceller.join();
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.path);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// Playback mixes only the stretch it plays: any stretch sounds as that part of the
// whole mix (fades under way, renormalisation after a clip has ended), and a project
// ending at 100,000 s makes a file of the stretch, not of the day.
TEST_F(MixFixture, AStretchSoundsAsThatPartOfTheWholeMix) {
  TrackTable t = TrackTable::standard();
  // Fades in from 0.5 to 1.5 s and out from 2.0 to 3.0 s.
  auto faded = audio_clip(tone, 0.5, 3.0);
  (*faded)["fade_in"] = 1.0;
  (*faded)["fade_out"] = 1.0;
  t["Audio 1"].push_back(faded);
  t["Audio 2"].push_back(audio_clip(tone, 0.0, 1.2));  // ends early: the rest comes out louder
  t["Audio 3"].push_back(audio_clip(tone, 3.5, 4.0));  // starts late
  const MixResult whole = mix(t);
  ASSERT_TRUE(whole.path);
  const DecodedSound w = decode_sound_mono(*whole.path, 44100);
  // After the whole length, the windows open inside the fade-in, between the fades, inside the
  // fade-out, and after the faded clip has ended. The second also spans 1.2 s, where the gain
  // changes.
  const MixWindow windows[] = {{0.0, 4.0}, {0.8, 1.6}, {1.6, 2.4}, {2.4, 3.3}, {3.3, 4.0}};
  for (const MixWindow& win : windows) {
    SCOPED_TRACE(std::to_string(win.from) + "-" + std::to_string(win.to));
    const MixResult part = make_window_mix(t, {}, win);
    ASSERT_TRUE(part.path);
    made.push_back(*part.path);
    const DecodedSound p = decode_sound_mono(*part.path, 44100);
    EXPECT_NEAR(p.duration(), win.length(), 0.01);
    // Rounded, since a product a hair under a whole number would be truncated to the sample before
    // and shift the comparison by one.
    const size_t offset = static_cast<size_t>(std::lround(win.from * 44100));
    float worst = 0;
    for (size_t i = 0; i + offset < w.samples.size() && i < p.samples.size(); ++i)
      worst = std::max(worst, std::fabs(p.samples[i] - w.samples[i + offset]));
    // Compares sample by sample, so a wrong gain, fade or position shows, which a peak alone could
    // hide.
    EXPECT_LT(worst, 0.01f);
  }
}

TEST_F(MixFixture, ALongProjectEndMixesOnlyTheStretchPlayed) {
  TrackTable t = TrackTable::standard();
  t["Audio 1"].push_back(audio_clip(tone, 0.0, 2.0));
  t["Audio 2"].push_back(audio_clip(tone, 99998.0, 100000.0));
  const double end = t.project_end();
  // Starts on the first clip, between the two clips, and 10 s before the end, where the window is
  // cut short.
  for (double from : {0.0, 50000.0, 99990.0}) {
    const MixWindow win = playback_mix_window(from, end, PLAYBACK_FIRST_MIX_SECONDS);
    const MixResult r = make_window_mix(t, {}, win);
    ASSERT_TRUE(r.path);
    made.push_back(*r.path);
    // The file may be no larger than one of the window's full length, however late the project
    // ends.
    EXPECT_LE(std::filesystem::file_size(*r.path), mix_file_bytes(PLAYBACK_FIRST_MIX_SECONDS)) << from;
    const DecodedSound d = decode_sound_mono(*r.path, 44100);
    EXPECT_NEAR(d.duration(), win.length(), 0.01);
    if (from == 99990.0) {
      // The last clip starts at 99998, which is 8 s into this window. The first clip ended long
      // ago but still counts among the three inputs, so the gain is 3/2, as in the whole mix.
      EXPECT_NEAR(peak_between(d, 8.1, 9.9), 0.25 * 3 / 2, 0.02) << "the tone at the very end";
    }
  }
}

}  // namespace
}  // namespace kr
