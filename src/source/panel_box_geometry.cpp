/*
 * Works out which part of a panel box the pointer grips, and builds moved, resized, newly drawn
 * and newly listed boxes, keeping dragged and drawn edges within the page.
 */
#include "source/panel_box_geometry.h"

#include <algorithm>
#include <cmath>

namespace kr {

int box_grip(const QRectF& r, double x, double y, double reach) {
  const QRectF r_norm = r.normalized();
  if (!r_norm.adjusted(-reach, -reach, reach, reach).contains(x, y)) return GRIP_NONE;
  int grip = GRIP_NONE;
  // Left is tested first and wins when a narrow box has both sides within reach; one horizontal
  // and one vertical edge together make a corner.
  if (std::abs(x - r_norm.left()) <= reach) grip |= EDGE_LEFT;
  else if (std::abs(x - r_norm.right()) <= reach) grip |= EDGE_RIGHT;
  if (std::abs(y - r_norm.top()) <= reach) grip |= EDGE_TOP;
  else if (std::abs(y - r_norm.bottom()) <= reach) grip |= EDGE_BOTTOM;
  return grip == GRIP_NONE ? GRIP_MOVE : grip;
}

PixelBox gripped_box(const PixelBox& b, int grip, double dx, double dy, int page_w, int page_h, int min_side) {
  const int ix = static_cast<int>(std::lround(dx));
  const int iy = static_cast<int>(std::lround(dy));
  if (grip == GRIP_MOVE) {
    return {std::clamp(b.x + ix, 0, std::max(0, page_w - b.w)), std::clamp(b.y + iy, 0, std::max(0, page_h - b.h)),
            b.w, b.h};
  }
  int x1 = b.x, y1 = b.y, x2 = b.right(), y2 = b.bottom();
  // The opposite edge stays put and limits the drag: with x1 = 10, x2 = 60 and a minimum side of
  // 20, moving by 45 stops at 40.
  if (grip & EDGE_LEFT) x1 = std::clamp(x1 + ix, 0, std::max(0, x2 - min_side));
  // The page edge outranks the minimum side, so a box starting close to it may stay narrower.
  if (grip & EDGE_RIGHT) x2 = std::clamp(x2 + ix, std::min(page_w, x1 + min_side), page_w);
  if (grip & EDGE_TOP) y1 = std::clamp(y1 + iy, 0, std::max(0, y2 - min_side));
  if (grip & EDGE_BOTTOM) y2 = std::clamp(y2 + iy, std::min(page_h, y1 + min_side), page_h);
  return {x1, y1, x2 - x1, y2 - y1};
}

PixelBox box_between(QPointF a, QPointF b, int page_w, int page_h) {
  auto cut = [](double v, int limit) { return std::clamp(static_cast<int>(std::lround(v)), 0, limit); };
  const int x1 = cut(std::min(a.x(), b.x()), page_w), x2 = cut(std::max(a.x(), b.x()), page_w);
  const int y1 = cut(std::min(a.y(), b.y()), page_h), y2 = cut(std::max(a.y(), b.y()), page_h);
  return {x1, y1, x2 - x1, y2 - y1};
}

std::vector<PixelBox> with_panel_added(std::vector<PixelBox> boxes, const PixelBox& added, ReadingOrder order) {
  // Checked before the new box joins: a list arranged otherwise keeps its order and gets the box
  // last.
  const bool in_reading_order = order_panels(boxes, order) == boxes;
  boxes.push_back(added);
  return in_reading_order ? order_panels(std::move(boxes), order) : boxes;
}

}  // namespace kr
