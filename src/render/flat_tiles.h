#pragma once
// The parts of a picture that are one colour throughout, in square tiles. Digitally
// drawn pages (white paper, flat fills) are mostly such tiles, and a bicubic sample
// whose sixteen taps all fall on one colour is that colour exactly, so the camera crop
// can fill those stretches instead of computing them.
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace kr {

struct FlatTiles {
  static constexpr int SIZE = 16;  // pixels a side
  static constexpr std::int64_t MIXED = -1;

  int cols = 0, rows = 0;  // whole tiles across and down; partial ones at the edges never count
  int channels = 0;
  // Per tile, row by row: the colour's bytes (the pixel's channels, first in the lowest
  // byte), or MIXED.
  std::vector<std::int64_t> colour;

  std::int64_t at(int tile_x, int tile_y) const { return colour[static_cast<size_t>(tile_y) * cols + tile_x]; }
  // Whether this map was made of a picture of `picture`'s size and kind.
  bool describes(const cv::Mat& picture) const {
    return !colour.empty() && picture.type() == CV_8UC(channels) && cols == picture.cols / SIZE &&
           rows == picture.rows / SIZE;
  }
};

// The map of an 8-bit picture of 3 or 4 channels; an empty map for any other kind, or
// for a picture without a single flat tile (photographs, scans), so that it costs
// nothing to keep.
FlatTiles find_flat_tiles(const cv::Mat& picture);

}  // namespace kr
