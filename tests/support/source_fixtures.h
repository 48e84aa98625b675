#pragma once
// A main window whose source canvas is a window of its own with exactly the size a test
// asks for, and a media folder of generated pictures and movies to choose.
#include <QCoreApplication>
#include <QGraphicsView>
#include <QMenu>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "app/kinoroll_gui.h"
#include "source/media_panel.h"
#include "support/window_fixture.h"
#include "support/qt_app.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

namespace kr::test {

// A picture whose four quadrants have different colours, so a region can be told apart.
inline std::string write_picture(const std::string& path, int w, int h) {
  cv::Mat m(h, w, CV_8UC3, cv::Scalar(40, 40, 200));
  m(cv::Rect(w / 2, 0, w - w / 2, h / 2)).setTo(cv::Scalar(40, 200, 40));
  m(cv::Rect(0, h / 2, w / 2, h - h / 2)).setTo(cv::Scalar(200, 40, 40));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  cv::imwrite(path, m);
  return path;
}

// A short test-pattern movie, with a tone when `with_sound`.
inline std::string write_movie(const std::string& path, int w, int h, double seconds, bool with_sound = false) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string d = std::to_string(seconds);
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=10:duration=" + d};
  if (with_sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + d, "-shortest"});
  args.insert(args.end(), {"-pix_fmt", "yuv420p", path});
  run_ffmpeg(args);
  return path;
}

struct SourceWindow {
  std::unique_ptr<KinorollGUI> gui;

  explicit SourceWindow(int canvas_w = 800, int canvas_h = 600) {
    ensure_qapp();
    gui = std::make_unique<KinorollGUI>(nullptr, false);
    set_canvas_size(canvas_w, canvas_h);
  }
  ~SourceWindow() {
    QGraphicsView* view = gui->source.canvas;
    if (view && !view->parent()) {
      gui->source.active_roi = nullptr;
      gui->source.roi_manager.reset();
      gui->source.roi_manager_end.reset();
      delete view;
    }
  }

  // The canvas becomes a window of its own with this viewport size.
  void set_canvas_size(int w, int h) {
    QGraphicsView* view = gui->source.canvas;
    view->setParent(nullptr);
    view->resize(w, h);
    view->show();
    QCoreApplication::processEvents();
  }

  void choose_folder(const std::string& folder) {
    gui->shell.dialogs.choose_folder = [folder] { return std::optional<std::string>(folder); };
    select_media_folder(*gui);
  }

  QStringList menu_labels() const {
    QStringList out;
    for (QAction* a : gui->panel.active_image_menu->menu()->actions()) out << a->text();
    return out;
  }
  // Picks a medium the way a user does: through its menu entry.
  void pick(int index) { gui->panel.active_image_menu->menu()->actions().at(index)->trigger(); }

  ClipPtr add(const std::string& track, Json record) { return put_clip(*gui, track, std::move(record)); }
  void select(const ClipPtr& clip) {
    gui->timeline.selected_clips = {clip};
    gui->timeline.active_clip = clip;
  }
};

}  // namespace kr::test
