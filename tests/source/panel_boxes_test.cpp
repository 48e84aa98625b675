// The panels of comic pages in the window: detected and numbered on the source canvas,
// moved, resized, drawn, deleted and put in order with the mouse and keys, remembered per
// page, laid on the timeline as one undoable step, for one page or for every page of the
// media list on a worker thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QPushButton>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

#include "analysis/camera_path.h"
#include "model/camera_region.h"
#include "model/vocabulary.h"
#include "source/panel_box_commands.h"
#include "source/region_selection.h"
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
  // The panels of the shown page; none before they are found.
  std::vector<kr::PixelBox> boxes() {
    const kr::PagePanels* page = shown_page_panels(gui);
    return page ? page->boxes : std::vector<kr::PixelBox>{};
  }
  double scale() const { return static_cast<double>(gui.source.display_w) / 900; }
  // A point of the page in canvas pixels.
  QPointF canvas(double x, double y) const { return QPointF(x * scale(), y * scale()); }
  QPointF centre(const kr::PixelBox& b) const { return canvas(b.x + b.w / 2.0, b.y + b.h / 2.0); }
  CanvasMouse mouse() const { return CanvasMouse(gui.source.canvas); }
  bool near(const kr::PixelBox& b, int cell) const {
    const cv::Rect r(b.x, b.y, b.w, b.h);
    return (r & cells[cell]).area() >= 0.9 * (r | cells[cell]).area();
  }
};

}  // namespace

TEST(PanelBoxes, DetectShowsTheBoxesInTheProjectsReadingOrder) {
  Pages p;
  detect_page_panels(p.gui);
  ASSERT_EQ(p.boxes().size(), 4u);
  EXPECT_TRUE(p.gui.panel_boxes.overlay);
  EXPECT_TRUE(p.near(p.boxes()[0], 1));  // right to left: top right first
  EXPECT_TRUE(p.near(p.boxes()[1], 0));

  const std::size_t depth = p.gui.document.undo_depth();
  p.gui.panel_boxes.reading_order_var.set(kr::READING_ORDER_LABELS[1]);
  set_reading_order_from_panel(p.gui);
  EXPECT_EQ(p.gui.document.settings().reading_order, "ltr");
  EXPECT_EQ(p.gui.document.undo_depth(), depth + 1);
  EXPECT_TRUE(p.near(p.boxes()[0], 0));
  // Opening another document shows its order.
  p.gui.document.undo();
  EXPECT_EQ(p.gui.panel_boxes.reading_order_var.get(), std::string(kr::READING_ORDER_LABELS[0]));
}

TEST(PanelBoxes, DeleteAndClickTheBoxesInANewOrder) {
  Pages p;
  detect_page_panels(p.gui);
  ASSERT_EQ(p.boxes().size(), 4u);
  delete_panel_box(p.gui, 0);
  ASSERT_EQ(p.boxes().size(), 3u);
  const std::vector<kr::PixelBox> before = p.boxes();

  start_panel_ordering(p.gui);
  CanvasMouse mouse(p.gui.source.canvas);
  for (int i : {2, 0, 1}) {
    mouse.press(p.centre(before[i]));
    mouse.release(p.centre(before[i]));
  }
  EXPECT_FALSE(p.gui.panel_boxes.ordering);
  EXPECT_EQ(p.boxes(), (std::vector<kr::PixelBox>{before[2], before[0], before[1]}));
}

TEST(PanelBoxes, DraggingABoxOrItsEdgesAndCornersMovesAndResizesIt) {
  // Grips are taken at the box's edges in canvas pixels; the drag is 20 x 10 canvas
  // pixels, 40 x 20 on the page (shown at half size).
  struct Case {
    const char* what;
    double fx, fy;  // where the press lands, as a fraction of the box
    kr::PixelBox change;  // added to x, y, w, h
  };
  const Case cases[] = {
      {"inside", 0.5, 0.5, {40, 20, 0, 0}},
      {"right edge", 1.0, 0.5, {0, 0, 40, 0}},
      {"top edge", 0.5, 0.0, {0, 20, 0, -20}},
      {"bottom right corner", 1.0, 1.0, {0, 0, 40, 20}},
      {"top left corner", 0.0, 0.0, {40, 20, -40, -20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pages p;
    detect_page_panels(p.gui);
    const kr::PixelBox b = p.boxes()[2];
    const QPointF from = p.canvas(b.x + c.fx * b.w, b.y + c.fy * b.h);
    p.mouse().drag(from, from + QPointF(20, 10));
    const kr::PixelBox want{b.x + c.change.x, b.y + c.change.y, b.w + c.change.w, b.h + c.change.h};
    EXPECT_EQ(p.boxes()[2], want);
    EXPECT_EQ(p.gui.panel_boxes.selected, 2);
  }
}

TEST(PanelBoxes, ABoxStaysOnThePageAndKeepsAMinimumSize) {
  Pages p;
  detect_page_panels(p.gui);
  const kr::PixelBox b = p.boxes()[0];
  p.mouse().drag(p.centre(b), p.centre(b) + QPointF(1000, -1000));
  EXPECT_EQ(p.boxes()[0], (kr::PixelBox{900 - b.w, 0, b.w, b.h}));
  // The left edge dragged past the right one stops a region box's smallest side short.
  const kr::PixelBox moved = p.boxes()[0];
  p.mouse().drag(p.canvas(moved.x, moved.y + moved.h / 2.0), p.canvas(900, moved.y + moved.h / 2.0));
  EXPECT_EQ(p.boxes()[0].right(), 900);
  EXPECT_EQ(p.boxes()[0].w, static_cast<int>(std::ceil(kr::MIN_SIZE / p.scale())));
}

TEST(PanelBoxes, ADragOnThePaperDrawsAMissingBoxIntoReadingOrder) {
  Pages p;
  detect_page_panels(p.gui);
  const std::vector<kr::PixelBox> found = p.boxes();
  delete_panel_box(p.gui, 1);
  ASSERT_EQ(p.boxes().size(), 3u);

  // A click on the paper adds nothing and lets go of the selection.
  CanvasMouse mouse = p.mouse();
  mouse.press(p.centre(found[1]));
  mouse.release(p.centre(found[1]));
  EXPECT_EQ(p.boxes().size(), 3u);
  EXPECT_EQ(p.gui.panel_boxes.selected, -1);

  const kr::PixelBox& gap = found[1];
  p.mouse().drag(p.canvas(gap.x + gap.w, gap.y + gap.h), p.canvas(gap.x, gap.y));  // drawn backwards
  ASSERT_EQ(p.boxes().size(), 4u);
  EXPECT_EQ(p.boxes()[1], gap);  // numbered where it is read
  EXPECT_EQ(p.gui.panel_boxes.selected, 1);
  EXPECT_EQ(p.boxes()[0], found[0]);
  EXPECT_EQ(p.boxes()[2], found[2]);

  // Boxes in an order of the user's own take a new one last.
  const std::vector<kr::PixelBox> own{found[3], found[2], found[0]};
  EXPECT_EQ(kr::with_panel_added(own, found[1], kr::ReadingOrder::RightToLeft),
            (std::vector<kr::PixelBox>{found[3], found[2], found[0], found[1]}));
}

TEST(PanelBoxes, DeleteKeyRemovesTheSelectedBoxAndTheRestAreRenumbered) {
  Pages p;
  detect_page_panels(p.gui);
  const std::vector<kr::PixelBox> found = p.boxes();
  QTest::keyClick(p.gui.source.canvas, Qt::Key_Delete);  // nothing selected yet
  EXPECT_EQ(p.boxes().size(), 4u);

  CanvasMouse mouse = p.mouse();
  mouse.press(p.centre(found[1]));
  mouse.release(p.centre(found[1]));
  QTest::keyClick(p.gui.source.canvas, Qt::Key_Delete);
  EXPECT_EQ(p.boxes(), (std::vector<kr::PixelBox>{found[0], found[2], found[3]}));
  EXPECT_EQ(p.gui.panel_boxes.selected, -1);
  EXPECT_TRUE(p.gui.document.tracks().find("Video 1")->empty());  // the key never reached the timeline
}

TEST(PanelBoxes, TheRegionBoxesStepAsideWhileThePanelsAreShown) {
  Pages p;
  detect_page_panels(p.gui);
  ASSERT_TRUE(p.gui.source.roi_manager);
  EXPECT_FALSE(p.gui.source.roi_manager->item->isVisible());
  rebuild_roi_managers(p.gui);  // as a change of selection does
  EXPECT_FALSE(p.gui.source.roi_manager->item->isVisible());
  EXPECT_EQ(p.gui.panel_boxes.btn_show->text(), "コマを隠す");

  p.gui.panel_boxes.btn_show->click();
  EXPECT_FALSE(p.gui.panel_boxes.overlay);
  ASSERT_TRUE(p.gui.source.roi_manager->item);
  EXPECT_TRUE(p.gui.source.roi_manager->item->isVisible());
  // The canvas mouse draws regions again; the panels stay as they were.
  p.mouse().drag({20, 20}, {120, 80});
  EXPECT_EQ(p.boxes().size(), 4u);
  EXPECT_NEAR(p.gui.source.roi_manager->get_coords()->x1, 20, 1e-6);

  p.gui.panel_boxes.btn_show->click();  // shows them back, not found anew
  EXPECT_TRUE(p.gui.panel_boxes.overlay);
  EXPECT_EQ(p.boxes().size(), 4u);
}

TEST(PanelBoxes, EachPageKeepsItsEditedBoxes) {
  Pages p;
  detect_page_panels(p.gui);
  const kr::PixelBox b = p.boxes()[0];
  p.mouse().drag(p.centre(b), p.centre(b) + QPointF(-10, 5));
  const std::vector<kr::PixelBox> first = p.boxes();

  p.w.pick(1);
  EXPECT_TRUE(p.boxes().empty());  // not found on this page yet
  EXPECT_FALSE(p.gui.panel_boxes.overlay);
  EXPECT_TRUE(p.gui.source.roi_manager->item->isVisible());
  detect_page_panels(p.gui);
  delete_panel_box(p.gui, 3);

  p.w.pick(0);
  EXPECT_EQ(p.boxes(), first);
  EXPECT_TRUE(p.gui.panel_boxes.overlay);
  p.w.pick(1);
  EXPECT_EQ(p.boxes().size(), 3u);
}

TEST(PanelBoxes, PanelByPanelFollowsTheEditedBoxes) {
  Pages p;
  detect_page_panels(p.gui);
  const kr::PixelBox b = p.boxes()[0];
  p.mouse().drag(p.canvas(b.x, b.y), p.canvas(b.x + 60, b.y + 80));  // top left corner in
  delete_panel_box(p.gui, 3);
  const std::vector<kr::PixelBox> edited = p.boxes();

  p.gui.panel_boxes.btn_show->click();  // hidden, still kept
  add_panel_walk(p.gui);
  ASSERT_EQ(p.scenes().size(), 5u);  // three holds, two moves
  const cv::Size page(900, 1200), out(p.gui.document.settings().out_w, p.gui.document.settings().out_h);
  EXPECT_EQ(kr::rect_of(*p.scenes()[0], "rect"), kr::panel_region(edited[0], page, out));
  EXPECT_EQ(kr::rect_of(*p.scenes()[1], "rect_end"), kr::panel_region(edited[1], page, out));
  EXPECT_EQ(kr::rect_of(*p.scenes()[4], "rect"), kr::panel_region(edited[2], page, out));
}

TEST(PanelBoxes, PanelByPanelIsOneUndoStep) {
  Pages p;
  detect_page_panels(p.gui);
  const std::size_t depth = p.gui.document.undo_depth();
  add_panel_walk(p.gui);
  ASSERT_EQ(p.scenes().size(), 7u);  // four holds, three moves
  EXPECT_EQ(p.gui.document.undo_depth(), depth + 1);
  EXPECT_DOUBLE_EQ(kr::end_time(*p.scenes().back()), 4 * 2.5 + 3 * 0.8);
  EXPECT_EQ((*p.scenes()[1])["zoom_effect"], kr::vocab::EFFECT_CAMERA_WORK);
  p.gui.document.undo();
  EXPECT_TRUE(p.scenes().empty());
}

TEST(PanelBoxes, EveryPageIsPlacedFromAWorkerAsOneStep) {
  Pages p;
  detect_page_panels(p.gui);
  delete_panel_box(p.gui, 0);  // the first page keeps three; the second is found whole
  const std::size_t depth = p.gui.document.undo_depth();
  place_all_pages(p.gui);
  QElapsedTimer waited;
  waited.start();
  while ((p.scenes().empty() || p.gui.panel_boxes.worker.joinable()) && waited.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(p.scenes().size(), 12u);
  EXPECT_EQ(p.gui.document.undo_depth(), depth + 1);
  EXPECT_EQ(p.gui.panel_boxes.btn_place_all->text(), "全ページを自動配置");
  // The last panel of the first page crossfades into the second page.
  EXPECT_EQ((*p.scenes()[4])["transition_out"], kr::vocab::TRANSITION_CROSSFADE);
  EXPECT_EQ((*p.scenes()[5])["transition_in"], kr::vocab::TRANSITION_CROSSFADE);
  EXPECT_EQ((*p.scenes()[5])["image_index"], 1);
  p.gui.document.undo();
  EXPECT_TRUE(p.scenes().empty());
}
