/*
 * Finds the width and height a picture declares in its header, without decoding any pixels. The
 * file reader loads only the start of the file and hands it to the buffer reader, which picks a
 * PNG, JPEG, WebP, BMP or TIFF parser by signature. The parsers check ranges through a shared byte
 * view, and sizes they read pass through one filter. Unknown, cut short or malformed input gives
 * nothing.
 */
#include "render/picture_header.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace kr {

namespace {

struct Bytes {
  const uchar* at;
  std::size_t size;
  // Subtracting only after `offset <= size` keeps a huge offset from wrapping round.
  bool has(std::size_t offset, std::size_t n) const { return offset <= size && n <= size - offset; }
  bool starts_with(std::size_t offset, const char* text) const {
    const std::size_t n = std::strlen(text);
    return has(offset, n) && std::memcmp(at + offset, text, n) == 0;
  }
  // Neither this nor le() checks bounds: callers call has() first, and `n` is at most 4.
  std::uint32_t be(std::size_t offset, int n) const {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | at[offset + i];
    return v;
  }
  std::uint32_t le(std::size_t offset, int n) const {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | at[offset + i];
    return v;
  }
};

std::optional<cv::Size> size_of(std::uint64_t w, std::uint64_t h) {
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return std::nullopt;
  return cv::Size(static_cast<int>(w), static_cast<int>(h));
}

std::optional<cv::Size> png_size(const Bytes& b) {
  if (!b.starts_with(1, "PNG") || !b.starts_with(12, "IHDR") || !b.has(16, 8)) return std::nullopt;
  return size_of(b.be(16, 4), b.be(20, 4));
}

// The first frame header (SOFn) among the markers.
std::optional<cv::Size> jpeg_size(const Bytes& b) {
  std::size_t at = 2;
  while (b.has(at, 4)) {
    if (b.at[at] != 0xFF) return std::nullopt;
    const uchar marker = b.at[at + 1];
    // Extra 0xFF bytes may pad a marker, so step one byte and look again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length = b.be(at + 2, 2);
    // C4, C8 and CC lie in the same range but are not frame headers.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return b.has(at + 5, 4) ? size_of(b.be(at + 7, 2), b.be(at + 5, 2)) : std::nullopt;
    // The length counts its own two bytes: a marker at 2 with length 16 puts the next at 20.
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<cv::Size> webp_size(const Bytes& b) {
  if (!b.starts_with(0, "RIFF") || !b.starts_with(8, "WEBP")) return std::nullopt;
  // Sides are stored less one, in 24 bits.
  if (b.starts_with(12, "VP8X") && b.has(24, 6)) return size_of(b.le(24, 3) + 1, b.le(27, 3) + 1);
  if (b.starts_with(12, "VP8L") && b.has(21, 4)) {
    const std::uint32_t bits = b.le(21, 4);
    return size_of((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  // The top two bits of each field are a scaling hint, not size.
  if (b.starts_with(12, "VP8 ") && b.has(26, 4)) return size_of(b.le(26, 2) & 0x3FFF, b.le(28, 2) & 0x3FFF);
  return std::nullopt;
}

std::optional<cv::Size> bmp_size(const Bytes& b) {
  if (!b.starts_with(0, "BM") || !b.has(18, 8)) return std::nullopt;
  const auto w = static_cast<std::int32_t>(b.le(18, 4)), h = static_cast<std::int32_t>(b.le(22, 4));
  // A negative height marks rows stored top down; widening first lets even INT32_MIN be negated.
  return size_of(std::llabs(w), std::llabs(h));
}

// Tags 256 and 257 of the first directory.
std::optional<cv::Size> tiff_size(const Bytes& b) {
  const bool little = b.starts_with(0, "II*");
  if (!little && !(b.starts_with(0, "MM") && b.has(2, 2) && b.be(2, 2) == 42)) return std::nullopt;
  auto read = [&](std::size_t offset, int n) { return little ? b.le(offset, n) : b.be(offset, n); };
  if (!b.has(4, 4)) return std::nullopt;
  const std::size_t dir = read(4, 4);
  if (!b.has(dir, 2)) return std::nullopt;
  std::uint64_t w = 0, h = 0;
  for (std::size_t i = 0, n = read(dir, 2); i < n; ++i) {
    const std::size_t e = dir + 2 + i * 12;
    if (!b.has(e, 12)) return std::nullopt;
    const std::uint32_t tag = read(e, 2), type = read(e + 2, 2);
    // A 16-bit value fills the first two bytes of its field: big-endian 00 64 00 00 is 100, not
    // 6553600.
    const std::uint32_t value = type == 3 ? read(e + 8, 2) : read(e + 8, 4);
    if (tag == 256) w = value;
    if (tag == 257) h = value;
  }
  // A tag not found leaves 0, which size_of refuses.
  return size_of(w, h);
}

}  // namespace

std::optional<cv::Size> declared_picture_size(const uchar* bytes, std::size_t size) {
  const Bytes b{bytes, size};
  if (b.has(0, 8) && bytes[0] == 0x89) return png_size(b);
  if (b.has(0, 3) && bytes[0] == 0xFF && bytes[1] == 0xD8) return jpeg_size(b);
  for (auto reader : {webp_size, bmp_size, tiff_size})
    if (auto s = reader(b)) return s;
  return std::nullopt;
}

std::optional<cv::Size> declared_file_picture_size(const std::string& path) {
  constexpr std::size_t HEAD = 256 * 1024;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uchar> head(HEAD);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // Only the bytes really read count; a header lying beyond HEAD gives nothing.
  return declared_picture_size(head.data(), static_cast<std::size_t>(in.gcount()));
}

}  // namespace kr
