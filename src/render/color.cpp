/*
 * Turns colour texts into channel values: both public conversions go through parse_hex_rgb and
 * differ in channel order and in what they give for an unreadable text.
 */
#include "render/color.h"

namespace kr {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::array<int, 3>> parse_hex_rgb(std::string_view hex_str) {
  while (!hex_str.empty() && hex_str.front() == '#') hex_str.remove_prefix(1);
  if (hex_str.size() != 6) return std::nullopt;
  std::array<int, 3> rgb{};
  for (int i = 0; i < 3; ++i) {
    int hi = hex_digit(hex_str[2 * i]), lo = hex_digit(hex_str[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit of a pair is the high one: "#FF8000" gives 15 * 16 + 15 = 255, then 8 * 16 +
    // 0 = 128, then 0.
    rgb[i] = hi * 16 + lo;
  }
  return rgb;
}

std::array<int, 4> hex_to_rgba(std::string_view hex_str, int alpha) {
  if (auto rgb = parse_hex_rgb(hex_str)) return {(*rgb)[0], (*rgb)[1], (*rgb)[2], alpha};
  return {255, 255, 255, alpha};
}

cv::Scalar hex_to_bgr(std::string_view hex_str, cv::Scalar fallback) {
  if (auto rgb = parse_hex_rgb(hex_str)) return cv::Scalar((*rgb)[2], (*rgb)[1], (*rgb)[0]);
  return fallback;
}

}  // namespace kr
