#pragma once
// Between the two resamplers: a picture whose rows are made when they are asked for, so
// that the enlargement can read a camera crop that never exists whole.
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "render/resample.h"

namespace kr {

class RowSource {
 public:
  // One thread's working memory for row().
  struct Scratch {
    std::vector<uchar> bytes;
    std::vector<int16_t> work;
  };

  virtual ~RowSource() = default;
  virtual cv::Size size() const = 0;
  virtual int type() const = 0;
  // The bytes of row y (0 <= y < size().height), valid until the next call with the
  // same scratch.
  virtual const uchar* row(int y, Scratch& scratch) const = 0;
};

// enlarge_bilinear over a picture given row by row.
void enlarge_rows(const RowSource& src, cv::Size size, const cv::Rect& visible, cv::Mat& out, SamplerPath path);

}  // namespace kr
