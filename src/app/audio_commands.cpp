// The audio mixdown as the editor uses it: a new WAV for playback, loaded into the music
// stream.
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/kinoroll_gui.h"
#include "audio/mixdown.h"
#include "audio/music_stream.h"

namespace fs = std::filesystem;

void KinorollGUI::remove_playback_mix() {
  kr::forget_playback_sound(playback);
  if (!playback.temp_playback_file) return;
  kr::MusicStream& music = playback.music;
  music.stop();
  music.unload();
  std::error_code ec;
  fs::remove(*playback.temp_playback_file, ec);  // a file already gone is fine
  playback.temp_playback_file.reset();
}

bool KinorollGUI::_build_audio_mix() {
  kr::MusicStream& music = playback.music;
  const bool had_mix = playback.temp_playback_file.has_value();
  remove_playback_mix();

  // Nothing to mix, or nothing long enough: the old file is gone either way.
  const kr::RelocationContext relocation = relocation_context();
  const std::vector<kr::MixClip> clips = kr::collect_audio_clips(document.tracks(), relocation);
  if (clips.empty()) return true;
  if (!(document.tracks().project_end() > 0)) return false;
  if (had_mix) {
    music.unload();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  kr::MixResult result;
  try {
    result = kr::make_audio_mix(document.tracks(), relocation);
  } catch (const std::exception& e) {
    // ffmpeg could not be started at all: playback goes on silent instead of failing.
    report_diagnostic(kr::Level::Info, std::string("Audio Mix Error:\n") + e.what());
    playback.temp_playback_file.reset();
    return false;
  }
  playback.temp_playback_file = result.path;
  if (result.path && !music.load(*result.path, diagnostics_sink()))
    report_diagnostic(kr::Level::Info, "Audio Mix Error: the mixdown could not be loaded for playback");
  return result.ok;
}
