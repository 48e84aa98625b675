#pragma once
// Frames as the encoder takes them: planar YUV 4:2:0 (I420: the Y plane, then U, then V,
// each chroma plane half as wide and half as high), BT.601 coefficients, limited range.
// Made here instead of inside ffmpeg, the pipe carries half the bytes of BGR and the
// encoder converts nothing.
//
// The arithmetic is the one of ffmpeg's own bgr24 → yuv420p conversion, so the encoded
// video looks as it did when ffmpeg converted: luma from each pixel with 15-bit
// coefficients, the blue-green and the red products each cut to 8 fractional bits first;
// chroma from each 2×2 block, the two rows averaged (rounding up), then the two columns.
#include <cstddef>

#include <opencv2/core.hpp>

namespace kr {

// Bytes of one I420 picture of w × h pixels (both even).
size_t yuv420_bytes(int w, int h);

// The slices ffmpeg's converter cuts a frame into on this machine: one per processor and
// one more, or one on a single processor.
int ffmpeg_conversion_slices();

// Rows in each slice when ffmpeg's converter splits an h-row picture into `slices`: even,
// the last slice maybe shorter.
int yuv420_slice_rows(int h, int slices);

// The top-left even part of `bgr` (8UC3; an odd last row or column is left out, as the
// encoder cannot hold it) in I420: `out` becomes 8UC1, 3·h/2 rows of w bytes. The first
// and the last two rows of each of `slices` slices are converted as ffmpeg's converter
// does at the edges of its slices, so the result is the one of ffmpeg running that many
// conversion threads. Uses AVX2 where the processor has it; `widest_vectors` false keeps
// to the 128-bit path (the paths give the same bytes; tests compare them).
void bgr_to_yuv420(const cv::Mat& bgr, cv::Mat& out, int slices = 1, bool widest_vectors = true);

}  // namespace kr
