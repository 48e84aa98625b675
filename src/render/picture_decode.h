#pragma once
// PNG and JPEG pictures decoded with libpng and libjpeg directly, exactly as OpenCV's
// decoders do for cv::imdecode(bytes, IMREAD_UNCHANGED): the same pixels, channel order
// and depth. Only the kinds pages come in are handled here (8-bit and smaller PNGs without
// transparency keys, RGBA PNGs, grey and colour JPEGs); the rest is left to OpenCV's
// codecs, which are loaded only when needed (render/opencv_io.h).
#include <cstddef>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace kr {

enum class PictureFormat { Png, Jpeg, Other };

// By the file's first bytes.
PictureFormat picture_format(const uchar* bytes, std::size_t size);

// The picture (made with `allocator` when given); an empty Mat when the data is broken;
// nothing when it is of a kind left to OpenCV.
std::optional<cv::Mat> decode_common_picture(const std::vector<uchar>& bytes, cv::MatAllocator* allocator = nullptr);

}  // namespace kr
