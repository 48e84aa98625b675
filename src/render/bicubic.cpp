#include "render/resample.h"
#include "render/resample_rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "render/flat_tiles.h"
#include "render/vector_isa.h"

namespace kr {

namespace {

// Fixed point: tap weights carry 14 fractional bits, the vertical pass keeps 6 of the
// product's, the horizontal pass rounds the rest away. Kernel values lie in
// [-0.1, 1.0] with positive parts summing to at most 1.19, so the vertical results fit
// in 16 bits (at most 255 · 1.19 · 64) and the horizontal sums in 32.
constexpr int WEIGHT_BITS = 14;
constexpr int COLUMN_BITS = 6;
constexpr int V_SHIFT = WEIGHT_BITS - COLUMN_BITS;
constexpr int H_SHIFT = WEIGHT_BITS + COLUMN_BITS;
// The horizontal loads read values past the last column in use: up to 2·4 + 64 for the
// 512-bit windows.
constexpr int COLUMN_SLACK = 80;

using Weights = std::array<int16_t, 4>;

constexpr int PHASES = 32;

// The cubic kernel at the 32 sub-pixel phases, as OpenCV's interpolateCubic computes it,
// in fixed point with the four taps summing exactly to 1.
const std::array<Weights, PHASES>& weight_table() {
  static const auto table = [] {
    std::array<Weights, PHASES> t{};
    const float A = -0.75f;
    for (int i = 0; i < PHASES; ++i) {
      const float x = i / float(PHASES);
      float c[4];
      c[0] = ((A * (x + 1) - 5 * A) * (x + 1) + 8 * A) * (x + 1) - 4 * A;
      c[1] = ((A + 2) * x - (A + 3)) * x * x + 1;
      c[2] = ((A + 2) * (1 - x) - (A + 3)) * (1 - x) * (1 - x) + 1;
      c[3] = 1.f - c[0] - c[1] - c[2];
      int sum = 0;
      for (int j = 0; j < 3; ++j) sum += t[i][j] = static_cast<int16_t>(std::lround(c[j] * (1 << WEIGHT_BITS)));
      t[i][3] = static_cast<int16_t>((1 << WEIGHT_BITS) - sum);
    }
    return t;
  }();
  return table;
}

// One output position: the first of its four source indices (kept within [-4, size], so
// a window wholly outside the source stays wholly outside) and the weights.
struct Tap {
  int base;
  Weights w;
};

std::vector<Tap> taps_along(double origin, double step, int n, int size) {
  std::vector<Tap> taps(n);
  const auto& table = weight_table();
  for (int k = 0; k < n; ++k) {
    const long long q = static_cast<long long>(std::floor((origin + k * step) * 32.0 + 0.5));
    const long long base = (q >> 5) - 1;  // arithmetic shift: floor for negatives too
    taps[k] = {static_cast<int>(std::clamp<long long>(base, -4, size)), table[q & (PHASES - 1)]};
  }
  return taps;
}

// Where the taps of every output row and column fall.
struct RowPlan {
  int c_lo, c_hi;  // column window (source indices) every horizontal tap reads
  int s_lo, s_hi;  // its part inside the source
  std::vector<Tap> xs, ys;
  std::vector<int> offsets;  // per output column: first tap's place in the column buffer
};

// --- portable passes -------------------------------------------------------------------

void vertical_portable(const uchar* const r[4], const Weights& w, int16_t* out, int from, int n) {
  for (int i = from; i < n; ++i)
    out[i] = static_cast<int16_t>((r[0][i] * w[0] + r[1][i] * w[1] + r[2][i] * w[2] + r[3][i] * w[3] +
                                   (1 << (V_SHIFT - 1))) >> V_SHIFT);
}

template <int CN>
void horizontal_portable(const RowPlan& plan, const int16_t* col, uchar* out, int from, int n) {
  for (int u = from; u < n; ++u) {
    const int16_t* p = col + plan.offsets[u];
    const Weights& w = plan.xs[u].w;
    for (int c = 0; c < CN; ++c) {
      const int s = p[c] * w[0] + p[CN + c] * w[1] + p[2 * CN + c] * w[2] + p[3 * CN + c] * w[3];
      out[u * CN + c] = static_cast<uchar>(std::clamp((s + (1 << (H_SHIFT - 1))) >> H_SHIFT, 0, 255));
    }
  }
}

void horizontal_portable_any(int cn, const RowPlan& plan, const int16_t* col, uchar* out, int from, int n) {
  switch (cn) {
    case 1: horizontal_portable<1>(plan, col, out, from, n); break;
    case 3: horizontal_portable<3>(plan, col, out, from, n); break;
    case 4: horizontal_portable<4>(plan, col, out, from, n); break;
  }
}

// --- AVX2 passes: the same integer arithmetic, sixteen values or four pixels at a time --

#ifdef KR_X86_VECTOR_SAMPLER

// Horizontal weights for output pixels 2p and 2p + 1: taps 0/1 and 2/3 as 16-bit pairs,
// repeated per channel, one pixel in each 128-bit lane.
struct alignas(32) PairWeights {
  int32_t w01[8];
  int32_t w23[8];
};

std::vector<PairWeights> pair_weights(const std::vector<Tap>& xs) {
  std::vector<PairWeights> pw((xs.size() + 1) / 2);
  for (size_t u = 0; u < xs.size(); ++u)
    for (int c = 0; c < 4; ++c) {
      const size_t lane = (u % 2) * 4 + c;
      pw[u / 2].w01[lane] = weight_pair(xs[u].w[0], xs[u].w[1]);
      pw[u / 2].w23[lane] = weight_pair(xs[u].w[2], xs[u].w[3]);
    }
  return pw;
}

// Values [from, n) as far as whole steps go; returns where it stopped.
__attribute__((target("avx2"))) int vertical_avx2(const uchar* const r[4], const Weights& w, int16_t* out, int from,
                                                  int n) {
  const __m256i w01 = _mm256_set1_epi32(weight_pair(w[0], w[1]));
  const __m256i w23 = _mm256_set1_epi32(weight_pair(w[2], w[3]));
  const __m256i round = _mm256_set1_epi32(1 << (V_SHIFT - 1));
  int i = from;
  for (; i + 16 <= n; i += 16) {
    const __m256i a0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[0] + i)));
    const __m256i a1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[1] + i)));
    const __m256i a2 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[2] + i)));
    const __m256i a3 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[3] + i)));
    // Interleaving rows 0/1 and 2/3 lets one multiply-add do two taps; lanes keep their
    // halves, and the final pack restores the order.
    __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a0, a1), w01),
                                  _mm256_madd_epi16(_mm256_unpacklo_epi16(a2, a3), w23));
    __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a0, a1), w01),
                                  _mm256_madd_epi16(_mm256_unpackhi_epi16(a2, a3), w23));
    lo = _mm256_srai_epi32(_mm256_add_epi32(lo, round), V_SHIFT);
    hi = _mm256_srai_epi32(_mm256_add_epi32(hi, round), V_SHIFT);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packs_epi32(lo, hi));
  }
  return i;
}

// Output pixels u and u + 1 as 32-bit sums, one pixel per 128-bit lane.
template <int CN>
__attribute__((target("avx2"))) inline __m256i two_pixels_avx2(const int16_t* a, const int16_t* b,
                                                                const PairWeights& w) {
  // Two neighbouring taps of each channel side by side, for one multiply-add per pair.
  const __m256i pairs = CN == 3 ? _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1,  //
                                                   0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1)
                                : _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                                   0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i d01 = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
  const __m256i d23 = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * CN))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * CN)), 1);
  const __m256i s = _mm256_add_epi32(
      _mm256_madd_epi16(_mm256_shuffle_epi8(d01, pairs), _mm256_load_si256(reinterpret_cast<const __m256i*>(w.w01))),
      _mm256_madd_epi16(_mm256_shuffle_epi8(d23, pairs), _mm256_load_si256(reinterpret_cast<const __m256i*>(w.w23))));
  return _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(1 << (H_SHIFT - 1))), H_SHIFT);
}

// Output pixels [from, n) of a row (from even), four at a time; returns where it stopped.
template <int CN>
__attribute__((target("avx2"))) int horizontal_avx2(const RowPlan& plan, const std::vector<PairWeights>& pw,
                                                    const int16_t* col, uchar* out, int from, int n) {
  static_assert(CN == 3 || CN == 4);
  const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const int* off = plan.offsets.data();
  int u = from;
  for (; u + 4 <= n; u += 4) {
    const __m256i first = two_pixels_avx2<CN>(col + off[u], col + off[u + 1], pw[u / 2]);
    const __m256i second = two_pixels_avx2<CN>(col + off[u + 2], col + off[u + 3], pw[u / 2 + 1]);
    // Lanes hold pixels (u, u+2 | u+1, u+3) after the pack; reorder, then narrow to bytes.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    uchar* o = out + u * CN;
    if constexpr (CN == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
    } else {
      const __m128i packed = _mm_shuffle_epi8(bytes, squeeze);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
      const int32_t last = _mm_extract_epi32(packed, 2);
      std::memcpy(o + 8, &last, 4);
    }
  }
  return u;
}

// --- AVX-512 passes: the same arithmetic again, the horizontal one by gathering ----------

KR_AVX512_CODE_BEGIN

// Values [from, n) as far as whole steps go; returns where it stopped.
KR_AVX512 int vertical_avx512(const uchar* const r[4], const Weights& w, int16_t* out, int from, int n) {
  const __m512i w01 = _mm512_set1_epi32(weight_pair(w[0], w[1]));
  const __m512i w23 = _mm512_set1_epi32(weight_pair(w[2], w[3]));
  const __m512i round = _mm512_set1_epi32(1 << (V_SHIFT - 1));
  int i = from;
  for (; i + 32 <= n; i += 32) {
    const __m512i a0 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[0] + i)));
    const __m512i a1 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[1] + i)));
    const __m512i a2 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[2] + i)));
    const __m512i a3 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[3] + i)));
    // As in the 256-bit pass: each 128-bit lane keeps its halves, the pack restores order.
    __m512i lo = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(a0, a1), w01),
                                  _mm512_madd_epi16(_mm512_unpacklo_epi16(a2, a3), w23));
    __m512i hi = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(a0, a1), w01),
                                  _mm512_madd_epi16(_mm512_unpackhi_epi16(a2, a3), w23));
    lo = _mm512_srai_epi32(_mm512_add_epi32(lo, round), V_SHIFT);
    hi = _mm512_srai_epi32(_mm512_add_epi32(hi, round), V_SHIFT);
    _mm512_storeu_si512(out + i, _mm512_packs_epi32(lo, hi));
  }
  return i;
}

// Sixteen neighbouring channel values of an output row read their taps from a window of
// 64 values of the column buffer: `pairs` holds, per value, the window places of taps 0
// and 1; taps 2 and 3 lie 2·CN further on, so the same places in a second window give
// them.
constexpr int GROUP = 16;
constexpr int WINDOW = 64;

struct alignas(64) GatherGroup {
  int16_t at[2 * GROUP];
  int32_t w01[GROUP], w23[GROUP];
};

struct GatherPlan {
  std::vector<GatherGroup> groups;
  std::vector<int> starts;      // per group: the window's first place in the column buffer
  int values = 0;
};

// The gather plan of a row, or nothing when some group's taps spread wider than a window
// (a picture shrunk to under about a third).
std::optional<GatherPlan> gather_plan(const RowPlan& plan, int cn) {
  GatherPlan g;
  g.values = static_cast<int>(plan.xs.size()) * cn;
  const int groups = (g.values + GROUP - 1) / GROUP;
  g.groups.assign(groups, GatherGroup{});
  g.starts.resize(groups);
  for (int k = 0; k < groups; ++k) {
    const int first = k * GROUP, last = std::min(g.values, first + GROUP);
    const int start = plan.offsets[first / cn];
    g.starts[k] = start;
    GatherGroup& p = g.groups[k];
    for (int i = first; i < last; ++i) {
      const int u = i / cn, place = plan.offsets[u] + i % cn - start;
      if (place + cn >= WINDOW) return std::nullopt;
      p.at[2 * (i - first)] = static_cast<int16_t>(place);
      p.at[2 * (i - first) + 1] = static_cast<int16_t>(place + cn);
      const Weights& w = plan.xs[u].w;
      p.w01[i - first] = weight_pair(w[0], w[1]);
      p.w23[i - first] = weight_pair(w[2], w[3]);
    }
  }
  return g;
}

// Channel values [from, to) of an output row, sixteen at a time: the groups they lie in
// are written whole (up to 15 values before `from` and after `to`), except at the row's
// end.
KR_AVX512 void horizontal_avx512(const GatherPlan& g, int cn, const int16_t* col, uchar* out, int from, int to) {
  const __m512i round = _mm512_set1_epi32(1 << (H_SHIFT - 1)), zero = _mm512_setzero_si512();
  const int groups = (to + GROUP - 1) / GROUP;
  const GatherGroup* group = g.groups.data();
  const int* starts = g.starts.data();
  for (int k = from / GROUP; k < groups; ++k) {
    const int16_t* win = col + starts[k];
    const __m512i at = _mm512_load_si512(group[k].at);
    const __m512i d01 = _mm512_permutex2var_epi16(_mm512_loadu_si512(win), at, _mm512_loadu_si512(win + 32));
    const __m512i d23 = _mm512_permutex2var_epi16(_mm512_loadu_si512(win + 2 * cn), at,
                                                  _mm512_loadu_si512(win + 2 * cn + 32));
    __m512i s = _mm512_add_epi32(_mm512_madd_epi16(d01, _mm512_load_si512(group[k].w01)),
                                 _mm512_madd_epi16(d23, _mm512_load_si512(group[k].w23)));
    s = _mm512_max_epi32(_mm512_srai_epi32(_mm512_add_epi32(s, round), H_SHIFT), zero);
    const __m128i bytes = _mm512_cvtusepi32_epi8(s);  // clamps to 255
    const int left = g.values - k * GROUP;
    if (left >= GROUP) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * GROUP), bytes);
    else _mm_mask_storeu_epi8(out + k * GROUP, __mmask16((1u << left) - 1), bytes);
  }
}

KR_AVX512_CODE_END

bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

bool cpu_has_avx512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl");
  return has;
}

#else

bool cpu_has_avx2() { return false; }
bool cpu_has_avx512() { return false; }

#endif

}  // namespace

bool vector_sampler_available() { return cpu_has_avx2(); }
bool wide_vector_sampler_available() { return cpu_has_avx512(); }

namespace {

// A stretch [u0, u1) of an output row whose sixteen taps per pixel all fall on tiles of
// one colour: every pixel of it is that colour, exactly (the taps' weights sum to one in
// fixed point, so the two passes give c·64 and then c again).
struct FlatRun {
  int u0, u1;
  std::int64_t colour;
};

// Shorter stretches are computed with their row: splitting a row costs a little too.
constexpr int MIN_FLAT_RUN = 16;

template <int CN>
void fill_run(uchar* out, const FlatRun& run) {
  uchar pattern[16 * CN];
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < CN; ++c) pattern[i * CN + c] = static_cast<uchar>(run.colour >> (8 * c));
  uchar* p = out + static_cast<size_t>(run.u0) * CN;
  size_t left = static_cast<size_t>(run.u1 - run.u0) * CN;
  for (; left >= sizeof pattern; left -= sizeof pattern, p += sizeof pattern) std::memcpy(p, pattern, sizeof pattern);
  std::memcpy(p, pattern, left);
}

// The rows of src sampled bicubically at (x0 + u·kx, y0 + v·ky) over an output of
// `out_size`, one at a time.
class BicubicRows final : public RowSource {
 public:
  BicubicRows(const cv::Mat& src, cv::Size out_size, double x0, double kx, double y0, double ky, SamplerPath path,
              const FlatTiles* flat)
      : src_(src), size_(out_size), cn_(src.channels()) {
    CV_Assert(src.depth() == CV_8U && kx > 0 && ky > 0 && !src.empty() && !out_size.empty());
    CV_Assert(cn_ == 1 || cn_ == 3 || cn_ == 4);
    plan_.xs = taps_along(x0, kx, out_size.width, src.cols);
    plan_.ys = taps_along(y0, ky, out_size.height, src.rows);
    // Positions grow with u, so the first and last taps bound the columns in use.
    plan_.c_lo = plan_.xs.front().base;
    plan_.c_hi = plan_.xs.back().base + 4;
    plan_.s_lo = std::clamp(plan_.c_lo, 0, src.cols);
    plan_.s_hi = std::clamp(plan_.c_hi, plan_.s_lo, src.cols);
    plan_.offsets.resize(out_size.width);
    for (int u = 0; u < out_size.width; ++u) plan_.offsets[u] = (plan_.xs[u].base - plan_.c_lo) * cn_;

    vector_ = path != SamplerPath::Portable && cpu_has_avx2() && cn_ != 1;
    wide_ = vector_ && path == SamplerPath::Best && cpu_has_avx512();
    if (flat && flat->describes(src)) plan_flat_runs(*flat);
#ifdef KR_X86_VECTOR_SAMPLER
    if (wide_) gather_ = gather_plan(plan_, cn_);
    if (vector_ && !gather_) pw_ = pair_weights(plan_.xs);
#endif
    span_ = (plan_.c_hi - plan_.c_lo) * cn_;
    zero_row_.assign(std::max((plan_.s_hi - plan_.s_lo) * cn_, 1), 0);  // stands in for rows outside
  }

  cv::Size size() const override { return size_; }
  int type() const override { return src_.type(); }

  const uchar* row(int v, Scratch& scratch) const override {
    scratch.bytes.resize(static_cast<size_t>(size_.width) * cn_);
    sample_row(v, scratch.bytes.data(), scratch.work);
    return scratch.bytes.data();
  }

  // Output row v into `out`; `column` is the thread's column buffer, kept between rows.
  void sample_row(int v, uchar* out, std::vector<int16_t>& column) const {
    // Columns outside the source are never written: they stay zero, the black border.
    if (column.size() != static_cast<size_t>(span_ + COLUMN_SLACK)) column.assign(span_ + COLUMN_SLACK, 0);
    const Tap& ty = plan_.ys[v];
    const uchar* r[4];
    for (int j = 0; j < 4; ++j) {
      const int y = ty.base + j;
      r[j] = y >= 0 && y < src_.rows ? src_.ptr<uchar>(y) + plan_.s_lo * cn_ : zero_row_.data();
    }
    const int runs = flat_rows_.empty() ? -1 : flat_rows_[v];
    if (runs >= 0) {
      // Only the stretches between the flat ones are computed; the flat ones are filled
      // afterwards, over whatever the 256-bit pass wrote just before a stretch's start.
      int u = 0;
      for (const FlatRun& run : flat_runs_[runs]) {
        sample_span(r, ty.w, column, out, u, run.u0);
        u = run.u1;
      }
      sample_span(r, ty.w, column, out, u, size_.width);
      for (const FlatRun& run : flat_runs_[runs]) cn_ == 3 ? fill_run<3>(out, run) : fill_run<4>(out, run);
      return;
    }
    sample_span(r, ty.w, column, out, 0, size_.width);
  }

 private:
  // Output pixels [u0, u1) of a row: the vertical pass over just the source columns their
  // taps read, then the horizontal one. A few pixels on either side may be written too,
  // from whatever the column buffer holds there: a stretch lies between flat ones (at
  // least MIN_FLAT_RUN pixels, filled afterwards) or at the row's ends.
  void sample_span(const uchar* const r[4], const Weights& w, std::vector<int16_t>& column, uchar* out, int u0,
                   int u1) const {
    if (u0 >= u1) return;
    const int c0 = std::clamp(plan_.xs[u0].base, plan_.s_lo, plan_.s_hi);
    const int c1 = std::clamp(plan_.xs[u1 - 1].base + 4, c0, plan_.s_hi);
    const int from = (c0 - plan_.s_lo) * cn_, to = (c1 - plan_.s_lo) * cn_;
    int16_t* col_in = column.data() + (plan_.s_lo - plan_.c_lo) * cn_;
    int done_v = from, done_h = u0;
#ifdef KR_X86_VECTOR_SAMPLER
    if (wide_) done_v = vertical_avx512(r, w, col_in, from, to);
    if (vector_) done_v = vertical_avx2(r, w, col_in, done_v, to);
#endif
    vertical_portable(r, w, col_in, done_v, to);
#ifdef KR_X86_VECTOR_SAMPLER
    static_assert(MIN_FLAT_RUN >= GROUP, "the groups written around a stretch stay within its flat neighbours");
    if (gather_) {
      horizontal_avx512(*gather_, cn_, column.data(), out, u0 * cn_, u1 * cn_);
      done_h = u1;
    } else if (vector_) {
      done_h = std::max(u0, cn_ == 3 ? horizontal_avx2<3>(plan_, pw_, column.data(), out, u0 & ~1, u1)
                                     : horizontal_avx2<4>(plan_, pw_, column.data(), out, u0 & ~1, u1));
    }
#endif
    horizontal_portable_any(cn_, plan_, column.data(), out, done_h, u1);
  }

  // Which output rows have flat stretches, and where. Rows whose four source rows lie in
  // the same one or two rows of tiles share their stretches.
  void plan_flat_runs(const FlatTiles& flat) {
    constexpr int S = FlatTiles::SIZE;
    // The first output column whose taps start at or after source column c.
    auto first_from = [&](int c) {
      return static_cast<int>(std::partition_point(plan_.xs.begin(), plan_.xs.end(),
                                                   [c](const Tap& t) { return t.base < c; }) -
                              plan_.xs.begin());
    };
    // Output columns whose taps lie within tile columns [a, b) are [starts[a], ends[b]).
    std::vector<int> starts(flat.cols + 1), ends(flat.cols + 1);
    for (int b = 0; b <= flat.cols; ++b) starts[b] = first_from(b * S), ends[b] = first_from(b * S - 3);
    std::vector<int> list_of(2 * static_cast<size_t>(flat.rows), -1);  // per (first tile row, one or two)
    flat_rows_.assign(size_.height, -1);
    bool any = false;
    for (int v = 0; v < size_.height; ++v) {
      const int y = plan_.ys[v].base;
      if (y < 0 || y + 3 >= flat.rows * S) continue;
      const int t0 = y / S, t1 = (y + 3) / S;
      int& list = list_of[2 * t0 + (t1 - t0)];
      if (list < 0) {
        auto colour = [&](int tx) {
          const std::int64_t c = flat.at(tx, t0);
          return t1 == t0 || flat.at(tx, t1) == c ? c : FlatTiles::MIXED;
        };
        std::vector<FlatRun> runs;
        for (int a = 0; a < flat.cols;) {
          const std::int64_t c = colour(a);
          int b = a + 1;
          if (c != FlatTiles::MIXED)
            while (b < flat.cols && colour(b) == c) ++b;
          if (c != FlatTiles::MIXED && ends[b] - starts[a] >= MIN_FLAT_RUN) runs.push_back({starts[a], ends[b], c});
          a = b;
        }
        list = static_cast<int>(flat_runs_.size());
        flat_runs_.push_back(std::move(runs));
      }
      if (flat_runs_[list].empty()) continue;
      flat_rows_[v] = list;
      any = true;
    }
    if (!any) flat_rows_.clear(), flat_runs_.clear();
  }

  const cv::Mat& src_;
  cv::Size size_;
  int cn_;
  RowPlan plan_;
  bool vector_ = false, wide_ = false;
#ifdef KR_X86_VECTOR_SAMPLER
  std::optional<GatherPlan> gather_;
  std::vector<PairWeights> pw_;
#endif
  int span_ = 0;
  std::vector<uchar> zero_row_;
  std::vector<int> flat_rows_;                   // per output row: its flat stretches, or -1
  std::vector<std::vector<FlatRun>> flat_runs_;  // ordered, apart
};

}  // namespace

void sample_bicubic(const cv::Mat& src, cv::Mat& dst, double x0, double kx, double y0, double ky,
                    SamplerPath path, const FlatTiles* flat) {
  CV_Assert(src.depth() == CV_8U && dst.type() == src.type() && kx > 0 && ky > 0);
  if (dst.empty() || src.empty()) return;
  const BicubicRows rows(src, dst.size(), x0, kx, y0, ky, path, flat);
  cv::parallel_for_(cv::Range(0, dst.rows), [&](const cv::Range& range) {
    std::vector<int16_t> column;
    for (int v = range.start; v < range.end; ++v) rows.sample_row(v, dst.ptr<uchar>(v), column);
  });
}

void sample_bicubic_enlarged(const cv::Mat& src, cv::Size crop, double x0, double kx, double y0, double ky,
                             cv::Size size, const cv::Rect& visible, cv::Mat& out, SamplerPath path,
                             const FlatTiles* flat) {
  enlarge_rows(BicubicRows(src, crop, x0, kx, y0, ky, path, flat), size, visible, out, path);
}

}  // namespace kr
