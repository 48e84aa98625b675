#pragma once
// A main window for the timeline, preview and playback tests, with the preview canvas
// taken out of the layout so it has exactly the size a test asks for.
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>

#include <memory>
#include <string>

#include "app/kinoroll_gui.h"
#include "preview/canvas_tags.h"
#include "support/window_fixture.h"
#include "timeline/timeline_canvas.h"

namespace kr::test {

struct ViewerWindow {
  std::unique_ptr<KinorollGUI> gui;

  explicit ViewerWindow(int preview_w = 0, int preview_h = 0) {
    gui = make_window();
    if (preview_w > 0) set_preview_size(preview_w, preview_h);
  }
  ~ViewerWindow() {
    // The window goes first: items it keeps on the canvas (placement boxes) are deleted
    // while the canvas still exists.
    QGraphicsView* detached =
        gui && gui->preview.preview_canvas && !gui->preview.preview_canvas->parent() ? gui->preview.preview_canvas
                                                                                     : nullptr;
    gui.reset();
    delete detached;
  }

  // The canvas becomes a window of its own with this viewport size.
  void set_preview_size(int w, int h) {
    QGraphicsView* view = gui->preview.preview_canvas;
    view->setParent(nullptr);
    view->resize(w, h);
    view->show();
    QCoreApplication::processEvents();
  }

  QGraphicsScene* preview_scene() const { return gui->preview.preview_canvas->scene(); }
  QGraphicsScene* timeline_scene() const { return gui->timeline.tl_canvas->scene(); }

  ClipPtr add(const std::string& track, Json record) { return put_clip(*gui, track, std::move(record)); }
};

inline int count_tag(QGraphicsScene* scene, const char* tag) {
  return static_cast<int>(items_with_tag(scene, QString::fromUtf8(tag)).size());
}

}  // namespace kr::test
