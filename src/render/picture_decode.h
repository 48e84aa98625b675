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
//
// With `shrink` above 1 the picture comes out that many times smaller on each side
// (rounded up), each shrink x shrink block of pixels averaged into one, and is shrunk
// while it is decoded: memory holds the result and a few rows, never the whole picture.
// JPEGs are first scaled down by libjpeg itself (by up to 8), which is also much faster;
// the sides then come out within a block of the rounded-up size. Interlaced PNGs give
// their first pass (every eighth pixel of every eighth row), averaged further when
// `shrink` is above 8.
//
// A non-empty `window` (in the picture's pixels) decodes only that part, the same way
// (JPEGs without libjpeg's scaling): the rows below it are not decoded at all.
// Interlaced PNGs give no part (an empty Mat): their rows are whole only once the last
// pass is in.
std::optional<cv::Mat> decode_common_picture(const std::vector<uchar>& bytes, cv::MatAllocator* allocator = nullptr,
                                             int shrink = 1, cv::Rect window = {});

}  // namespace kr
