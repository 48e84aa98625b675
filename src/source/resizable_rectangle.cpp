/*
 * Draws a labelled rectangle with four corner handles as items in a canvas scene and turns
 * presses, drags and releases into moves and resizes of it. The scene item's rectangle is the one
 * record of the box's position: handles, label and hit tests are derived from it. A press chooses
 * the drag mode, each drag applies the motion since the previous event and then calls the change
 * callback, and a release ends the mode. Resizing goes through pure functions on corner values, so
 * the geometry does not depend on the scene.
 */
#include "source/resizable_rectangle.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace kr {

namespace {

// The letters carry meaning: corner_point reads the first as top or bottom and the second as left
// or right, and on_press appends the name to "resize_".
constexpr const char* CORNERS[4] = {"nw", "ne", "sw", "se"};

QPointF corner_point(const BoxCorners& b, const std::string& corner) {
  return {corner[1] == 'w' ? b.x1 : b.x2, corner[0] == 'n' ? b.y1 : b.y2};
}

bool inside(double x, double y, double x1, double y1, double x2, double y2) {
  return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

QFont label_font() {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(12);
  f.setBold(true);
  return f;
}

// Starts at 0, so a scene whose items all lie below zero still yields 0.
double top_z(const QGraphicsScene* scene) {
  double z = 0.0;
  for (const QGraphicsItem* it : scene->items()) z = std::max(z, it->zValue());
  return z;
}

}  // namespace

BoxCorners resized_box(const BoxCorners& b, const std::string& corner, double dx, double dy, bool locked,
                       double aspect) {
  const bool west = corner == "nw" || corner == "sw";
  const bool north = corner == "nw" || corner == "ne";
  if (locked && aspect > 0) {
    // Only dx counts here; dy is ignored. With aspect 2 and the box (0, 0)-(100, 50), dx = 20 at
    // "se" gives 120 x 60. At "nw" it gives 80 x 40 starting at (20, 10), so the corner (100, 50)
    // stays put.
    const double w = std::max(MIN_SIZE, b.width() + (west ? -dx : dx));
    const double h = w / aspect;
    const double x1 = west ? b.x2 - w : b.x1;
    const double y1 = north ? b.y2 - h : b.y1;
    return {x1, y1, x1 + w, y1 + h};
  }
  BoxCorners r = b;
  // The clamp keeps a side from crossing its opposite: with x1 = 0 and x2 = 100, a west drag of
  // 150 stops at 90.
  if (west) r.x1 = std::min(b.x2 - MIN_SIZE, b.x1 + dx);
  else r.x2 = std::max(b.x1 + MIN_SIZE, b.x2 + dx);
  if (north) r.y1 = std::min(b.y2 - MIN_SIZE, b.y1 + dy);
  else r.y2 = std::max(b.y1 + MIN_SIZE, b.y2 + dy);
  return r;
}

BoxCorners aspect_corners(double x1, double y1, double x2, double y2, bool locked, double aspect) {
  // Written as a negated comparison so that a NaN aspect also leaves the corners as they are.
  if (!locked || !(aspect > 0)) return {x1, y1, x2, y2};
  const double h = std::abs(x2 - x1) / aspect;
  // From (100, 100) to (50, 90) at aspect 2 the height is 25, giving (100, 75)-(50, 100). The y
  // values come out in order but x may stay reversed; draw_outline sorts that out.
  if (y2 >= y1) return {x1, y1, x2, y1 + h};
  return {x1, y1 - h, x2, y1};
}

// A zero, negative or non-finite ratio becomes 1, so locked resizes never divide by a useless
// aspect.
ResizableRectangle::ResizableRectangle(CanvasView* canvas_, double aspect_ratio_,
                                       std::function<bool()> lock_aspect_callback_,
                                       std::function<void()> on_change_callback_, std::string color_,
                                       std::string label_)
    : canvas(canvas_),
      aspect_ratio(aspect_ratio_ > 0 && std::isfinite(aspect_ratio_) ? aspect_ratio_ : 1.0),
      lock_aspect_callback(std::move(lock_aspect_callback_)),
      on_change_callback(std::move(on_change_callback_)),
      color(std::move(color_)),
      label(std::move(label_)),
      scene_(canvas_ ? canvas_->canvas_scene() : nullptr) {
  for (size_t i = 0; i < 4; ++i) handles[i] = {CORNERS[i], nullptr};
}

ResizableRectangle::~ResizableRectangle() { clear(); }

// Clearing first lets this be called for every pointer motion while a box is drawn: the previous
// outline is replaced, not added to. The handles stay null until create_handles runs.
void ResizableRectangle::draw_outline(double x1, double y1, double x2, double y2) {
  clear();
  const BoxCorners b = normalised({x1, y1, x2, y2});
  QPen pen{QColor(QString::fromStdString(color))};
  pen.setWidthF(OUTLINE_WIDTH);
  item = canvas->canvas_scene()->addRect(QRectF(b.x1, b.y1, b.width(), b.height()), pen, Qt::NoBrush);
  if (!label.empty()) {
    text_item = canvas->canvas_scene()->addSimpleText(QString::fromStdString(label), label_font());
    text_item->setBrush(QColor(QString::fromStdString(color)));
    place_label(b.x1, b.y1);
  }
  // New scene items start visible, so the stored flag has to be applied again.
  set_hidden(hidden);
}

void ResizableRectangle::create(double x1, double y1, double x2, double y2) {
  draw_outline(x1, y1, x2, y2);
  create_handles();
}

void ResizableRectangle::set_corners(const BoxCorners& b) {
  if (!item) return;
  const BoxCorners n = normalised(b);
  item->setRect(QRectF(n.x1, n.y1, n.width(), n.height()));
  create_handles();
}

void ResizableRectangle::create_handles() {
  delete_handles();
  const auto coords = get_coords();
  if (!coords) return;
  for (auto& [corner, handle] : handles) {
    const QPointF c = corner_point(*coords, corner);
    handle = canvas->canvas_scene()->addRect(
        QRectF(c.x() - HANDLE_HALF, c.y() - HANDLE_HALF, 2 * HANDLE_HALF, 2 * HANDLE_HALF), QPen(Qt::black),
        QBrush(Qt::white));
    // The outline, label and handles keep the offsets 0, 1 and 2 that lift sets, so handles
    // rebuilt during a drag stay on top.
    handle->setZValue(item->zValue() + 2.0);
    handle->setVisible(!hidden);
  }
  place_label(coords->x1, coords->y1);
}

void ResizableRectangle::delete_handles() {
  for (auto& [corner, handle] : handles) {
    // A scene deletes its items when it is destroyed; the guard then leaves only the pointers to
    // reset and avoids a second delete.
    if (scene_) delete handle;
    handle = nullptr;
  }
}

std::optional<BoxCorners> ResizableRectangle::get_coords() const {
  if (!item) return std::nullopt;
  const QRectF r = item->rect().normalized();
  return BoxCorners{r.left(), r.top(), r.right(), r.bottom()};
}

bool ResizableRectangle::on_press(const CanvasEvent& e, bool handle_only) {
  const auto b = get_coords();
  if (!b) return false;
  // Handles are tested before the inside, so a press near a corner resizes instead of moving. The
  // test uses the computed corners, not the handle items, and reaches 4 pixels outside the box.
  for (const auto& [corner, handle] : handles) {
    const QPointF c = corner_point(*b, corner);
    if (inside(e.x, e.y, c.x() - HANDLE_HALF, c.y() - HANDLE_HALF, c.x() + HANDLE_HALF, c.y() + HANDLE_HALF)) {
      drag_mode = std::string("resize_") + corner;
      start_pos = QPointF(e.x, e.y);
      return true;
    }
  }
  if (handle_only || !inside(e.x, e.y, b->x1, b->y1, b->x2, b->y2)) return false;
  drag_mode = "move";
  start_pos = QPointF(e.x, e.y);
  return true;
}

void ResizableRectangle::on_drag(const CanvasEvent& e) {
  if (drag_mode.empty() || !start_pos) return;
  const double dx = e.x - start_pos->x();
  const double dy = e.y - start_pos->y();
  if (drag_mode == "move") {
    shift(dx, dy);
  } else if (const auto b = get_coords()) {
    // "resize_" has seven characters, so "resize_nw" leaves "nw".
    const BoxCorners r = resized_box(*b, drag_mode.substr(7), dx, dy, locked(), aspect_ratio);
    item->setRect(QRectF(r.x1, r.y1, r.width(), r.height()));
    create_handles();
  }
  // Motion is applied step by step, so the reference point must advance with each event; otherwise
  // earlier motion would be added again.
  start_pos = QPointF(e.x, e.y);
  changed();
}

// The callback also runs when the press was not followed by any drag.
void ResizableRectangle::on_release(const CanvasEvent&) {
  drag_mode.clear();
  changed();
}

BoxCorners ResizableRectangle::enforce_aspect_ratio(double x1, double y1, double x2, double y2) const {
  return aspect_corners(x1, y1, x2, y2, locked(), aspect_ratio);
}

void ResizableRectangle::clear() {
  delete_handles();
  if (scene_) {
    delete text_item;
    delete item;
  }
  text_item = nullptr;
  item = nullptr;
}

void ResizableRectangle::lift() {
  if (!item) return;
  // The box's own items count towards the top, so each call raises it further: with items at 3, 4
  // and 5 the next values are 6, 7 and 8.
  const double z = top_z(canvas->canvas_scene()) + 1.0;
  item->setZValue(z);
  if (text_item) text_item->setZValue(z + 1.0);
  for (auto& [corner, handle] : handles)
    if (handle) handle->setZValue(z + 2.0);
}

void ResizableRectangle::restyle(const std::string& new_color, const std::string& new_label) {
  color = new_color;
  label = new_label;
  const QColor c(QString::fromStdString(color));
  if (item) {
    // The pen is copied and only its colour changed, which keeps the outline width.
    QPen pen = item->pen();
    pen.setColor(c);
    item->setPen(pen);
  }
  if (text_item) {
    text_item->setBrush(c);
    text_item->setText(QString::fromStdString(label));
  }
}

void ResizableRectangle::set_hidden(bool h) {
  hidden = h;
  if (item) item->setVisible(!h);
  if (text_item) text_item->setVisible(!h);
  for (auto& [corner, handle] : handles)
    if (handle) handle->setVisible(!h);
}

void ResizableRectangle::place_label(double x, double y) {
  if (text_item) {
    text_item->setPos(x + LABEL_INSET, y + LABEL_INSET);
    if (item) text_item->setZValue(item->zValue() + 1.0);
  }
}

void ResizableRectangle::shift(double dx, double dy) {
  // The rectangle itself is translated, not the item's position, because get_coords reads
  // item->rect(). The label's position is not read back, so moveBy is enough for it.
  if (item) item->setRect(item->rect().translated(dx, dy));
  if (text_item) text_item->moveBy(dx, dy);
  for (auto& [corner, handle] : handles)
    if (handle) handle->setRect(handle->rect().translated(dx, dy));
}

}  // namespace kr
