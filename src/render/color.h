#pragma once
// Colour texts of the form #RRGGBB.
#include <array>
#include <optional>
#include <string_view>

#include <opencv2/core.hpp>

namespace kr {

// (red, green, blue, alpha) of a colour text; leading '#' signs are ignored. Anything
// but exactly six hexadecimal digits gives white.
std::array<int, 4> hex_to_rgba(std::string_view hex_str, int alpha = 255);

// The colour as (red, green, blue), or nothing when the text is not six hex digits.
std::optional<std::array<int, 3>> parse_hex_rgb(std::string_view hex_str);

// The colour as a BGR scalar; `fallback` (BGR) when the text is unreadable.
cv::Scalar hex_to_bgr(std::string_view hex_str, cv::Scalar fallback = cv::Scalar(0, 0, 0));

}  // namespace kr
