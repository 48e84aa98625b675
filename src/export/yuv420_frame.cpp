#include "export/yuv420_frame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>

#include "render/vector_isa.h"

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

#ifdef KR_X86_VECTOR_SAMPLER

bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Byte shuffles that spread one channel of 8 pixels (24 bytes) into 16-bit lanes: the
// pixels' bytes 0..15 come from the first 16 bytes, the rest from the 16 bytes at 8.
struct ChannelShuffle {
  __m256i from_first, from_second;
};

KR_AVX2 ChannelShuffle channel_shuffle(int channel) {
  alignas(32) std::uint8_t first[32], second[32];
  for (int lane = 0; lane < 2; ++lane)
    for (int i = 0; i < 8; ++i) {
      const int k = 3 * i + channel;
      std::uint8_t* a = first + 16 * lane + 2 * i;
      std::uint8_t* b = second + 16 * lane + 2 * i;
      a[0] = k < 16 ? static_cast<std::uint8_t>(k) : 0x80;
      b[0] = k < 16 ? 0x80 : static_cast<std::uint8_t>(k - 8);
      a[1] = b[1] = 0x80;  // the high byte stays zero
    }
  ChannelShuffle c;
  std::memcpy(&c.from_first, first, 32);
  std::memcpy(&c.from_second, second, 32);
  return c;
}

struct Wide16 {
  __m256i b, g, r;  // 16 pixels, one channel each, in 16 bits: pixels 0..7 low, 8..15 high
};

struct PixelShuffles {
  ChannelShuffle b, g, r;
};

// Two 16-byte loads as one register, `lo` in the low lane.
KR_AVX2 inline __m256i load_lanes(const std::uint8_t* lo, const std::uint8_t* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

KR_AVX2 inline __m256i gather_channel(__m256i first, __m256i second, const ChannelShuffle& c) {
  return _mm256_or_si256(_mm256_shuffle_epi8(first, c.from_first), _mm256_shuffle_epi8(second, c.from_second));
}

// 16 pixels from `p` (48 bytes) spread to 16-bit channels.
KR_AVX2 inline Wide16 load16(const std::uint8_t* p, const PixelShuffles& s) {
  const __m256i first = load_lanes(p, p + 24), second = load_lanes(p + 8, p + 32);
  return {gather_channel(first, second, s.b), gather_channel(first, second, s.g), gather_channel(first, second, s.r)};
}

struct Weights8 {
  __m256i blue_green, red, offset;
};

KR_AVX2 inline Weights8 weights8(const Coefficients& c) {
  return {_mm256_set1_epi32(weight_pair(static_cast<int16_t>(c.b), static_cast<int16_t>(c.g))),
          _mm256_set1_epi32(weight_pair(static_cast<int16_t>(c.r), 0)), _mm256_set1_epi16(static_cast<short>(c.offset))};
}

// One sample per 32-bit lane from (blue | green << 16) and red, as sample() makes it.
KR_AVX2 inline __m256i samples32(__m256i blue_green, __m256i red, const Weights8& w) {
  const __m256i bg = _mm256_srai_epi32(_mm256_madd_epi16(blue_green, w.blue_green), 8);
  const __m256i r = _mm256_srai_epi32(_mm256_madd_epi16(red, w.red), 8);
  return _mm256_srai_epi32(_mm256_add_epi32(bg, r), 7);
}

// Luma of 16 pixels in 16 bits, in pixel order.
KR_AVX2 inline __m256i luma16(const Wide16& px, const Weights8& w) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = samples32(_mm256_unpacklo_epi16(px.b, px.g), _mm256_unpacklo_epi16(px.r, zero), w);
  const __m256i hi = samples32(_mm256_unpackhi_epi16(px.b, px.g), _mm256_unpackhi_epi16(px.r, zero), w);
  return _mm256_add_epi16(_mm256_packs_epi32(lo, hi), w.offset);
}

// The 2×2 averages of one channel of 16 columns, one per 32-bit lane: the rows first,
// then the columns, each rounding up.
KR_AVX2 inline __m256i blocks8(__m256i top, __m256i bottom) {
  const __m256i rows = _mm256_avg_epu16(top, bottom);
  return _mm256_avg_epu16(_mm256_and_si256(rows, _mm256_set1_epi32(0xFFFF)), _mm256_srli_epi32(rows, 16));
}

// 16 bytes from two registers of 16-bit samples: `a` then `b`, each in pixel order.
KR_AVX2 inline __m256i bytes_in_order(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// Chroma of eight 2×2 block averages, one sample per 32-bit lane.
KR_AVX2 inline __m256i chroma8(const Wide16& avg, const Weights8& w) {
  return samples32(_mm256_or_si256(avg.b, _mm256_slli_epi32(avg.g, 16)), avg.r, w);
}

// 16 chroma samples: the 8 blocks of each of the two halves.
KR_AVX2 inline void store_chroma(std::uint8_t* to, const Wide16 (&blocks)[2], const Weights8& w) {
  const __m256i first = chroma8(blocks[0], w), second = chroma8(blocks[1], w);
  const __m256i words = _mm256_add_epi16(_mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8), w.offset);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
}

// Columns from 0 on, 32 at a time; where the scalar loop takes over.
KR_AVX2 int convert_row_pair_avx2(const RowPair& p, int w) {
  static const PixelShuffles shuffles{channel_shuffle(0), channel_shuffle(1), channel_shuffle(2)};
  const Weights8 y = weights8(Y_COEF), u = weights8(U_COEF), v = weights8(V_COEF);
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    Wide16 blocks[2];
    for (int half = 0; half < 2; ++half) {
      const int at = x + 16 * half;
      const Wide16 t = load16(p.top + 3 * at, shuffles), b = load16(p.bottom + 3 * at, shuffles);
      const __m256i y_top = luma16(t, y), y_bottom = luma16(b, y);
      blocks[half] = {blocks8(t.b, b.b), blocks8(t.g, b.g), blocks8(t.r, b.r)};
      // Two halves of luma stored as 16 bytes each, in pixel order.
      const __m256i both = bytes_in_order(y_top, y_bottom);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p.y_top + at), _mm256_castsi256_si128(both));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p.y_bottom + at), _mm256_extracti128_si256(both, 1));
    }
    store_chroma(p.u + x / 2, blocks, u);
    store_chroma(p.v + x / 2, blocks, v);
  }
  return x;
}

#endif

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

// Columns from 0 on with the widest vectors allowed and there; where the scalar loop takes over.
int convert_row_pair_vector(const RowPair& p, int w, bool widest) {
#ifdef KR_X86_VECTOR_SAMPLER
  if (widest && cpu_has_avx2()) return convert_row_pair_avx2(p, w);
#endif
  return convert_row_pair_simd(p, w);
}

void convert_row_pair(const RowPair& p, int w, bool widest) {
  for (int x = convert_row_pair_vector(p, w, widest); x < w; x += 2) convert_block(p, x);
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

void bgr_to_yuv420(const cv::Mat& bgr, cv::Mat& out, int slices, bool widest_vectors) {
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
    else convert_row_pair(pair, w, widest_vectors);
  }
}

}  // namespace kr
