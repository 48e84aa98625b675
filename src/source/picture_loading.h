#pragma once
// Pictures that take long to decode (scans of many megapixels) are decoded on a thread of
// their own, so the window stays usable while they come; the source canvas and the
// preview say that the picture is on its way and are redrawn when it arrives.
#include <string>

class KinorollGUI;

namespace kr {

// From this many pixels up a picture is decoded in the background: an A4 page scanned at
// 600 dpi has 35 million and takes seconds; pages of a few million decode in a blink.
inline constexpr long long SLOW_PICTURE_PIXELS = 25'000'000;

// By the size its header declares.
bool decodes_slowly(const std::string& path);

// Sends the picture of `path` to be decoded in the background, unless it is on its way.
void load_in_background(KinorollGUI& gui, const std::string& path);
bool is_loading(const KinorollGUI& gui, const std::string& path);

// Whether the still pictures of the frame at `t` are at hand to draw it without a wait;
// those that would hold the window up are sent to be decoded, and the answer is false.
bool frame_pictures_ready(KinorollGUI& gui, double t);

}  // namespace kr
