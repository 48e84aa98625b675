#pragma once
// The audio output device and a music stream on it (SDL2_mixer). Playback plays the
// mixdown through it. The device is opened and closed from one thread (the user
// interface's); a stream's calls are serialised, so any thread may use it. Without an
// output device every call quietly does nothing and reports false.
#include <mutex>
#include <string>

#include "util/diagnostics.h"

typedef struct _Mix_Music Mix_Music;

namespace kr {

// Opens the output device unless it is open already: 44100 Hz, signed 16-bit, stereo,
// 2048-sample buffer. False when no device could be opened (the program goes on silent);
// SDL's reason goes to `diagnostics`.
bool open_audio_device(const DiagnosticSink& diagnostics = {});
bool audio_device_open();
// Closes the device (for tests and orderly shutdown); unload the streams first.
void close_audio_device();

// One loaded file on SDL_mixer's music channel, owned by whoever plays it (the
// window's playback). SDL_mixer has a single music channel, so one stream per program
// is the intended use.
class MusicStream {
 public:
  MusicStream() = default;
  ~MusicStream();
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;

  // Loads a file (replacing what was loaded); does not start it. False on failure, with
  // SDL's reason in `diagnostics`.
  bool load(const std::string& path, const DiagnosticSink& diagnostics = {});
  // Plays the loaded file once, from `seconds` into it. False when nothing is loaded
  // or the device refuses.
  bool play_from(double seconds);
  void stop();
  void unload();
  bool loaded() const;
  bool playing() const;
  // Path of the loaded file, "" when none.
  std::string loaded_path() const;

 private:
  mutable std::mutex mutex_;
  Mix_Music* music_ = nullptr;
  std::string path_;
};

}  // namespace kr
