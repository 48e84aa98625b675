// The panels of comic pages in the window: detected and numbered on the source canvas,
// deleted and put in order, laid on the timeline as one undoable step, for one page or
// for every page of the media list on a worker thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <opencv2/imgcodecs.hpp>

#include "model/vocabulary.h"
#include "support/canvas_mouse.h"
#include "support/comic_pages.h"
#include "support/source_fixtures.h"

namespace {

using kr::test::CanvasMouse;
using kr::test::SourceWindow;
using kr::test::TempDir;

// A window showing the first of two pages of a 2 x 2 grid.
struct Pages {
  TempDir dir{"panels"};
  SourceWindow w;
  KinorollGUI& gui;
  std::vector<cv::Rect> cells;

  Pages() : w(800, 600), gui(*w.gui) {
    const cv::Mat page = kr::test::grid_page({900, 1200}, 2, 2, &cells);
    cv::imwrite(dir.file("p1.png"), page);
    cv::imwrite(dir.file("p2.png"), page);
    w.choose_folder(dir.path().string());
  }
  const std::vector<kr::ClipPtr>& scenes() const { return *gui.document.tracks().find("Video 1"); }
  // The centre of a box in canvas pixels.
  QPointF centre(const kr::PixelBox& b) const {
    const double g = static_cast<double>(gui.source.display_w) / 900;
    return QPointF((b.x + b.w / 2.0) * g, (b.y + b.h / 2.0) * g);
  }
  bool near(const kr::PixelBox& b, int cell) const {
    const cv::Rect r(b.x, b.y, b.w, b.h);
    return (r & cells[cell]).area() >= 0.9 * (r | cells[cell]).area();
  }
};

}  // namespace

TEST(PanelBoxes, DetectShowsTheBoxesInTheProjectsReadingOrder) {
  Pages p;
  p.gui.detect_page_panels();
  ASSERT_EQ(p.gui.panel_boxes.boxes.size(), 4u);
  EXPECT_TRUE(p.gui.panel_boxes.overlay);
  EXPECT_TRUE(p.near(p.gui.panel_boxes.boxes[0], 1));  // right to left: top right first
  EXPECT_TRUE(p.near(p.gui.panel_boxes.boxes[1], 0));

  const std::size_t depth = p.gui.document.undo_depth();
  p.gui.panel_boxes.reading_order_var.set(kr::READING_ORDER_LABELS[1]);
  p.gui.set_reading_order_from_panel();
  EXPECT_EQ(p.gui.document.settings().reading_order, "ltr");
  EXPECT_EQ(p.gui.document.undo_depth(), depth + 1);
  EXPECT_TRUE(p.near(p.gui.panel_boxes.boxes[0], 0));
  // Opening another document shows its order.
  p.gui.document.undo();
  EXPECT_EQ(p.gui.panel_boxes.reading_order_var.get(), std::string(kr::READING_ORDER_LABELS[0]));
}

TEST(PanelBoxes, DeleteAndClickTheBoxesInANewOrder) {
  Pages p;
  p.gui.detect_page_panels();
  ASSERT_EQ(p.gui.panel_boxes.boxes.size(), 4u);
  p.gui.delete_panel_box(0);
  ASSERT_EQ(p.gui.panel_boxes.boxes.size(), 3u);
  const std::vector<kr::PixelBox> before = p.gui.panel_boxes.boxes;

  p.gui.start_panel_ordering();
  CanvasMouse mouse(p.gui.source.canvas);
  for (int i : {2, 0, 1}) {
    mouse.press(p.centre(before[i]));
    mouse.release(p.centre(before[i]));
  }
  EXPECT_FALSE(p.gui.panel_boxes.ordering);
  EXPECT_EQ(p.gui.panel_boxes.boxes, (std::vector<kr::PixelBox>{before[2], before[0], before[1]}));
}

TEST(PanelBoxes, PanelByPanelIsOneUndoStep) {
  Pages p;
  p.gui.detect_page_panels();
  const std::size_t depth = p.gui.document.undo_depth();
  p.gui.add_panel_walk();
  ASSERT_EQ(p.scenes().size(), 7u);  // four holds, three moves
  EXPECT_EQ(p.gui.document.undo_depth(), depth + 1);
  EXPECT_DOUBLE_EQ(kr::end_time(*p.scenes().back()), 4 * 2.5 + 3 * 0.8);
  EXPECT_EQ((*p.scenes()[1])["zoom_effect"], kr::vocab::EFFECT_CAMERA_WORK);
  p.gui.document.undo();
  EXPECT_TRUE(p.scenes().empty());
}

TEST(PanelBoxes, EveryPageIsPlacedFromAWorkerAsOneStep) {
  Pages p;
  const std::size_t depth = p.gui.document.undo_depth();
  p.gui.place_all_pages();
  QElapsedTimer waited;
  waited.start();
  while ((p.scenes().empty() || p.gui.panel_boxes.worker.joinable()) && waited.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(p.scenes().size(), 14u);
  EXPECT_EQ(p.gui.document.undo_depth(), depth + 1);
  EXPECT_EQ(p.gui.panel_boxes.btn_place_all->text(), "全ページを自動配置");
  // The last panel of the first page crossfades into the second page.
  EXPECT_EQ((*p.scenes()[6])["transition_out"], kr::vocab::TRANSITION_CROSSFADE);
  EXPECT_EQ((*p.scenes()[7])["transition_in"], kr::vocab::TRANSITION_CROSSFADE);
  EXPECT_EQ((*p.scenes()[7])["image_index"], 1);
  p.gui.document.undo();
  EXPECT_TRUE(p.scenes().empty());
}
