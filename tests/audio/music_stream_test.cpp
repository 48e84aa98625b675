// The music stream on SDL's dummy output device.
#include <gtest/gtest.h>

#include <signal.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio/music_stream.h"
#include "audio/wav_layout.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

namespace kr {
namespace {

TEST(MusicStream, LoadPlayFromAPositionStopAndUnload) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);  // no sound card needed
  ASSERT_TRUE(open_audio_device());
  EXPECT_TRUE(open_audio_device());  // a second open is a no-op
  test::TempDir dir;
  const std::string path = test::make_tone(dir.file("mix.wav"), 2.0, 0.2, 440, 2);
  MusicStream m;
  ASSERT_TRUE(m.load(path));
  EXPECT_EQ(m.loaded_path(), path);
  EXPECT_TRUE(m.play_from(1.5));
  EXPECT_TRUE(m.playing());
  m.stop();
  EXPECT_FALSE(m.playing());
  m.unload();
  EXPECT_FALSE(m.loaded());
  EXPECT_FALSE(m.play_from(0.0));
  m.stop();    // harmless with nothing loaded
  m.unload();  // and again
  EXPECT_FALSE(m.load(test::write_file(dir.file("bad.wav"), "not a sound")));
  EXPECT_FALSE(m.loaded());
  close_audio_device();
  EXPECT_FALSE(m.load(path));  // no device: refused, not a crash
}

// What the device is handed: the frame where the sound first leaves silence (and when
// that buffer was handed over) and the first frame of the click after it.
struct Heard {
  std::atomic<long long> frames{0}, first_sound{-1}, click{-1};
  std::chrono::steady_clock::time_point first_sound_at;
};

void listen(void* udata, Uint8* stream, int len) {
  auto& h = *static_cast<Heard*>(udata);
  const auto* samples = reinterpret_cast<const Sint16*>(stream);
  const int frames = len / 4;  // 16-bit stereo
  for (int i = 0; i < frames; ++i) {
    const int left = samples[2 * i];
    if (h.first_sound < 0 && std::abs(left) > 1000) {
      h.first_sound_at = std::chrono::steady_clock::now();
      h.first_sound = h.frames + i;
    }
    if (h.first_sound >= 0 && h.click < 0 && left > 20000) h.click = h.frames + i;
  }
  h.frames += frames;
}

// The sound must start at the sample asked for: SDL_mixer's own WAV player rounds the
// position down to whole seconds, which put playback's sound up to a second behind the
// picture. And it keeps time with the moment it was asked: the first buffer, taken a
// little later, begins that much further on. The file holds a quiet level throughout and
// a loud click at 1 s, so the click must follow the start of the sound by 1 s minus the
// position minus the wait for the first buffer.
TEST(MusicStream, PlaysFromTheExactSampleAskedFor) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ASSERT_TRUE(open_audio_device());
  int rate = 0, channels = 0;
  Uint16 format = 0;
  ASSERT_NE(Mix_QuerySpec(&rate, &format, &channels), 0);
  ASSERT_EQ(channels, 2);
  struct Case {
    int rate, channels;
    double from, tolerance;  // seconds
  };
  const Case cases[] = {
      {44100, 2, 0.0, 0.0005},
      {44100, 2, 0.5, 0.0005},
      {44100, 2, 0.25, 0.0005},
      {48000, 1, 0.5, 0.002},  // converted to the device's rate and channels
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, from " + std::to_string(c.from));
    const std::string level = "0.1+0.8*between(t\\,1\\,1.002)";
    std::string layout = level;
    for (int ch = 1; ch < c.channels; ++ch) layout += "|" + level;
    const std::string path = dir.file("click-" + std::to_string(c.rate) + "-" + std::to_string(c.channels) + ".wav");
    test::run_ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + layout + ":s=" + std::to_string(c.rate) + ":d=1.5", "-c:a",
                      "pcm_s16le", path});
    MusicStream m;
    ASSERT_TRUE(m.load(path));
    Heard heard;
    Mix_SetPostMix(listen, &heard);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(m.play_from(c.from));
    for (int i = 0; i < 400 && heard.click < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Mix_SetPostMix(nullptr, nullptr);
    ASSERT_GE(heard.click, 0);
    const double waited = std::chrono::duration<double>(heard.first_sound_at - asked).count();
    EXPECT_NEAR(static_cast<double>(heard.click - heard.first_sound) / rate, 1.0 - c.from - waited, c.tolerance);
  }
  MusicStream past_the_end;
  ASSERT_TRUE(past_the_end.load(dir.file("click-44100-2.wav")));
  EXPECT_TRUE(past_the_end.play_from(9.0));
  EXPECT_FALSE(past_the_end.playing());
  close_audio_device();
}

TEST(WavLayout, FindsTheSamplesOrSaysWhyNot) {
  auto u16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; };
  auto u32 = [&](long long v) { return u16(static_cast<int>(v & 0xFFFF)) + u16(static_cast<int>((v >> 16) & 0xFFFF)); };
  auto fmt = [&](int tag, int channels, int bits, const std::string& extra = "") {
    const std::string body = u16(tag) + u16(channels) + u32(44100) + u32(44100 * channels * bits / 8) +
                             u16(channels * bits / 8) + u16(bits) + extra;
    return "fmt " + u32(static_cast<long long>(body.size())) + body;
  };
  const std::string extensible_pcm = u16(22) + u16(16) + u32(3) + u16(1) + std::string(14, '\0');
  const std::string list = "LIST" + u32(5) + "INFOx" + std::string(1, '\0');  // odd size, padded
  auto wav = [&](const std::string& chunks) { return "RIFF" + u32(0) + "WAVE" + chunks; };
  struct Case {
    const char* what;
    std::string head;
    std::uint64_t file_size;
    std::uint64_t offset, bytes;  // expected, when no error
    const char* error;
  };
  const std::string plain = wav(fmt(1, 2, 16) + "data" + u32(4000));
  const Case cases[] = {
      {"plain", plain, plain.size() + 4000, plain.size(), 4000, nullptr},
      {"a list chunk of odd size first", wav(list + fmt(1, 2, 16) + "data" + u32(400)), 1000, 12 + 14 + 24 + 8, 400, nullptr},
      {"extensible PCM", wav(fmt(0xFFFE, 2, 16, extensible_pcm) + "data" + u32(400)), 1000, 12 + 48 + 8, 400, nullptr},
      {"a size never filled in runs to the end, whole frames", plain.substr(0, plain.size() - 4) + u32(0xFFFFFFFF),
       plain.size() + 1003, plain.size(), 1000, nullptr},
      {"not RIFF", "OggS" + std::string(40, '\0'), 44, 0, 0, "not a WAV file"},
      {"8-bit", wav(fmt(1, 2, 8) + "data" + u32(4)), 100, 0, 0, "not 16-bit PCM"},
      {"float", wav(fmt(3, 2, 16) + "data" + u32(4)), 100, 0, 0, "not 16-bit PCM"},
      {"no data", wav(fmt(1, 2, 16)), 100, 0, 0, "no sample data"},
      {"data first", wav("data" + u32(4) + fmt(1, 2, 16)), 100, 0, 0, "sample data before the format chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.error) {
      try {
        parse_wav_layout(c.head, c.file_size);
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      continue;
    }
    const WavLayout w = parse_wav_layout(c.head, c.file_size);
    EXPECT_EQ(w.data_offset, c.offset);
    EXPECT_EQ(w.data_bytes, c.bytes);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.block_align, 4);
  }
}

// The editor ends on Ctrl+C and `kill`; opening the sound device must not take those
// signals over (SDL would turn them into a quit event nobody reads).
TEST(MusicStream, OpeningTheDeviceLeavesTheQuitSignalsAlone) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  close_audio_device();
  ASSERT_TRUE(open_audio_device());
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    struct sigaction now {};
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
  close_audio_device();
}

}  // namespace
}  // namespace kr
