#pragma once
// The audio output device and a music stream on it (SDL2_mixer). Playback plays the
// mixdown through it. The device is opened and closed from one thread (the user
// interface's); a stream's calls are serialised, so any thread may use it. Without an
// output device every call quietly does nothing and reports false.
#include <memory>
#include <mutex>
#include <string>

#include "util/diagnostics.h"

namespace kr {

// Opens the output device unless it is open already: 44100 Hz, signed 16-bit, stereo,
// 2048-sample buffer. False when no device could be opened (the program goes on silent);
// SDL's reason goes to `diagnostics`.
bool open_audio_device(const DiagnosticSink& diagnostics = {});
bool audio_device_open();
// Seconds from a buffer being handed to the output until it is heard: about one buffer,
// which the sound server holds before it plays. 0 with no device open.
double output_delay_seconds();
// Closes the device (for tests and orderly shutdown); unload the streams first.
void close_audio_device();

// One loaded WAV file (16-bit PCM, as the mixdown is written) played on SDL_mixer's music
// channel, owned by whoever plays it (the window's playback). It starts at the very
// sample asked for: SDL_mixer's own WAV player seeks to whole seconds only, which would
// put the sound up to a second off the picture. A file in another rate or channel count
// than the device is converted while it plays. SDL_mixer has a single music channel, so
// one stream per program is the intended use.
class MusicStream {
 public:
  MusicStream();
  ~MusicStream();
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;

  // Loads a file (replacing what was loaded); does not start it. False on failure, with
  // the reason in `diagnostics`.
  bool load(const std::string& path, const DiagnosticSink& diagnostics = {});
  // Plays the loaded file once, from `seconds` into it at this moment: the device takes
  // its next buffer up to one buffer's time later, and that buffer begins where the
  // position has moved on to by then, so the sound keeps time with a clock started
  // here. False when nothing is loaded.
  bool play_from(double seconds);
  void stop();
  void unload();
  bool loaded() const;
  // Still sounding (started and not past the end of the file).
  bool playing() const;
  // Path of the loaded file, "" when none.
  std::string loaded_path() const;

  struct Source;  // the open file and the play position, shared with the audio thread

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<Source> source_;
  std::string path_;
};

}  // namespace kr
