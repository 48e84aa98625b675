/*
 * Translates Qt's input events into CanvasEvent values and passes them to whichever hooks are set,
 * so using a canvas takes no subclass. The constructor and resizeEvent keep scene coordinates
 * equal to viewport pixels, and the positions handed to the hooks rely on that. Mouse, wheel and
 * menu events are accepted even when no hook takes them, so they do not travel on to the parent
 * widget; an unhandled key goes to the base class instead.
 */
#include "app/canvas_view.h"

#include <QContextMenuEvent>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

namespace kr {

CanvasView::CanvasView(QWidget* parent) : QGraphicsView(parent), scene_(new QGraphicsScene(this)) {
  setScene(scene_);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // With an anchor, Qt would scroll to hold a point in place when the transform changes, and the
  // origin would move off the top-left corner.
  setTransformationAnchor(QGraphicsView::NoAnchor);
  setFrameShape(QFrame::NoFrame);
  // Without tracking, Qt reports moves only while a button is held, and on_motion would stay
  // silent.
  setMouseTracking(true);
  // A placeholder until the first resize; an explicit rectangle also keeps the scene from growing
  // with its items.
  scene_->setSceneRect(0, 0, 1, 1);
}

int CanvasView::canvas_width() const { return viewport()->width(); }
int CanvasView::canvas_height() const { return viewport()->height(); }

CanvasEvent CanvasView::make_event(QMouseEvent* e) const {
  CanvasEvent ev;
  const QPointF p = mapToScene(e->position().toPoint());
  ev.x = p.x();
  ev.y = p.y();
  ev.button = e->button();
  ev.buttons = e->buttons();
  ev.modifiers = e->modifiers();
  return ev;
}

void CanvasView::mousePressEvent(QMouseEvent* e) {
  const CanvasEvent ev = make_event(e);
  const bool menu_button = e->button() == Qt::RightButton || e->button() == Qt::MiddleButton;
  if (menu_button && on_context_menu)
    on_context_menu(ev);
  else if (on_press)
    on_press(ev);
  e->accept();
}

void CanvasView::mouseDoubleClickEvent(QMouseEvent* e) {
  CanvasEvent ev = make_event(e);
  // Qt sends this event in place of the second press, so the flag is how on_press tells the two
  // apart.
  ev.double_click = true;
  if (on_press) on_press(ev);
  e->accept();
}

void CanvasView::mouseMoveEvent(QMouseEvent* e) {
  const CanvasEvent ev = make_event(e);
  if (e->buttons() != Qt::NoButton) {
    if (on_drag) on_drag(ev);
  } else if (on_motion) {
    on_motion(ev);
  }
  e->accept();
}

void CanvasView::mouseReleaseEvent(QMouseEvent* e) {
  if (on_release) on_release(make_event(e));
  e->accept();
}

void CanvasView::wheelEvent(QWheelEvent* e) {
  CanvasEvent ev;
  const QPointF p = mapToScene(e->position().toPoint());
  ev.x = p.x();
  ev.y = p.y();
  ev.buttons = e->buttons();
  ev.modifiers = e->modifiers();
  ev.wheel_delta = e->angleDelta().y();
  if (on_wheel) on_wheel(ev);
  e->accept();
}

void CanvasView::resizeEvent(QResizeEvent* e) {
  QGraphicsView::resizeEvent(e);
  // Keep scene coordinates equal to view pixels.
  scene_->setSceneRect(0, 0, std::max(1, viewport()->width()), std::max(1, viewport()->height()));
  if (on_resize) on_resize(viewport()->width(), viewport()->height());
}

void CanvasView::contextMenuEvent(QContextMenuEvent* e) {
  // Mouse right clicks were handled at the press; the keyboard's menu key arrives here.
  if (e->reason() != QContextMenuEvent::Mouse && on_context_menu) {
    CanvasEvent ev;
    const QPointF p = mapToScene(e->pos());
    ev.x = p.x();
    ev.y = p.y();
    ev.button = Qt::RightButton;
    ev.modifiers = e->modifiers();
    on_context_menu(ev);
  }
  e->accept();
}

void CanvasView::keyPressEvent(QKeyEvent* e) {
  if (on_key) {
    // Key events arrive already accepted. Clearing that first means an accepted event afterwards
    // can only be the hook's doing; otherwise the key falls through to the base class.
    e->ignore();
    on_key(e);
    if (e->isAccepted()) return;
  }
  QGraphicsView::keyPressEvent(e);
}

}  // namespace kr
