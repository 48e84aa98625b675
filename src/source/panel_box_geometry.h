#pragma once
// The geometry of editing a panel box with the mouse: what a press takes hold of, where a
// drag takes the box, and where a new box goes in the reading order.
#include <QPointF>
#include <QRectF>

#include <vector>

#include "analysis/pixel_box.h"
#include "analysis/reading_order.h"

namespace kr {

// What a press holds of a box: a set of its edges (a corner is two), or all four, which
// moves the box whole.
enum BoxGrip : int { GRIP_NONE = 0, EDGE_LEFT = 1, EDGE_TOP = 2, EDGE_RIGHT = 4, EDGE_BOTTOM = 8, GRIP_MOVE = 15 };

// The grip a press at (x, y) takes on `r`: within `reach` of an edge holds that edge,
// near a corner both, further inside the whole box; GRIP_NONE outside.
int box_grip(const QRectF& r, double x, double y, double reach);

// `b` with the held edges moved by (dx, dy) page pixels, kept on a page of page_w x
// page_h and at least `min_side` wide and high. GRIP_MOVE slides it whole, size kept.
PixelBox gripped_box(const PixelBox& b, int grip, double dx, double dy, int page_w, int page_h, int min_side);

// The box spanned by two points of the page, cut to the page.
PixelBox box_between(QPointF a, QPointF b, int page_w, int page_h);

// `boxes` with `added` taken in: read in its place when the boxes are in reading order,
// otherwise (the user has put them in an order of their own) last.
std::vector<PixelBox> with_panel_added(std::vector<PixelBox> boxes, const PixelBox& added, ReadingOrder order);

}  // namespace kr
