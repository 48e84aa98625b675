/*
 * Locates the samples of a 16-bit PCM WAV file from its leading bytes and total size. It walks
 * chunk by chunk, takes the layout from the format chunk and returns at the data chunk that
 * follows; anything unsuitable throws std::runtime_error.
 */
#include "audio/wav_layout.h"

#include <algorithm>
#include <stdexcept>

namespace kr {

namespace {

// Little-endian number of up to four bytes: 0x44 0xAC gives 0xAC44, or 44100. The caller must
// ensure that the bytes lie within s.
std::uint32_t le(const std::string& s, size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

}  // namespace

WavLayout parse_wav_layout(const std::string& head, std::uint64_t file_size) {
  if (head.size() < 12 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0)
    throw std::runtime_error("not a WAV file");
  WavLayout w;
  bool have_format = false;
  for (size_t at = 12; at + 8 <= head.size();) {
    const std::string id = head.substr(at, 4);
    const std::uint64_t size = le(head, at + 4, 4);
    const size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || body + 16 > head.size()) throw std::runtime_error("format chunk cut short");
      std::uint16_t format = static_cast<std::uint16_t>(le(head, body, 2));
      // The extensible form names the real format in the first two bytes of its sub-format.
      if (format == FORMAT_EXTENSIBLE && size >= 26 && body + 26 <= head.size())
        format = static_cast<std::uint16_t>(le(head, body + 24, 2));
      w.channels = static_cast<int>(le(head, body + 2, 2));
      w.rate = static_cast<int>(le(head, body + 4, 4));
      w.block_align = static_cast<int>(le(head, body + 12, 2));
      const int bits = static_cast<int>(le(head, body + 14, 2));
      if (format != FORMAT_PCM || bits != 16) throw std::runtime_error("not 16-bit PCM");
      if (w.channels < 1 || w.channels > 8 || w.rate < 1000 || w.rate > 384000 || w.block_align != 2 * w.channels)
        throw std::runtime_error("unusable sample layout");
      have_format = true;
    } else if (id == "data") {
      if (!have_format) throw std::runtime_error("sample data before the format chunk");
      w.data_offset = body;
      // The size field may exceed what the file holds, so the smaller counts, cut to whole frames:
      // 1003 bytes at block_align 4 give 1000.
      const std::uint64_t in_file = file_size > body ? file_size - body : 0;
      const std::uint64_t bytes = std::min(size, in_file);
      w.data_bytes = bytes - bytes % static_cast<std::uint64_t>(w.block_align);
      return w;
    }
    // Chunks are padded to even length, so size 5 advances by 6. Capping the step at head.size()
    // still ends the loop for huge sizes.
    at = body + static_cast<size_t>(std::min<std::uint64_t>(size + (size & 1), head.size()));
  }
  throw std::runtime_error(have_format ? "no sample data" : "no format chunk");
}

}  // namespace kr
