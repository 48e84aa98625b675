#pragma once
// The size a picture file declares in its header, read without decoding anything, so a
// forged header can be refused before a decoder maps memory for it.
#include <cstddef>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

namespace kr {

// Width and height from the header of a PNG, JPEG, WebP, BMP or TIFF file; nothing for
// other kinds or a header too short or broken to tell.
std::optional<cv::Size> declared_picture_size(const uchar* bytes, std::size_t size);

// The same for the file at `path`, from its first bytes only (enough for the headers that
// come before a JPEG's frame, EXIF thumbnails included); nothing when it cannot be read.
std::optional<cv::Size> declared_file_picture_size(const std::string& path);

}  // namespace kr
