#pragma once
// A drawing canvas: a QGraphicsView whose scene coordinates are the view's own pixels
// (origin top-left, no scrolling), so handlers can think in canvas pixels. Mouse, wheel,
// resize and context-menu gestures are handed to hooks that the subsystems fill.
#include <QGraphicsView>

#include <functional>

class QGraphicsScene;

namespace kr {

struct CanvasEvent {
  double x = 0;  // canvas (= scene) pixels
  double y = 0;
  Qt::MouseButton button = Qt::NoButton;     // the button that was pressed or released
  Qt::MouseButtons buttons = Qt::NoButton;   // buttons held during a drag
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  int wheel_delta = 0;                       // wheel: +120 per notch away from the user
  bool double_click = false;
};

class CanvasView : public QGraphicsView {
  Q_OBJECT

 public:
  using Hook = std::function<void(const CanvasEvent&)>;

  explicit CanvasView(QWidget* parent = nullptr);

  QGraphicsScene* canvas_scene() const { return scene_; }
  int canvas_width() const;
  int canvas_height() const;

  // Any hook may stay empty.
  Hook on_press;     // left press; right/middle too when on_context_menu is empty
  Hook on_drag;      // motion with a button held
  Hook on_release;
  Hook on_motion;    // motion with no button held
  Hook on_wheel;
  Hook on_context_menu;  // right or middle press, or the keyboard's menu key
  std::function<void(int w, int h)> on_resize;
  std::function<void(QKeyEvent*)> on_key;  // accepts the keys it handles

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  CanvasEvent make_event(QMouseEvent* e) const;
  QGraphicsScene* scene_;
};

}  // namespace kr
