#include "render/layer_paint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <opencv2/imgproc.hpp>

#include "model/vocabulary.h"
#include "render/color.h"
#include "render/shared_random.h"

namespace kr {

QColor layer_color(std::string_view hex, int alpha) {
  const auto c = hex_to_rgba(hex, std::clamp(alpha, 0, 255));
  return QColor(c[0], c[1], c[2], c[3]);
}

bool picture_fits(double w, double h) {
  constexpr double kMaxSide = 16384, kMaxPixels = 64.0 * 1024 * 1024;
  return w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

QImage transparent_picture(int width, int height) {
  QImage img(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

namespace {

// One row part laid over the frame, byte by byte: d = c + d·inv / 255 (rounded), at most
// 255. A flat loop the compiler vectorises, built again for AVX2 and AVX-512 processors.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
void over_flat(uchar* d, const uchar* c, const uchar* inv, int n) {
  for (int i = 0; i < n; ++i) {
    const unsigned v = d[i] * inv[i] + 128;
    const unsigned r = c[i] + ((v + (v >> 8)) >> 8);
    d[i] = static_cast<uchar>(r > 255 ? 255 : r);
  }
}

// Pixels [from, n) of a premultiplied BGRA row spread to the frame's byte layout: colour
// (nothing where the pixel is fully transparent, whatever it holds) and 255 − alpha.
void spread_portable(const uchar* s, int from, int n, bool rgb, uchar* colour, uchar* inverse) {
  const int first = rgb ? 2 : 0, third = 2 - first;
  for (int k = from; k < n; ++k) {
    const uchar* p = s + 4 * k;
    const uchar a = p[3], keep = a ? 0xff : 0;
    colour[3 * k] = p[first] & keep;
    colour[3 * k + 1] = p[1] & keep;
    colour[3 * k + 2] = p[third] & keep;
    inverse[3 * k] = inverse[3 * k + 1] = inverse[3 * k + 2] = static_cast<uchar>(255 - a);
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same four pixels at a time; returns where it stopped. Each step stores 16 bytes
// of which the next step overwrites 4, so the outputs need 4 bytes of room at the end.
__attribute__((target("ssse3"))) int spread_ssse3(const uchar* s, int n, bool rgb, uchar* colour, uchar* inverse) {
  const __m128i pick = rgb ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                           : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i alphas = _mm_setr_epi8(3, 3, 3, 7, 7, 7, 11, 11, 11, 15, 15, 15, -1, -1, -1, -1);
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * k));
    const __m128i a = _mm_shuffle_epi8(px, alphas);
    const __m128i c = _mm_andnot_si128(_mm_cmpeq_epi8(a, zero), _mm_shuffle_epi8(px, pick));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + 3 * k), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(inverse + 3 * k), _mm_xor_si128(a, ones));
  }
  return k;
}

bool cpu_has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace

// Lays the part `part` of `premul` over the frame, `premul`'s (0, 0) standing at (x, y).
static void composite_piece(cv::Mat& rgb, const QImage& premul, int x, int y, const QRect& part,
                            ChannelOrder order) {
  CV_Assert(rgb.type() == CV_8UC3);
  if (premul.isNull()) return;
  const QRect src = part.intersected(QRect(0, 0, premul.width(), premul.height()));
  if (src.isEmpty()) return;
  const int x0 = std::max(0, x + src.left()), y0 = std::max(0, y + src.top());
  const int x1 = std::min(rgb.cols, x + src.right() + 1);
  const int y1 = std::min(rgb.rows, y + src.bottom() + 1);
  if (x0 >= x1 || y0 >= y1) return;
  // Premultiplied ARGB32 is B, G, R, A in memory on little-endian machines: the frame's
  // first byte takes the picture's third (RGB) or first (BGR).
  const bool rgb_order = order == ChannelOrder::Rgb;
  // Each row is first spread to the frame's layout, colour and 255 − alpha per byte, so
  // that the blend itself is one branch-free loop over bytes. A fully transparent pixel
  // adds nothing (its colour is taken as 0, whatever the picture holds) and keeps the
  // frame's byte exactly; an opaque one replaces it.
  const int n = x1 - x0;
  std::vector<uchar> colour(3 * static_cast<size_t>(n) + 4), inverse(3 * static_cast<size_t>(n) + 4);
  for (int row = y0; row < y1; ++row) {
    const uchar* s = premul.constScanLine(row - y) + 4 * (x0 - x);
    int done = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (cpu_has_ssse3()) done = spread_ssse3(s, n, rgb_order, colour.data(), inverse.data());
#endif
    spread_portable(s, done, n, rgb_order, colour.data(), inverse.data());
    over_flat(rgb.ptr<uchar>(row) + 3 * x0, colour.data(), inverse.data(), 3 * n);
  }
}

void composite_over(cv::Mat& frame, const QImage& premul, int x, int y, ChannelOrder order) {
  composite_piece(frame, premul, x, y, QRect(0, 0, premul.width(), premul.height()), order);
}

void composite_area_over(cv::Mat& frame, const QImage& premul, const QRect& area, ChannelOrder order) {
  composite_piece(frame, premul, 0, 0, area, order);
}

std::pair<double, double> layer_anchor(const Json& clip, double def_x, double def_y, int out_w, int out_h,
                                       double scale, SharedRandom& random) {
  double x = num(clip, "x_ratio", def_x) * out_w * scale;
  double y = num(clip, "y_ratio", def_y) * out_h * scale;
  if (text(clip, "animation", vocab::ANIM_NONE) == vocab::ANIM_VIBRATE) {
    SharedRandom::Lock rng(random);
    x += rng.uniform(-3, 3) * scale;
    y += rng.uniform(-3, 3) * scale;
  }
  return {x, y};
}

QImage rotate_expand(const QImage& premul, double angle_deg) {
  if (premul.isNull()) return premul;
  const int w = premul.width(), h = premul.height();
  const double a = angle_deg * M_PI / 180.0;
  const double ca = std::cos(a), sa = std::sin(a);
  // Bounding box of the turned picture (x right, y down: a positive angle turns clockwise).
  double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300;
  const double cx = w / 2.0, cy = h / 2.0;
  for (auto [px, py] : {std::array<double, 2>{0, 0}, {double(w), 0}, {0, double(h)}, {double(w), double(h)}}) {
    const double rx = (px - cx) * ca - (py - cy) * sa;
    const double ry = (px - cx) * sa + (py - cy) * ca;
    minx = std::min(minx, rx);
    maxx = std::max(maxx, rx);
    miny = std::min(miny, ry);
    maxy = std::max(maxy, ry);
  }
  const int nw = std::max(1, static_cast<int>(std::ceil(maxx - minx - 1e-6)));
  const int nh = std::max(1, static_cast<int>(std::ceil(maxy - miny - 1e-6)));
  if (!picture_fits(nw, nh)) return {};
  // Pixel centres: the source centre (w-1)/2 goes to the destination centre (nw-1)/2.
  const double scx = (w - 1) / 2.0, scy = (h - 1) / 2.0;
  const double dcx = (nw - 1) / 2.0, dcy = (nh - 1) / 2.0;
  cv::Matx23d m(ca, -sa, dcx - (ca * scx - sa * scy), sa, ca, dcy - (sa * scx + ca * scy));
  const cv::Mat src(h, w, CV_8UC4, const_cast<uchar*>(premul.constBits()), premul.bytesPerLine());
  QImage out(nw, nh, QImage::Format_ARGB32_Premultiplied);
  cv::Mat dst(nh, nw, CV_8UC4, out.bits(), out.bytesPerLine());
  cv::warpAffine(src, dst, m, dst.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  // Bicubic overshoot can push a colour above its alpha, which premultiplied data forbids.
  for (int y = 0; y < nh; ++y) {
    uchar* p = dst.ptr<uchar>(y);
    for (int x = 0; x < nw; ++x, p += 4) {
      const uchar al = p[3];
      if (p[0] > al) p[0] = al;
      if (p[1] > al) p[1] = al;
      if (p[2] > al) p[2] = al;
    }
  }
  return out;
}

double popup_factor(double e) {
  double g = 1.0;
  if (e < 0.15)
    g = e / 0.15 * 1.2;
  else if (e < 0.25)
    g = 1.2 - (e - 0.15) / 0.1 * 0.2;
  return std::max(0.01, g);
}

bool layer_clip_active(const Json& clip, double t) {
  if (!has(clip, "start_time") || !has(clip, "end_time")) return false;
  return start_time(clip) <= t && t < end_time(clip);
}

int trunc_int(double v) {
  if (!std::isfinite(v)) return 0;
  const double r = std::round(v);
  if (std::abs(v - r) < 1e-9) return static_cast<int>(r);
  return static_cast<int>(std::clamp(v, -2.0e9, 2.0e9));
}

std::optional<MemoPicture> PictureMemo::find(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->second;
}

QImage ScratchPictures::take(int width, int height) {
  {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->width() != width || it->height() != height) continue;
      QImage picture = std::move(*it);
      kept_.erase(it);
      return picture;
    }
  }
  return transparent_picture(width, height);
}

void ScratchPictures::give_back(QImage picture) {
  constexpr size_t MAX_KEPT = 4;  // a preview and an export, with room to spare
  std::lock_guard lock(mutex_);
  if (kept_.size() >= MAX_KEPT) kept_.erase(kept_.begin());
  kept_.push_back(std::move(picture));
}

void PictureMemo::store(const std::string& key, const MemoPicture& value) {
  const size_t size = static_cast<size_t>(value.picture.sizeInBytes());
  if (size > budget_ / 4) return;  // one huge picture would push out everything else
  std::lock_guard lock(mutex_);
  if (index_.count(key)) return;
  order_.emplace_front(key, value);
  index_[key] = order_.begin();
  bytes_ += size;
  while (bytes_ > budget_ && !order_.empty()) {
    bytes_ -= static_cast<size_t>(order_.back().second.picture.sizeInBytes());
    index_.erase(order_.back().first);
    order_.pop_back();
  }
}

}  // namespace kr
