/*
 * Scans a picture in whole tiles, comparing each with its own first pixel, and records the packed
 * colour of those that match throughout.
 */
#include "render/flat_tiles.h"

#include <cstring>

namespace kr {

FlatTiles find_flat_tiles(const cv::Mat& picture) {
  FlatTiles map;
  const int cn = picture.channels();
  if (picture.depth() != CV_8U || (cn != 3 && cn != 4) || picture.dims != 2) return map;
  constexpr int S = FlatTiles::SIZE;
  map.cols = picture.cols / S;
  map.rows = picture.rows / S;
  map.channels = cn;
  map.colour.assign(static_cast<size_t>(map.cols) * map.rows, FlatTiles::MIXED);
  const size_t run = static_cast<size_t>(S) * cn;  // bytes of one tile row
  uchar pattern[S * 4];
  bool any = false;
  for (int ty = 0; ty < map.rows; ++ty)
    for (int tx = 0; tx < map.cols; ++tx) {
      const uchar* first = picture.ptr<uchar>(ty * S) + static_cast<size_t>(tx) * run;
      // One tile row filled with the first pixel; comparing every row with it covers both
      // directions at once.
      for (int i = 0; i < S; ++i) std::memcpy(pattern + i * cn, first, cn);
      // Most tiles of a photograph differ within their first few bytes.
      bool flat = true;
      for (int y = 0; flat && y < S; ++y)
        flat = std::memcmp(picture.ptr<uchar>(ty * S + y) + static_cast<size_t>(tx) * run, pattern, run) == 0;
      if (!flat) continue;
      std::int64_t c = 0;
      // BGR (10, 20, 30) packs to 10 + 20 * 256 + 30 * 65536 = 1971210. Four bytes never make the
      // value negative, so no colour equals MIXED.
      for (int k = 0; k < cn; ++k) c |= static_cast<std::int64_t>(first[k]) << (8 * k);
      map.colour[static_cast<size_t>(ty) * map.cols + tx] = c;
      any = true;
    }
  if (!any) map = {};
  return map;
}

}  // namespace kr
