#pragma once
// Real Qt mouse events for a canvas: presses, drags and releases delivered to the view's
// viewport the way the window system would deliver them, in canvas pixels.
#include <QCoreApplication>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QWheelEvent>

#include <vector>

namespace kr::test {

class CanvasMouse {
 public:
  explicit CanvasMouse(QGraphicsView* view) : view_(view) {}

  void press(QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton) {
    held_ = button;
    send(QEvent::MouseButtonPress, p, button, button, mods);
  }
  void move(QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    send(QEvent::MouseMove, p, Qt::NoButton, held_, mods);
  }
  void release(QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const Qt::MouseButton b = held_;
    held_ = Qt::NoButton;
    send(QEvent::MouseButtonRelease, p, b, Qt::NoButton, mods);
  }
  // One wheel notch (+120 away from the user) at `p`.
  void wheel(QPointF p, int delta) {
    QWidget* target = view_->viewport();
    QWheelEvent e(p, target->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &e);
  }
  // Press at `from`, move in `steps` even steps to `to`, release there.
  void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier, int steps = 4) {
    press(from, mods);
    for (int i = 1; i <= steps; ++i) move(from + (to - from) * (static_cast<double>(i) / steps), mods);
    release(to, mods);
  }

 private:
  void send(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers mods) {
    QWidget* target = view_->viewport();
    QMouseEvent e(type, p, target->mapToGlobal(p), button, buttons, mods);
    QCoreApplication::sendEvent(target, &e);
  }

  QGraphicsView* view_;
  Qt::MouseButton held_ = Qt::NoButton;
};

}  // namespace kr::test
