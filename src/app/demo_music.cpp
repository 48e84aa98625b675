// The demo's music, synthesised: a pad, a bass and a plucked arpeggio over a four-chord
// progression, written as a 16-bit stereo WAV file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "app/demo_project.h"

namespace kr {

namespace {

constexpr int RATE = 44100;
constexpr double CHORD_SECONDS = 2.0;
constexpr double NOTE_SECONDS = 0.25;

double midi_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// C, A minor, F, G, twice: root position triads from middle C upwards.
struct Chord {
  int notes[3];
};
constexpr Chord PROGRESSION[] = {{{60, 64, 67}}, {{57, 60, 64}}, {{53, 57, 60}}, {{55, 59, 62}}};

struct Stereo {
  std::vector<float> left, right;
  explicit Stereo(size_t n) : left(n), right(n) {}
  // A tone from `start` for `length` seconds; `pan` -1 (left) to 1 (right).
  template <class Envelope>
  void add(double hz, double start, double length, double gain, double pan, Envelope envelope) {
    const size_t first = static_cast<size_t>(start * RATE);
    const size_t count = static_cast<size_t>(length * RATE);
    const double l = gain * (1.0 - pan) / 2.0, r = gain * (1.0 + pan) / 2.0;
    for (size_t i = 0; i < count && first + i < left.size(); ++i) {
      const double t = static_cast<double>(i) / RATE;
      const double phase = 2.0 * std::numbers::pi * hz * t;
      // A little of the octave and the fifth above makes a sine sound like an instrument.
      const double v = (std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase)) * envelope(t, length);
      left[first + i] += static_cast<float>(v * l);
      right[first + i] += static_cast<float>(v * r);
    }
  }
};

double pad_envelope(double t, double length) { return std::min({1.0, t / 0.4, (length - t) / 0.4}); }
double pluck_envelope(double t, double) { return std::exp(-t * 7.0) * std::min(1.0, t / 0.005); }

Stereo compose() {
  Stereo s(static_cast<size_t>(DEMO_MUSIC_SECONDS * RATE));
  const int chords = static_cast<int>(DEMO_MUSIC_SECONDS / CHORD_SECONDS);
  for (int c = 0; c < chords; ++c) {
    const Chord& chord = PROGRESSION[c % 4];
    const double at = c * CHORD_SECONDS;
    for (int n : chord.notes) s.add(midi_hz(n), at, CHORD_SECONDS, 0.12, -0.3, pad_envelope);
    s.add(midi_hz(chord.notes[0] - 24), at, CHORD_SECONDS, 0.35, 0.0, pad_envelope);
    // Up and down the chord an octave higher, one note each eighth.
    constexpr int pattern[] = {0, 1, 2, 1, 0, 2, 1, 2};
    for (int k = 0; k < 8; ++k)
      s.add(midi_hz(chord.notes[pattern[k]] + 12), at + k * NOTE_SECONDS, NOTE_SECONDS * 3, 0.3, 0.4,
            pluck_envelope);
  }
  return s;
}

void put16(std::ofstream& out, uint16_t v) { out.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8)); }
void put32(std::ofstream& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xffff));
  put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace

void write_demo_music(const std::string& wav_path) {
  const Stereo s = compose();
  float peak = 1e-6f;
  for (size_t i = 0; i < s.left.size(); ++i) peak = std::max({peak, std::abs(s.left[i]), std::abs(s.right[i])});
  const float gain = 0.8f / peak;

  std::ofstream out(wav_path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + wav_path);
  const uint32_t data_bytes = static_cast<uint32_t>(s.left.size() * 4);
  out.write("RIFF", 4);
  put32(out, 36 + data_bytes);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 2);
  put32(out, RATE);
  put32(out, RATE * 4);
  put16(out, 4);
  put16(out, 16);
  out.write("data", 4);
  put32(out, data_bytes);
  for (size_t i = 0; i < s.left.size(); ++i)
    for (float v : {s.left[i], s.right[i]})
      put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v * gain, -1.0f, 1.0f) * 32767))));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + wav_path);
}

}  // namespace kr
