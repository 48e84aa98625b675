#include "audio/music_stream.h"

#include "util/regular_file.h"

#include <SDL.h>
#include <SDL_mixer.h>

namespace kr {

bool open_audio_device(const DiagnosticSink& diagnostics) {
  if (audio_device_open()) return true;
  // SDL would otherwise take SIGINT and SIGTERM for its own quit event, which nothing
  // here reads: Ctrl+C and `kill` would be swallowed.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    report(diagnostics, Level::Warning, std::string("Audio device error: ") + SDL_GetError());
    return false;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 2048) != 0) {
    report(diagnostics, Level::Warning, std::string("Audio device error: ") + Mix_GetError());
    return false;
  }
  return true;
}

bool audio_device_open() {
  // SDL_mixer knows; a copy of its state here could only drift from it.
  int frequency = 0, channels = 0;
  Uint16 format = 0;
  return Mix_QuerySpec(&frequency, &format, &channels) != 0;
}

void close_audio_device() {
  if (!audio_device_open()) return;
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

MusicStream::~MusicStream() { unload(); }

bool MusicStream::load(const std::string& path, const DiagnosticSink& diagnostics) {
  std::lock_guard lock(mutex_);
  if (music_) {
    Mix_HaltMusic();
    Mix_FreeMusic(music_);
    music_ = nullptr;
    path_.clear();
  }
  if (!audio_device_open()) return false;
  // SDL would wait forever on a pipe.
  if (auto problem = regular_file_problem(path)) {
    report(diagnostics, Level::Warning, "Music load error: " + *problem);
    return false;
  }
  music_ = Mix_LoadMUS(path.c_str());
  if (!music_) {
    report(diagnostics, Level::Warning, std::string("Music load error: ") + Mix_GetError());
    return false;
  }
  path_ = path;
  return true;
}

bool MusicStream::play_from(double seconds) {
  std::lock_guard lock(mutex_);
  if (!music_) return false;
  // Fading in over 0 ms is the one call that starts at a position in a single step.
  return Mix_FadeInMusicPos(music_, 1, 0, seconds > 0 ? seconds : 0.0) == 0;
}

void MusicStream::stop() {
  std::lock_guard lock(mutex_);
  if (music_) Mix_HaltMusic();
}

void MusicStream::unload() {
  std::lock_guard lock(mutex_);
  if (!music_) return;
  Mix_HaltMusic();
  Mix_FreeMusic(music_);
  music_ = nullptr;
  path_.clear();
}

bool MusicStream::loaded() const {
  std::lock_guard lock(mutex_);
  return music_ != nullptr;
}

bool MusicStream::playing() const {
  std::lock_guard lock(mutex_);
  return music_ != nullptr && Mix_PlayingMusic() != 0;
}

std::string MusicStream::loaded_path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

}  // namespace kr
