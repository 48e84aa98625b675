#pragma once
// A box in page pixels: it covers columns x .. x+w-1 and rows y .. y+h-1.
#include <algorithm>

namespace kr {

struct PixelBox {
  int x = 0, y = 0, w = 0, h = 0;

  int right() const { return x + w; }  // one past the last column
  int bottom() const { return y + h; }  // one past the last row
  long long area() const { return static_cast<long long>(std::max(w, 0)) * std::max(h, 0); }
  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const PixelBox&) const = default;
};

// The overlap of two boxes (empty when they do not meet).
inline PixelBox box_intersection(const PixelBox& a, const PixelBox& b) {
  const int x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
  const int x2 = std::min(a.right(), b.right()), y2 = std::min(a.bottom(), b.bottom());
  if (x2 <= x1 || y2 <= y1) return {};
  return {x1, y1, x2 - x1, y2 - y1};
}

// The smallest box holding both.
inline PixelBox box_union(const PixelBox& a, const PixelBox& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x1 = std::min(a.x, b.x), y1 = std::min(a.y, b.y);
  return {x1, y1, std::max(a.right(), b.right()) - x1, std::max(a.bottom(), b.bottom()) - y1};
}

// Intersection over union; 0 for two empty boxes.
inline double box_iou(const PixelBox& a, const PixelBox& b) {
  const long long inter = box_intersection(a, b).area();
  const long long uni = a.area() + b.area() - inter;
  return uni > 0 ? static_cast<double>(inter) / static_cast<double>(uni) : 0.0;
}

}  // namespace kr
