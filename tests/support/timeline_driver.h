#pragma once
// A shown main window whose timeline is driven by real mouse and key events, placed by
// time and track instead of pixels. The context menu is answered by `choose` (the text
// of the entry to pick; empty dismisses it) and its entries are kept in `menu_texts`.
#include <QAction>
#include <QGraphicsRectItem>
#include <QMenu>
#include <QTest>

#include <memory>
#include <string>

#include "app/kinoroll_gui.h"
#include "support/window_fixture.h"
#include "preview/canvas_tags.h"
#include "support/canvas_mouse.h"
#include "support/qt_app.h"
#include "support/viewer_fixtures.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_layout.h"
#include "timeline/timeline_view.h"

namespace kr::test {

inline Json still(double start, double end) {
  return {{"type", "video"}, {"start_time", start}, {"end_time", end}};
}

struct TimelineDriver {
  std::unique_ptr<KinorollGUI> gui;
  std::unique_ptr<CanvasMouse> mouse;
  int menus_shown = 0;
  QStringList menu_texts;
  QString choose;

  TimelineDriver() {
    ensure_qapp();
    gui = std::make_unique<KinorollGUI>(nullptr, false);
    gui->resize(1400, 900);
    gui->show();
    QCoreApplication::processEvents();
    mouse = std::make_unique<CanvasMouse>(gui->timeline.tl_canvas);
    gui->shell.dialogs.context_menu = [this](QMenu& menu) -> QAction* {
      ++menus_shown;
      menu_texts.clear();
      QAction* picked = nullptr;
      for (QAction* a : menu.actions()) {
        menu_texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        if (!a->isSeparator() && a->text() == choose) picked = a;
      }
      return picked;
    };
  }

  // Window-wide shortcuts need the window to be the active one.
  void activate() {
    gui->activateWindow();
    gui->raise();
    (void)QTest::qWaitForWindowActive(gui.get(), 1000);
  }

  // Set-up, as if the project had been opened with the clip and its mixdown made.
  ClipPtr add(const std::string& track, Json record) {
    ClipPtr clip = put_clip(*gui, track, std::move(record));
    gui->playback.audio_needs_update = false;
    return clip;
  }
  void redraw() { gui->draw_timeline(); }
  QGraphicsScene* timeline_scene() const { return gui->timeline.tl_canvas->canvas_scene(); }

  // Viewport point at time t in the middle of a track's row, dx pixels to the side.
  QPointF at(double t, const std::string& track, double dx = 0) const {
    double h = 24;
    for (const auto& [name, height] : gui->timeline.track_heights)
      if (name == track) h = height;
    return view_point(t * gui->timeline.pixels_per_second + dx, get_track_y(*gui, track) + h / 2);
  }
  QPointF ruler_at(double t) const { return view_point(t * gui->timeline.pixels_per_second, 12); }
  QPointF below_rows(double t) const {
    return view_point(t * gui->timeline.pixels_per_second, track_rows_bottom(gui->timeline.track_heights) + 5);
  }

  void press(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) { mouse->press(p, m); }
  void move(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) { mouse->move(p, m); }
  void release(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) { mouse->release(p, m); }
  void click(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    press(p, m);
    release(p, m);
  }
  void right_click(QPointF p) {
    mouse->press(p, Qt::NoModifier, Qt::RightButton);
    mouse->release(p);
  }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(gui->timeline.tl_canvas, k, m); }

  // Outline colour of a clip's body as drawn.
  QColor outline_of(const ClipPtr& clip) const {
    for (auto* item : items_with_tag(timeline_scene(), QString::fromStdString(id_of(*clip))))
      if (tags_of(item).value(0) == "clip") return static_cast<QGraphicsRectItem*>(item)->pen().color();
    return {};
  }

 private:
  QPointF view_point(double cx, double cy) const {
    const auto* view = gui->timeline.tl_canvas;
    return QPointF(cx - view->visible_left(), cy - view->visible_top());
  }
};

}  // namespace kr::test
