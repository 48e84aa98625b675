// The music stream on SDL's dummy output device.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>

#include "audio/music_stream.h"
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
