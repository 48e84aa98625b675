#pragma once
// The timeline's canvas: a scrolling QGraphicsView in canvas coordinates (time 0 at
// x = 0, the label column left of it), with hooks for the mouse editing and keys.
#include <QGraphicsItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>

#include <functional>
#include <vector>

#include "app/canvas_view.h"

class QKeyEvent;

namespace kr {

class TimelineCanvas : public QGraphicsView {
  Q_OBJECT

 public:
  using Hook = std::function<void(const CanvasEvent&)>;

  explicit TimelineCanvas(QWidget* parent = nullptr);

  QGraphicsScene* canvas_scene() const { return scene_; }
  // Canvas x and y of the visible top-left corner.
  double visible_left() const;
  double visible_top() const;
  // The canvas point under an event's window coordinates.
  QPointF canvas_point(const CanvasEvent& e) const { return {e.x + visible_left(), e.y + visible_top()}; }

  // Mouse events carry window coordinates of the canvas in x, y (as the toolkit gives
  // them); handlers convert with mapToScene when they need canvas coordinates.
  Hook on_press;
  Hook on_drag;
  Hook on_release;
  Hook on_context_menu;  // right or middle click, or a left click with Ctrl held
  std::function<void(QKeyEvent*)> on_key;
  // Horizontal and vertical view changes (scrolling, a new scroll region).
  std::function<void()> on_x_view_changed;
  std::function<void()> on_y_view_changed;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  CanvasEvent make_event(QMouseEvent* e) const;
  QGraphicsScene* scene_;
};

// An audio clip's envelope as one polyline. Only the stretch inside the exposed area is
// stroked, so a long clip costs no more to repaint than the pixels it shows.
class WaveformItem : public QGraphicsItem {
 public:
  explicit WaveformItem(std::vector<QPointF> points);
  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  const std::vector<QPointF>& points() const { return points_; }

 private:
  std::vector<QPointF> points_;  // x never decreases
  QRectF bounds_;
};

// The ruler band: its background and the ticks of each whole second, with a label at
// each major one. One item whatever the timeline's length; painting walks only the
// seconds in the exposed part.
class RulerItem : public QGraphicsItem {
 public:
  RulerItem(double pixels_per_second, double duration, const QFont& font);
  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  double pixels_per_second() const { return pps_; }
  double duration() const { return duration_; }
  // Ticks drawn by the last paint (tests and the benchmark read it).
  long long last_ticks_painted() const { return last_painted_; }

 private:
  double pps_;
  double duration_;
  QFont font_;
  QRectF bounds_;
  long long last_painted_ = 0;
};

// A clip box's label: text() keeps the whole label, while what is painted is elided to
// the room the box leaves, optionally on a plate that keeps it legible over a waveform.
class ClipLabelItem : public QGraphicsSimpleTextItem {
 public:
  ClipLabelItem(const QString& text, const QFont& font, double max_width);
  void set_plate(const QColor& colour) { plate_ = colour; }
  bool is_elided() const { return shown_ != text(); }
  const QString& shown_text() const { return shown_; }
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QString shown_;
  QSizeF size_;
  QColor plate_;
};

}  // namespace kr
