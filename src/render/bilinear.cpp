#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "render/resample.h"
#include "render/resample_rows.h"
#include "render/vector_isa.h"

namespace kr {

namespace {

// cv::resize's linear weights: 11 fractional bits, each rounded on its own.
constexpr int COEF_SCALE = 1 << 11;

struct LinearTap {
  int i0, i1;       // source indices, replicated at the edges
  int16_t w0, w1;
};

// Output positions [start, start + n) of an axis enlarged from `size` to `out`. Across
// the picture an edge position takes the edge pixel whole; down it the rows are
// replicated but the weights kept, as cv::resize does.
std::vector<LinearTap> linear_taps(int start, int n, int size, int out, bool clamp_weights) {
  const double scale = 1.0 / (static_cast<double>(out) / size);
  std::vector<LinearTap> taps(n);
  for (int k = 0; k < n; ++k) {
    float f = static_cast<float>((start + k + 0.5) * scale - 0.5);
    int i = static_cast<int>(std::floor(f));
    f -= static_cast<float>(i);
    if (clamp_weights) {
      if (i < 0) f = 0.f, i = 0;
      if (i >= size - 1) f = 0.f, i = size - 1;
    }
    taps[k] = {std::clamp(i, 0, size - 1), std::clamp(i + 1, 0, size - 1),
               cv::saturate_cast<int16_t>((1.f - f) * COEF_SCALE), cv::saturate_cast<int16_t>(f * COEF_SCALE)};
  }
  return taps;
}

// Horizontal results keep 7 fractional bits (the 11-bit sum shifted by 4) in 16 bits.
void horizontal_portable(const uchar* row, int cn, const std::vector<LinearTap>& xs, int16_t* out, int from) {
  for (int j = from; j < static_cast<int>(xs.size()); ++j)
    for (int c = 0; c < cn; ++c)
      out[j * cn + c] = static_cast<int16_t>((row[xs[j].i0 * cn + c] * xs[j].w0 + row[xs[j].i1 * cn + c] * xs[j].w1) >> 4);
}

void vertical_portable(const int16_t* h0, const int16_t* h1, int16_t b0, int16_t b1, uchar* out, int from, int n) {
  for (int i = from; i < n; ++i)
    out[i] = cv::saturate_cast<uchar>((((h0[i] * b0) >> 16) + ((h1[i] * b1) >> 16) + 2) >> 2);
}

#ifdef KR_X86_VECTOR_SAMPLER

struct alignas(32) LinearPairWeights {
  int32_t w[8];  // (w0, w1) of output pixel 2p in the low lane, of 2p + 1 in the high one
};

// Output pixels [0, n) of a row, four at a time; returns how many it did. Every load
// reads 8 bytes from the first tap on, so the caller passes only pixels where that
// stays inside the row.
template <int CN>
__attribute__((target("avx2"))) int horizontal_avx2(const uchar* row, const std::vector<LinearTap>& xs,
                                                    const std::vector<LinearPairWeights>& pw, int16_t* out,
                                                    int n) {
  static_assert(CN == 3 || CN == 4);
  const __m256i pairs = CN == 3 ? _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1,  //
                                                   0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1)
                                : _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                                   0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  // Three channels: the fourth word of each pixel is dropped.
  const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1,  //
                                           0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
  auto two = [&](int j) __attribute__((target("avx2"))) {
    const __m128i a = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + xs[j].i0 * CN)));
    const __m128i b = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + xs[j + 1].i0 * CN)));
    const __m256i d = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), pairs);
    const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(pw[j / 2].w));
    return _mm256_srai_epi32(_mm256_madd_epi16(d, w), 4);
  };
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    // Lanes hold pixels (j, j+2 | j+1, j+3) after the pack; reorder to (j, j+1 | j+2, j+3).
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(two(j), two(j + 2)), _MM_SHUFFLE(3, 1, 2, 0));
    if constexpr (CN == 4) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * 4), words);
    } else {
      // Each 16-byte store carries two pixels and two spare words the next one overwrites.
      const __m256i packed = _mm256_shuffle_epi8(words, squeeze);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * 3), _mm256_castsi256_si128(packed));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (j + 2) * 3), _mm256_extracti128_si256(packed, 1));
    }
  }
  return j;
}

__attribute__((target("avx2"))) int vertical_avx2(const int16_t* h0, const int16_t* h1, int16_t b0, int16_t b1,
                                                  uchar* out, int n) {
  const __m256i w0 = _mm256_set1_epi16(b0), w1 = _mm256_set1_epi16(b1), two = _mm256_set1_epi16(2);
  auto sixteen = [&](int i) __attribute__((target("avx2"))) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1 + i));
    const __m256i s = _mm256_add_epi16(_mm256_mulhi_epi16(a, w0), _mm256_mulhi_epi16(b, w1));
    return _mm256_srai_epi16(_mm256_add_epi16(s, two), 2);
  };
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(sixteen(i), sixteen(i + 16)),
                                                   _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
  }
  return i;
}

KR_AVX512_CODE_BEGIN

// Sixteen neighbouring channel values of an output row take their two taps from a
// window of 32 bytes of the source row: `at` holds each value's two places in it.
constexpr int GROUP = 16;
constexpr int WINDOW = 32;

struct alignas(64) LinearGather {
  int16_t at[2 * GROUP];
  int32_t w[GROUP];  // (w0, w1) per value
};

struct LinearGatherPlan {
  std::vector<LinearGather> groups;
  std::vector<int> starts;  // per group: its window's first byte in the row
  int pixels = 0;           // the whole output pixels the groups give
};

// Groups from the left for as long as their taps fit a window that ends inside the row.
LinearGatherPlan linear_gather_plan(const std::vector<LinearTap>& xs, int cn, int row_bytes) {
  LinearGatherPlan g;
  const int values = static_cast<int>(xs.size()) * cn;
  for (int first = 0; first + GROUP <= values; first += GROUP) {
    const int start = xs[first / cn].i0 * cn;
    if (start + WINDOW > row_bytes) break;
    LinearGather group{};
    bool fits = true;
    for (int k = 0; k < GROUP && fits; ++k) {
      const int i = first + k, u = i / cn, c = i % cn;
      const int p0 = xs[u].i0 * cn + c - start, p1 = xs[u].i1 * cn + c - start;
      fits = p1 < WINDOW;
      group.at[2 * k] = static_cast<int16_t>(p0);
      group.at[2 * k + 1] = static_cast<int16_t>(p1);
      group.w[k] = weight_pair(xs[u].w0, xs[u].w1);
    }
    if (!fits) break;
    g.groups.push_back(group);
    g.starts.push_back(start);
  }
  g.pixels = static_cast<int>(g.groups.size()) * GROUP / cn;
  return g;
}

// The plan's whole pixels of one row; returns how many.
KR_AVX512 int horizontal_avx512(const uchar* row, const LinearGatherPlan& g, int16_t* out) {
  const int groups = static_cast<int>(g.groups.size());
  for (int k = 0; k < groups; ++k) {
    const __m512i window = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + g.starts[k])));
    const __m512i taps = _mm512_permutexvar_epi16(_mm512_load_si512(g.groups[k].at), window);
    const __m512i sums = _mm512_srai_epi32(_mm512_madd_epi16(taps, _mm512_load_si512(g.groups[k].w)), 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * GROUP), _mm512_cvtepi32_epi16(sums));  // they fit
  }
  return g.pixels;
}

KR_AVX512 int vertical_avx512(const int16_t* h0, const int16_t* h1, int16_t b0, int16_t b1, uchar* out, int n) {
  const __m512i w0 = _mm512_set1_epi16(b0), w1 = _mm512_set1_epi16(b1), two = _mm512_set1_epi16(2);
  auto thirty_two = [&](int i) KR_AVX512 {
    const __m512i a = _mm512_loadu_si512(h0 + i);
    const __m512i b = _mm512_loadu_si512(h1 + i);
    const __m512i s = _mm512_add_epi16(_mm512_mulhi_epi16(a, w0), _mm512_mulhi_epi16(b, w1));
    return _mm512_srai_epi16(_mm512_add_epi16(s, two), 2);
  };
  // The pack interleaves the halves by 64-bit quarter lanes; this puts them back in order.
  const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
  int i = 0;
  for (; i + 64 <= n; i += 64)
    _mm512_storeu_si512(out + i, _mm512_permutexvar_epi64(order, _mm512_packus_epi16(thirty_two(i), thirty_two(i + 32))));
  return i;
}

KR_AVX512_CODE_END

#endif

// A whole picture's rows as they stand.
class MatRows final : public RowSource {
 public:
  explicit MatRows(const cv::Mat& m) : m_(m) {}
  cv::Size size() const override { return m_.size(); }
  int type() const override { return m_.type(); }
  const uchar* row(int y, Scratch&) const override { return m_.ptr<uchar>(y); }

 private:
  const cv::Mat& m_;
};

}  // namespace

void enlarge_bilinear(const cv::Mat& src, cv::Size size, const cv::Rect& visible, cv::Mat& out, SamplerPath path) {
  CV_Assert(!src.empty());
  enlarge_rows(MatRows(src), size, visible, out, path);
}

void enlarge_rows(const RowSource& rows_of, cv::Size size, const cv::Rect& visible, cv::Mat& out, SamplerPath path) {
  const cv::Size src = rows_of.size();
  CV_Assert(CV_MAT_DEPTH(rows_of.type()) == CV_8U && !src.empty() && size.width >= src.width &&
            size.height >= src.height);
  const int cn = CV_MAT_CN(rows_of.type());
  CV_Assert(cn == 1 || cn == 3 || cn == 4);
  CV_Assert((visible & cv::Rect(0, 0, size.width, size.height)) == visible);
  CV_Assert(out.size() == visible.size() && out.type() == rows_of.type());
  if (out.empty()) return;

  const auto xs = linear_taps(visible.x, visible.width, src.width, size.width, true);
  const auto ys = linear_taps(visible.y, visible.height, src.height, size.height, false);
  const int n = visible.width * cn;
  const bool vector = path != SamplerPath::Portable && vector_sampler_available() && cn != 1;
  const bool wide = vector && path == SamplerPath::Best && wide_vector_sampler_available();

  // The vector loads read 8 bytes from each first tap: pixels up to `safe` may use them.
  int safe = 0;
  while (safe < visible.width && xs[safe].i0 * cn + 8 <= src.width * cn) ++safe;
#ifdef KR_X86_VECTOR_SAMPLER
  const LinearGatherPlan gather = wide ? linear_gather_plan(xs, cn, src.width * cn) : LinearGatherPlan{};
  std::vector<LinearPairWeights> pw;
  if (vector && !wide) {
    pw.resize((visible.width + 1) / 2);
    for (int j = 0; j < visible.width; ++j)
      for (int c = 0; c < 4; ++c)
        pw[j / 2].w[(j % 2) * 4 + c] = weight_pair(xs[j].w0, xs[j].w1);
  }
#endif

  cv::parallel_for_(cv::Range(0, visible.height), [&](const cv::Range& rows) {
    // The two horizontally resampled source rows in use, one per parity: the rows an
    // output row needs are neighbours (or one row twice), so they never share a slot.
    std::vector<int16_t> buf[2] = {std::vector<int16_t>(n + 8), std::vector<int16_t>(n + 8)};
    int held[2] = {-1, -1};
    RowSource::Scratch scratch;
    auto row_of = [&](int y) -> const int16_t* {
      const int slot = y & 1;
      if (held[slot] == y) return buf[slot].data();
      held[slot] = y;
      const uchar* s = rows_of.row(y, scratch);
      int done = 0;
#ifdef KR_X86_VECTOR_SAMPLER
      if (wide)
        done = horizontal_avx512(s, gather, buf[slot].data());
      else if (vector)
        done = cn == 3 ? horizontal_avx2<3>(s, xs, pw, buf[slot].data(), safe)
                       : horizontal_avx2<4>(s, xs, pw, buf[slot].data(), safe);
#endif
      horizontal_portable(s, cn, xs, buf[slot].data(), done);
      return buf[slot].data();
    };
    for (int v = rows.start; v < rows.end; ++v) {
      const LinearTap& ty = ys[v];
      const int16_t* h0 = row_of(ty.i0);
      const int16_t* h1 = row_of(ty.i1);
      uchar* o = out.ptr<uchar>(v);
      int done = 0;
#ifdef KR_X86_VECTOR_SAMPLER
      if (wide) done = vertical_avx512(h0, h1, ty.w0, ty.w1, o, n);
      else if (vector) done = vertical_avx2(h0, h1, ty.w0, ty.w1, o, n);
#endif
      vertical_portable(h0, h1, ty.w0, ty.w1, o, done, n);
    }
  });
}

}  // namespace kr
