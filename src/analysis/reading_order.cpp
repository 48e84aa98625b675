#include "analysis/reading_order.h"

#include <algorithm>

namespace kr {

namespace {

// Two panels drawn slightly askew still stand in separate rows: each may reach this share
// of its own height (or width) across a cut.
constexpr double CUT_OVERLAP = 0.15;

struct Span {
  double lo, hi;
};

// Each box's extent along one axis, shrunk by the overlap it may have across a cut.
Span span_of(const PixelBox& b, bool vertical) {
  const double lo = vertical ? b.y : b.x, len = vertical ? b.h : b.w;
  return {lo + CUT_OVERLAP * len, lo + (1.0 - CUT_OVERLAP) * len};
}

// The boxes gathered into bands along one axis (rows when `vertical`), lowest first:
// boxes whose shrunk extents overlap share a band.
std::vector<std::vector<PixelBox>> bands(std::vector<PixelBox> boxes, bool vertical) {
  std::sort(boxes.begin(), boxes.end(), [&](const PixelBox& a, const PixelBox& b) {
    return span_of(a, vertical).lo < span_of(b, vertical).lo;
  });
  std::vector<std::vector<PixelBox>> out;
  double reach = 0;
  for (const PixelBox& b : boxes) {
    const Span s = span_of(b, vertical);
    if (out.empty() || s.lo >= reach) {
      out.push_back({});
      reach = s.hi;
    }
    out.back().push_back(b);
    reach = std::max(reach, s.hi);
  }
  return out;
}

void read_into(const std::vector<PixelBox>& boxes, ReadingOrder order, std::vector<PixelBox>& out) {
  if (boxes.size() <= 1) {
    out.insert(out.end(), boxes.begin(), boxes.end());
    return;
  }
  if (auto rows = bands(boxes, true); rows.size() > 1) {
    for (const auto& row : rows) read_into(row, order, out);
    return;
  }
  if (auto columns = bands(boxes, false); columns.size() > 1) {
    if (order == ReadingOrder::RightToLeft) std::reverse(columns.begin(), columns.end());
    for (const auto& column : columns) read_into(column, order, out);
    return;
  }
  // No gutter crosses them whole (panels laid like a pinwheel): by their tops, then
  // from the reader's side.
  std::vector<PixelBox> rest = boxes;
  std::sort(rest.begin(), rest.end(), [&](const PixelBox& a, const PixelBox& b) {
    if (a.y != b.y) return a.y < b.y;
    return order == ReadingOrder::RightToLeft ? a.right() > b.right() : a.x < b.x;
  });
  out.insert(out.end(), rest.begin(), rest.end());
}

}  // namespace

const char* reading_order_name(ReadingOrder order) {
  return order == ReadingOrder::RightToLeft ? "rtl" : "ltr";
}

std::optional<ReadingOrder> reading_order_from_name(const std::string& name) {
  if (name == "rtl") return ReadingOrder::RightToLeft;
  if (name == "ltr") return ReadingOrder::LeftToRight;
  return std::nullopt;
}

std::vector<PixelBox> order_panels(std::vector<PixelBox> boxes, ReadingOrder order) {
  std::vector<PixelBox> out;
  out.reserve(boxes.size());
  read_into(boxes, order, out);
  return out;
}

}  // namespace kr
