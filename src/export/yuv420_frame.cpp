#include "export/yuv420_frame.h"

#include <algorithm>
#include <cstdint>

#include <opencv2/core/hal/intrin.hpp>

extern "C" {
#include <libavutil/cpu.h>
}

namespace kr {

namespace {

// BT.601, limited range: 219/255 and 224/255 of the full-range coefficients, scaled by
// 2^15 (the chroma ones rounded as ffmpeg's converter has them).
struct Coefficients {
  int b, g, r, offset;
};
constexpr Coefficients Y_COEF{3208, 16519, 8414, 16};
constexpr Coefficients U_COEF{14392, -9528, -4865, 128};
constexpr Coefficients V_COEF{-2332, -12061, 14392, 128};

// One sample from one (averaged) pixel, the blue-green and the red products cut to 8
// fractional bits each. No sum can leave 0..255: luma spans 16..234, chroma 15..240.
inline std::uint8_t sample(int b, int g, int r, const Coefficients& c) {
  return static_cast<std::uint8_t>(((((b * c.b + g * c.g) >> 8) + ((r * c.r) >> 8)) >> 7) + c.offset);
}
// The same in one sum: ffmpeg's converter takes the first and the last two rows of each
// slice it converts this way, chroma from the block's top-left pixel alone.
inline std::uint8_t edge_sample(int b, int g, int r, const Coefficients& c) {
  return static_cast<std::uint8_t>(((b * c.b + g * c.g + r * c.r) >> 15) + c.offset);
}

inline int average_up(int a, int b) { return (a + b + 1) >> 1; }

// Where one pair of rows goes.
struct RowPair {
  const std::uint8_t* top;
  const std::uint8_t* bottom;
  std::uint8_t* y_top;
  std::uint8_t* y_bottom;
  std::uint8_t* u;
  std::uint8_t* v;
};

// The 2×2 block whose top-left pixel is x (even): four luma samples and one of each chroma.
void convert_block(const RowPair& p, int x) {
  const std::uint8_t* t = p.top + 3 * x;
  const std::uint8_t* b = p.bottom + 3 * x;
  p.y_top[x] = sample(t[0], t[1], t[2], Y_COEF);
  p.y_top[x + 1] = sample(t[3], t[4], t[5], Y_COEF);
  p.y_bottom[x] = sample(b[0], b[1], b[2], Y_COEF);
  p.y_bottom[x + 1] = sample(b[3], b[4], b[5], Y_COEF);
  int avg[3];
  for (int c = 0; c < 3; ++c) avg[c] = average_up(average_up(t[c], b[c]), average_up(t[3 + c], b[3 + c]));
  p.u[x / 2] = sample(avg[0], avg[1], avg[2], U_COEF);
  p.v[x / 2] = sample(avg[0], avg[1], avg[2], V_COEF);
}

#if CV_SIMD128

using namespace cv;  // the universal intrinsics (v_…)

// The same arithmetic on eight lanes at once (values 0..255 held in 16 bits).
struct Weights {
  explicit Weights(const Coefficients& c)
      : blue_green(v_int16x8(static_cast<short>(c.b), static_cast<short>(c.g), static_cast<short>(c.b),
                             static_cast<short>(c.g), static_cast<short>(c.b), static_cast<short>(c.g),
                             static_cast<short>(c.b), static_cast<short>(c.g))),
        red(v_int16x8(static_cast<short>(c.r), 0, static_cast<short>(c.r), 0, static_cast<short>(c.r), 0,
                      static_cast<short>(c.r), 0)),
        offset(v_setall_s16(static_cast<short>(c.offset))) {}
  v_int16x8 blue_green, red, offset;
};

inline v_int16x8 samples8(const v_int16x8& b, const v_int16x8& g, const v_int16x8& r, const Weights& w) {
  v_int16x8 bg_lo, bg_hi, r_lo, r_hi;
  v_zip(b, g, bg_lo, bg_hi);
  v_zip(r, v_setzero_s16(), r_lo, r_hi);
  const v_int32x4 lo = ((v_dotprod(bg_lo, w.blue_green) >> 8) + (v_dotprod(r_lo, w.red) >> 8)) >> 7;
  const v_int32x4 hi = ((v_dotprod(bg_hi, w.blue_green) >> 8) + (v_dotprod(r_hi, w.red) >> 8)) >> 7;
  return v_pack(lo, hi) + w.offset;
}

inline v_int16x8 low_half(const v_uint8x16& v) {
  v_uint16x8 lo, hi;
  v_expand(v, lo, hi);
  return v_reinterpret_as_s16(lo);
}
inline v_int16x8 high_half(const v_uint8x16& v) {
  v_uint16x8 lo, hi;
  v_expand(v, lo, hi);
  return v_reinterpret_as_s16(hi);
}

// Luma of 16 pixels.
inline v_uint8x16 luma16(const v_uint8x16& b, const v_uint8x16& g, const v_uint8x16& r, const Weights& w) {
  return v_pack_u(samples8(low_half(b), low_half(g), low_half(r), w),
                  samples8(high_half(b), high_half(g), high_half(r), w));
}

inline v_uint16x8 average_up8(const v_uint16x8& a, const v_uint16x8& b) { return (a + b + v_setall_u16(1)) >> 1; }

// The eight 2×2 blocks of 16 columns of two rows, each averaged as the scalar code does.
inline v_int16x8 blocks_averaged(const v_uint8x16& top, const v_uint8x16& bottom) {
  const v_uint16x8 t = v_reinterpret_as_u16(top), b = v_reinterpret_as_u16(bottom), low = v_setall_u16(0x00FF);
  const v_uint16x8 even = average_up8(t & low, b & low), odd = average_up8(t >> 8, b >> 8);
  return v_reinterpret_as_s16(average_up8(even, odd));
}

struct Block16 {
  v_int16x8 b, g, r;  // the eight 2×2 averages of 16 columns
};

// 16 columns of the row pair from x on: their luma stored, their block averages returned.
inline Block16 convert16(const RowPair& p, int x, const Weights& y) {
  v_uint8x16 b0, g0, r0, b1, g1, r1;
  v_load_deinterleave(p.top + 3 * x, b0, g0, r0);
  v_load_deinterleave(p.bottom + 3 * x, b1, g1, r1);
  v_store(p.y_top + x, luma16(b0, g0, r0, y));
  v_store(p.y_bottom + x, luma16(b1, g1, r1, y));
  return {blocks_averaged(b0, b1), blocks_averaged(g0, g1), blocks_averaged(r0, r1)};
}

// Columns from 0 on, 32 at a time; where the scalar loop takes over.
int convert_row_pair_simd(const RowPair& p, int w) {
  static const Weights y(Y_COEF), u(U_COEF), v(V_COEF);
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    const Block16 a = convert16(p, x, y), b = convert16(p, x + 16, y);
    v_store(p.u + x / 2, v_pack_u(samples8(a.b, a.g, a.r, u), samples8(b.b, b.g, b.r, u)));
    v_store(p.v + x / 2, v_pack_u(samples8(a.b, a.g, a.r, v), samples8(b.b, b.g, b.r, v)));
  }
  return x;
}

#else

int convert_row_pair_simd(const RowPair&, int) { return 0; }

#endif

void convert_row_pair(const RowPair& p, int w) {
  for (int x = convert_row_pair_simd(p, w); x < w; x += 2) convert_block(p, x);
}

void convert_edge_row_pair(const RowPair& p, int w) {
  for (int x = 0; x < w; ++x) {
    const std::uint8_t* t = p.top + 3 * x;
    const std::uint8_t* b = p.bottom + 3 * x;
    p.y_top[x] = edge_sample(t[0], t[1], t[2], Y_COEF);
    p.y_bottom[x] = edge_sample(b[0], b[1], b[2], Y_COEF);
    if (x % 2 == 0) {
      p.u[x / 2] = edge_sample(t[0], t[1], t[2], U_COEF);
      p.v[x / 2] = edge_sample(t[0], t[1], t[2], V_COEF);
    }
  }
}

}  // namespace

size_t yuv420_bytes(int w, int h) { return static_cast<size_t>(w) * static_cast<size_t>(h) * 3 / 2; }

int ffmpeg_conversion_slices() {
  const int processors = av_cpu_count();
  return processors > 1 ? processors + 1 : 1;
}

int yuv420_slice_rows(int h, int slices) {
  const int n = std::max(1, slices);
  const int rows = std::max(1, (h + n - 1) / n);
  return rows + rows % 2;
}

void bgr_to_yuv420(const cv::Mat& bgr, cv::Mat& out, int slices) {
  CV_Assert(bgr.type() == CV_8UC3);
  const int w = bgr.cols & ~1, h = bgr.rows & ~1;
  out.create(h * 3 / 2, w, CV_8UC1);
  std::uint8_t* y = out.data;
  std::uint8_t* u = y + static_cast<size_t>(w) * h;
  std::uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
  const int slice = yuv420_slice_rows(h, slices);
  for (int row = 0; row < h; row += 2) {
    const size_t chroma = static_cast<size_t>(row / 2) * (w / 2);
    const RowPair pair{bgr.ptr<std::uint8_t>(row), bgr.ptr<std::uint8_t>(row + 1), y + static_cast<size_t>(row) * w,
                       y + static_cast<size_t>(row + 1) * w, u + chroma, v + chroma};
    const int in_slice = row % slice, slice_end = std::min(h, row - in_slice + slice);
    if (in_slice == 0 || row + 2 >= slice_end) convert_edge_row_pair(pair, w);
    else convert_row_pair(pair, w);
  }
}

}  // namespace kr
