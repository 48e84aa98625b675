#pragma once
// Decoding sound files (mp3, wav, m4a, aac and anything else libavformat reads) to mono
// floating-point samples, and the peak envelope that audio clips carry as `waveform`.
#include <optional>
#include <string>
#include <vector>

namespace kr {

// Rate of the decode the peak envelope is measured on, and its values per second.
inline constexpr int ENVELOPE_RATE = 8000;
inline constexpr int ENVELOPE_VALUES_PER_SECOND = 100;

struct DecodedSound {
  std::vector<float> samples;  // mono, -1 … 1
  int rate = 0;
  double duration() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0.0; }
};

// Decodes the whole file, mixing all channels down to one and resampling to `rate`.
// Throws std::runtime_error with a readable text when the file cannot be opened, holds
// no sound stream or cannot be decoded.
DecodedSound decode_sound_mono(const std::string& path, int rate);

// Why the file cannot be mixed (cannot be opened, holds no sound stream, nothing of it
// decodes), or nothing when at least its first sound decodes.
std::optional<std::string> sound_problem(const std::string& path);

// Largest absolute sample of each run of `run` samples (the last run may be shorter),
// divided by the largest of them when that is above 0.
std::vector<double> peak_envelope(const std::vector<float>& samples, int run = ENVELOPE_RATE / ENVELOPE_VALUES_PER_SECOND);

// What a new audio clip needs from its file: its length in seconds (decoded samples at
// 8000 Hz divided by 8000) and its peak envelope (100 values per second).
struct SoundSummary {
  double duration = 0.0;
  std::vector<double> waveform;
};
SoundSummary analyse_sound_file(const std::string& path);

}  // namespace kr
