#pragma once
// Pictures too large to hold whole, written row by row so that making one costs no more
// memory than a row, and the process's peak memory read around the work that decodes
// them (Linux /proc).
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace kr::test {

// An RGB PNG of w x h: white, with `dark` black and, when given, `mark` (inside it or
// not) in `mark_bgr`. Flat areas compress to almost nothing, so the file stays small
// however large the picture. False when it cannot be written.
inline bool write_big_png(const std::string& path, int w, int h, cv::Rect dark, cv::Rect mark = {},
                          cv::Vec3b mark_bgr = {0, 0, 255}) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(static_cast<size_t>(w) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      png_byte* px = &row[static_cast<size_t>(x) * 3];
      const cv::Point p(x, y);
      if (mark.contains(p)) px[0] = mark_bgr[2], px[1] = mark_bgr[1], px[2] = mark_bgr[0];
      else px[0] = px[1] = px[2] = dark.contains(p) ? 0 : 255;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline long status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// Starts the peak (VmHWM) afresh from the memory in use now; false where the system
// does not allow it.
inline bool reset_peak_memory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out) && status_kb("VmHWM") >= 0;
}

}  // namespace kr::test
