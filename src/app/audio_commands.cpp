// The audio mixdown as the editor uses it: a new WAV for playback, loaded into the music
// stream.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/kinoroll_gui.h"
#include "audio/mixdown.h"
#include "audio/music_stream.h"

namespace fs = std::filesystem;

bool KinorollGUI::_build_audio_mix() {
  kr::MusicStream& music = kr::MusicStream::shared();
  std::error_code ec;
  if (playback.temp_playback_file && fs::exists(*playback.temp_playback_file, ec)) {
    music.stop();
    music.unload();
    fs::remove(*playback.temp_playback_file, ec);
  }

  // Nothing to mix, or nothing long enough: the old file is gone either way.
  const std::vector<kr::MixClip> clips =
      kr::collect_audio_clips(tracks, kr::RelocationContext{last_project_path, source.media_folder_path, IS_MAC});
  if (clips.empty()) {
    playback.temp_playback_file.reset();
    return true;
  }
  if (!(tracks.project_end() > 0)) {
    playback.temp_playback_file.reset();
    return false;
  }
  if (playback.temp_playback_file) {
    music.unload();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  kr::MixResult result;
  try {
    result = kr::make_audio_mix(tracks, kr::RelocationContext{last_project_path, source.media_folder_path, IS_MAC});
  } catch (const std::exception& e) {
    // ffmpeg could not be started at all: playback goes on silent instead of failing.
    std::cout << "Audio Mix Error:\n" << e.what() << std::endl;
    playback.temp_playback_file.reset();
    return false;
  }
  playback.temp_playback_file = result.path;
  if (result.path && !music.load(*result.path))
    std::cout << "Audio Mix Error: the mixdown could not be loaded for playback" << std::endl;
  return result.ok;
}
