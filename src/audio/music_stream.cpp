#include "audio/music_stream.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include <SDL.h>
#include <SDL_mixer.h>

#include "audio/wav_layout.h"
#include "util/regular_file.h"

namespace kr {

namespace {
// Samples of the output buffer asked of SDL: small enough that the sound follows the
// playhead closely, large enough not to run dry on a busy machine.
constexpr int OUTPUT_BUFFER_SAMPLES = 2048;
// Enough of a WAV file's beginning for its chunks up to the sample data.
constexpr size_t WAV_HEAD_BYTES = 65536;
}  // namespace

bool open_audio_device(const DiagnosticSink& diagnostics) {
  if (audio_device_open()) return true;
  // SDL would otherwise take SIGINT and SIGTERM for its own quit event, which nothing
  // here reads: Ctrl+C and `kill` would be swallowed.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    report(diagnostics, Level::Warning, std::string("Audio device error: ") + SDL_GetError());
    return false;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, OUTPUT_BUFFER_SAMPLES) != 0) {
    report(diagnostics, Level::Warning, std::string("Audio device error: ") + Mix_GetError());
    return false;
  }
  return true;
}

namespace {

struct DeviceSpec {
  int frequency = 0, channels = 0;
  Uint16 format = 0;
};

// What the open device plays; nothing when none is open. SDL_mixer knows: a copy of its
// state here could only drift from it.
std::optional<DeviceSpec> device_spec() {
  DeviceSpec d;
  if (Mix_QuerySpec(&d.frequency, &d.format, &d.channels) == 0 || d.frequency <= 0) return std::nullopt;
  return d;
}

}  // namespace

bool audio_device_open() { return device_spec().has_value(); }

double output_delay_seconds() {
  const auto d = device_spec();
  return d ? static_cast<double>(OUTPUT_BUFFER_SAMPLES) / d->frequency : 0.0;
}

void close_audio_device() {
  if (!audio_device_open()) return;
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

struct MusicStream::Source {
  ~Source() {
    if (convert) SDL_FreeAudioStream(convert);
    if (fd >= 0) ::close(fd);
  }
  std::mutex lock;  // held by the audio thread while it fills a buffer
  int fd = -1;
  WavLayout wav;
  std::uint64_t next_frame = 0;  // the next frame of the file to be heard
  bool playing = false;
  // Asked to play at this moment, and no buffer filled since (see play_from).
  std::optional<std::chrono::steady_clock::time_point> asked_at;
  SDL_AudioStream* convert = nullptr;  // file format to the device's, when they differ
};

namespace {

// Reads the file's frames from `frame` into `out` (at most `bytes`, whole frames); the
// bytes read.
size_t read_frames(const MusicStream::Source& s, std::uint64_t frame, Uint8* out, size_t bytes) {
  const std::uint64_t total = s.wav.data_bytes / s.wav.block_align;
  if (frame >= total) return 0;
  const size_t want = static_cast<size_t>(std::min<std::uint64_t>(bytes / s.wav.block_align, total - frame)) * s.wav.block_align;
  size_t done = 0;
  while (done < want) {
    const ssize_t n = ::pread(s.fd, out + done, want - done, static_cast<off_t>(s.wav.data_offset + frame * s.wav.block_align + done));
    if (n <= 0) break;  // the file shrank or cannot be read: the sound ends here
    done += static_cast<size_t>(n);
  }
  return done - done % s.wav.block_align;
}

// SDL_mixer's music hook: fills one output buffer (already silent) from the file.
void fill_output(void* udata, Uint8* stream, int len) {
  auto& s = *static_cast<MusicStream::Source*>(udata);
  std::lock_guard guard(s.lock);
  if (!s.playing || len <= 0) return;
  if (s.asked_at) {
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - *s.asked_at).count();
    s.next_frame += static_cast<std::uint64_t>(std::llround(std::max(0.0, waited) * s.wav.rate));
    s.asked_at.reset();
  }
  if (!s.convert) {
    const size_t got = read_frames(s, s.next_frame, stream, static_cast<size_t>(len));
    s.next_frame += got / s.wav.block_align;
    if (got < static_cast<size_t>(len)) s.playing = false;
    return;
  }
  Uint8 chunk[16384];
  while (SDL_AudioStreamAvailable(s.convert) < len) {
    const size_t got = read_frames(s, s.next_frame, chunk, sizeof chunk);
    if (got == 0) {
      SDL_AudioStreamFlush(s.convert);
      break;
    }
    s.next_frame += got / s.wav.block_align;
    SDL_AudioStreamPut(s.convert, chunk, static_cast<int>(got));
  }
  const int got = SDL_AudioStreamGet(s.convert, stream, len);
  if (got < len) s.playing = false;
}

}  // namespace

MusicStream::MusicStream() = default;

MusicStream::~MusicStream() { unload(); }

bool MusicStream::load(const std::string& path, const DiagnosticSink& diagnostics) {
  unload();
  std::lock_guard lock(mutex_);
  const std::optional<DeviceSpec> device = device_spec();
  if (!device) return false;
  auto fail = [&](const std::string& why) {
    report(diagnostics, Level::Warning, "Music load error: " + path + ": " + why);
    return false;
  };
  auto source = std::make_unique<Source>();
  try {
    // Never blocks on a pipe: only a regular file is opened.
    std::uint64_t size = 0;
    source->fd = open_regular_file(path, size);
    std::string head(WAV_HEAD_BYTES, '\0');
    const ssize_t n = ::pread(source->fd, head.data(), head.size(), 0);
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    source->wav = parse_wav_layout(head, size);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  const WavLayout& wav = source->wav;
  if (wav.rate != device->frequency || wav.channels != device->channels || device->format != AUDIO_S16LSB) {
    source->convert = SDL_NewAudioStream(AUDIO_S16LSB, static_cast<Uint8>(wav.channels), wav.rate, device->format,
                                         static_cast<Uint8>(device->channels), device->frequency);
    if (!source->convert) return fail(SDL_GetError());
  }
  source_ = std::move(source);
  path_ = path;
  Mix_HookMusic(fill_output, source_.get());
  return true;
}

bool MusicStream::play_from(double seconds) {
  std::lock_guard lock(mutex_);
  if (!source_) return false;
  Source& s = *source_;
  std::lock_guard guard(s.lock);
  s.next_frame = static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * s.wav.rate));
  s.asked_at = std::chrono::steady_clock::now();
  if (s.convert) SDL_AudioStreamClear(s.convert);
  s.playing = s.next_frame < s.wav.data_bytes / s.wav.block_align;
  return true;
}

void MusicStream::stop() {
  std::lock_guard lock(mutex_);
  if (!source_) return;
  std::lock_guard guard(source_->lock);
  source_->playing = false;
}

void MusicStream::unload() {
  std::lock_guard lock(mutex_);
  if (!source_) return;
  // Once the hook is replaced no buffer is being filled from the old file.
  Mix_HookMusic(nullptr, nullptr);
  source_.reset();
  path_.clear();
}

bool MusicStream::loaded() const {
  std::lock_guard lock(mutex_);
  return source_ != nullptr;
}

bool MusicStream::playing() const {
  std::lock_guard lock(mutex_);
  if (!source_) return false;
  std::lock_guard guard(source_->lock);
  return source_->playing;
}

std::string MusicStream::loaded_path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

}  // namespace kr
