#pragma once
// The size a picture file declares in its header, read without decoding anything, so a
// forged header can be refused before a decoder maps memory for it.
#include <cstddef>
#include <optional>

#include <opencv2/core.hpp>

namespace kr {

// Width and height from the header of a PNG, JPEG, WebP, BMP or TIFF file; nothing for
// other kinds or a header too short or broken to tell.
std::optional<cv::Size> declared_picture_size(const uchar* bytes, std::size_t size);

}  // namespace kr
