/*
 * Shows the timeline in a scrolling view, turns Qt input into hook calls, and draws the waveform,
 * ruler and clip labels as custom graphics items. Presses, drags and releases go to the hooks with
 * window coordinates and are not passed on to the base view, so scene items do not receive them.
 * Scrolling and resizing are reported through the view hooks so that pinned items can be placed
 * again. Hooks may be unset; each is tested before it is called.
 */
#include "timeline/timeline_canvas.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>

#include <algorithm>

#include "timeline/timeline_layout.h"
#include "util/time_format.h"

namespace kr {

TimelineCanvas::TimelineCanvas(QWidget* parent) : QGraphicsView(parent), scene_(new QGraphicsScene(this)) {
  setScene(scene_);
  setBackgroundBrush(QColor("#2b2b2b"));
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::ClickFocus);
  setDragMode(QGraphicsView::NoDrag);
  setTransformationAnchor(QGraphicsView::NoAnchor);
  setResizeAnchor(QGraphicsView::NoAnchor);
  // Thousands of small items move on every scroll; an index costs more than it saves.
  scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
  setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
  // Qt no longer restores the painter between items, so each paint below sets its own pen, and its
  // own font where it draws text.
  setOptimizationFlags(QGraphicsView::DontSavePainterState);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (on_x_view_changed) on_x_view_changed();
  });
  // A new scene size can change the range while the value stays the same, so this signal is
  // watched too.
  connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
    if (on_x_view_changed) on_x_view_changed();
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (on_y_view_changed) on_y_view_changed();
  });
}

// With the view scrolled so that x = 300 is at the left edge, this returns 300 and canvas_point
// turns a window x of 50 into 350.
double TimelineCanvas::visible_left() const { return mapToScene(QPoint(0, 0)).x(); }
double TimelineCanvas::visible_top() const { return mapToScene(QPoint(0, 0)).y(); }

CanvasEvent TimelineCanvas::make_event(QMouseEvent* e) const {
  CanvasEvent ev;
  ev.x = e->position().x();
  ev.y = e->position().y();
  ev.button = e->button();
  ev.buttons = e->buttons();
  ev.modifiers = e->modifiers();
  return ev;
}

// The view takes the focus before a hook runs, so the keys that follow reach on_key. A left press
// with Ctrl or Meta held opens the menu and never reaches on_press.
void TimelineCanvas::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  const bool ctrl = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  if (e->button() == Qt::RightButton || e->button() == Qt::MiddleButton ||
      (e->button() == Qt::LeftButton && ctrl)) {
    if (on_context_menu) on_context_menu(make_event(e));
    return;
  }
  if (e->button() == Qt::LeftButton && on_press) on_press(make_event(e));
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* e) {
  // Qt names no single button for a move, so the set of held buttons is tested.
  if ((e->buttons() & Qt::LeftButton) && on_drag) on_drag(make_event(e));
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && on_release) on_release(make_event(e));
}

void TimelineCanvas::keyPressEvent(QKeyEvent* e) {
  if (on_key) {
    e->ignore();  // the hook accepts the keys it handles
    on_key(e);
    // A key the hook leaves ignored goes on to the view's own handling, such as scrolling with the
    // arrows.
    if (e->isAccepted()) return;
  }
  QGraphicsView::keyPressEvent(e);
}

void TimelineCanvas::contextMenuEvent(QContextMenuEvent* e) {
  // Mouse-made menus arrive through the press; only the keyboard's menu key lands here.
  if (e->reason() != QContextMenuEvent::Mouse && on_context_menu) {
    CanvasEvent ev;
    ev.x = e->pos().x();
    ev.y = e->pos().y();
    ev.button = Qt::RightButton;
    on_context_menu(ev);
  }
}

void TimelineCanvas::wheelEvent(QWheelEvent* e) {
  // The wheel scrolls; it never zooms.
  QGraphicsView::wheelEvent(e);
}

void TimelineCanvas::resizeEvent(QResizeEvent* e) {
  QGraphicsView::resizeEvent(e);
  // The scroll bar announces a new range before the view has placed the scene in the
  // new viewport, so pinned items must be placed again once the view has settled.
  if (on_x_view_changed) on_x_view_changed();
  if (on_y_view_changed) on_y_view_changed();
}

// The bounds take x from the first and last point alone, so the points must come ordered by x. The
// margin of 1 leaves room for the pen.
WaveformItem::WaveformItem(std::vector<QPointF> points) : points_(std::move(points)) {
  // Without this flag Qt passes the whole bounding rectangle as exposedRect, and paint could not
  // narrow its work.
  setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
  if (!points_.empty()) {
    double x0 = points_.front().x(), x1 = points_.back().x();
    double y0 = points_.front().y(), y1 = y0;
    for (const auto& p : points_) {
      y0 = std::min(y0, p.y());
      y1 = std::max(y1, p.y());
    }
    bounds_ = QRectF(QPointF(x0, y0), QPointF(x1, y1)).adjusted(-1, -1, 1, 1);
  }
}

QRectF WaveformItem::boundingRect() const { return bounds_; }

void WaveformItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  if (points_.size() < 2) return;
  const QRectF exposed = option->exposedRect.isEmpty() ? bounds_ : option->exposedRect;
  auto by_x = [](const QPointF& p, double x) { return p.x() < x; };
  auto first = std::lower_bound(points_.begin(), points_.end(), exposed.left() - 2, by_x);
  auto last = std::lower_bound(first, points_.end(), exposed.right() + 2, by_x);
  // One point beyond each side keeps the segments that cross the edges.
  if (first != points_.begin()) --first;
  // waveform_polyline gives two points per x, so a second step on each side takes in the whole
  // neighbouring pair.
  if (first != points_.begin()) --first;
  if (last != points_.end()) ++last;
  if (last != points_.end()) ++last;
  const int n = static_cast<int>(last - first);
  if (n < 2) return;
  painter->setPen(QPen(QColor("#333"), 1));
  painter->drawPolyline(&*first, n);
}

// The band starts left of time 0, over the label column, and reaches at least x = 1400, so a short
// timeline still gets a long band: 20 s at 50 pixels per second need 1000 and get 1400.
RulerItem::RulerItem(double pps, double duration, const QFont& font) : pps_(pps), duration_(duration), font_(font) {
  setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
  const double right = std::max(duration * pps, 1400.0);
  bounds_ = QRectF(QPointF(-TL_LABEL_WIDTH, 0), QPointF(right, TL_RULER_HEIGHT));
}

QRectF RulerItem::boundingRect() const { return bounds_.adjusted(-1, -1, 1, 1); }

void RulerItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  const QRectF exposed = option->exposedRect.isEmpty() ? bounds_ : option->exposedRect.intersected(bounds_);
  painter->fillRect(exposed, QColor("#1e1e1e"));
  painter->setPen(QPen(QColor("#222"), 1));
  painter->drawLine(QPointF(exposed.left(), 0), QPointF(exposed.right(), 0));
  painter->drawLine(QPointF(exposed.left(), TL_RULER_HEIGHT), QPointF(exposed.right(), TL_RULER_HEIGHT));
  // A label starts 3 px right of its tick and may reach this far.
  const double label_room = 60;
  // Ticks left of the exposed strip are fetched too, as their labels can reach into it: an exposed
  // left of 100 asks from 40 on.
  const std::vector<RulerTick> ticks = ruler_ticks_between(pps_, duration_, exposed.left() - label_room, exposed.right());
  const QPen major_pen(QColor("#aaa"), 1), minor_pen(QColor("#666"), 1);
  painter->setFont(font_);
  for (const RulerTick& tick : ticks) {
    const double x = tick.second * pps_;
    painter->setPen(tick.major ? major_pen : minor_pen);
    painter->drawLine(QPointF(x, tick.major ? 0.0 : 17.0), QPointF(x, TL_RULER_HEIGHT));
    if (!tick.major) continue;
    painter->setPen(QColor("#ddd"));
    painter->drawText(QRectF(x + 3, 5, label_room, TL_RULER_HEIGHT - 5), Qt::AlignLeft | Qt::AlignTop,
                      QString::fromStdString(format_ruler_label(tick.second)));
  }
  last_painted_ = static_cast<long long>(ticks.size());
}

// The base class keeps the full text, which is_elided compares with what is shown. A negative
// width counts as no room and leaves the painted label empty, though its height stays.
ClipLabelItem::ClipLabelItem(const QString& text, const QFont& font, double max_width)
    : QGraphicsSimpleTextItem(text) {
  setFont(font);
  const QFontMetricsF fm(font);
  const double room = std::max(0.0, max_width);
  shown_ = fm.horizontalAdvance(text) <= room ? text : fm.elidedText(text, Qt::ElideRight, room);
  // Too narrow even for the ellipsis: nothing rather than a glyph past the box.
  if (fm.horizontalAdvance(shown_) > room) shown_.clear();
  size_ = QSizeF(shown_.isEmpty() ? 0.0 : fm.horizontalAdvance(shown_), fm.height());
}

QRectF ClipLabelItem::boundingRect() const { return QRectF(QPointF(0, 0), size_); }

// The base class would answer for the full text; hit tests must follow the elided box instead.
QPainterPath ClipLabelItem::shape() const {
  QPainterPath path;
  path.addRect(boundingRect());
  return path;
}

void ClipLabelItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (shown_.isEmpty()) return;
  if (plate_.isValid()) painter->fillRect(boundingRect().adjusted(-2, 0, 2, 0), plate_);
  painter->setFont(font());
  // Simple text items take their colour from the brush, so setBrush colours this label as well.
  painter->setPen(brush().color());
  painter->drawText(boundingRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown_);
}

}  // namespace kr
