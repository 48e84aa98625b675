/*
 * Checks the box geometry on two levels: plain functions that compute corners from numbers, and a
 * live rectangle on a canvas view. For the second, a fixture routes the view's press, drag and
 * release callbacks into the box, so that mouse events sent to the viewport take the whole path to
 * the drawn items. The box asks for the aspect lock through a callback and reports changes through
 * another, which lets a test flip the lock between drags and count the reports. Where the answer
 * to a press is the point, on_press is called directly with a hand-made event.
 */
#include "source/resizable_rectangle.h"

#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>

#include <memory>

#include "support/canvas_mouse.h"
#include "support/qt_app.h"

namespace {

using kr::BoxCorners;

// Takes plain corners, so callers dereference get_coords() themselves and must be sure that a box
// exists.
void expect_box(const BoxCorners& got, const BoxCorners& want) {
  EXPECT_NEAR(got.x1, want.x1, 1e-9);
  EXPECT_NEAR(got.y1, want.y1, 1e-9);
  EXPECT_NEAR(got.x2, want.x2, 1e-9);
  EXPECT_NEAR(got.y2, want.y2, 1e-9);
}

TEST(ResizedBox, EachHandleLockedAndUnlocked) {
  const double ar = 16.0 / 9.0;
  const BoxCorners b{100, 100, 300, 200};  // 200 x 100
  struct Case {
    const char* corner;
    double dx, dy;
    bool locked;
    BoxCorners want;
  };
  // Locked, se moved by 20 makes the width 220 and the height 220 * 9 / 16 = 123.75. With -500 the
  // width stops at 10 and the height becomes 5.625, so under the lock the 10 px minimum holds for
  // the width alone.
  const Case cases[] = {
      // Locked: the width follows the horizontal motion, the height the width; the
      // vertical motion is ignored and the opposite corner stays.
      {"se", 20, 50, true, {100, 100, 320, 100 + 123.75}},
      {"nw", -20, 7, true, {80, 200 - 123.75, 300, 200}},
      {"ne", 20, -3, true, {100, 200 - 123.75, 320, 200}},
      {"sw", -20, 0, true, {80, 100, 300, 100 + 123.75}},
      {"se", -500, 0, true, {100, 100, 110, 100 + 10 / ar}},
      // Unlocked: each side follows the pointer, stopping 10 px short of its opposite.
      {"se", 20, 30, false, {100, 100, 320, 230}},
      {"nw", 15, -5, false, {115, 95, 300, 200}},
      {"nw", 400, 400, false, {290, 190, 300, 200}},
      {"ne", -400, 400, false, {100, 190, 110, 200}},
      {"sw", 400, -400, false, {290, 100, 300, 110}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.corner) + (c.locked ? " locked" : " free"));
    expect_box(kr::resized_box(b, c.corner, c.dx, c.dy, c.locked, ar), c.want);
  }
}

// At aspect 2 a width of 200 gives a height of 100, whatever the pointer's distance in y; its side
// of the start point only picks up or down. The corners are not sorted: the leftward case keeps x1
// at 300 and x2 at 100.
TEST(AspectCorners, HeightFollowsWidthTowardThePointer) {
  const double ar = 2.0;
  expect_box(kr::aspect_corners(100, 100, 300, 400, true, ar), {100, 100, 300, 200});
  expect_box(kr::aspect_corners(100, 100, 300, 40, true, ar), {100, 0, 300, 100});    // upwards
  expect_box(kr::aspect_corners(300, 100, 100, 160, true, ar), {300, 100, 100, 200});  // leftwards
  expect_box(kr::aspect_corners(100, 100, 300, 40, false, ar), {100, 100, 300, 40});
}

struct BoxOnCanvas : ::testing::Test {
  void SetUp() override {
    // Qt needs the application object before the first widget is made.
    kr::test::ensure_qapp();
    view = std::make_unique<kr::CanvasView>();
    view->resize(600, 500);
    view->show();
    QCoreApplication::processEvents();
    // The lock lambda reads the flag whenever the box asks, so a test can change it after set-up.
    // The aspect is 2.0.
    box = std::make_unique<kr::ResizableRectangle>(
        view.get(), 2.0, [this] { return locked; }, [this] { ++changes; }, "#44ff44", "Start：ドラッグ");
    // Keeps the box's answer, so a test can tell whether it accepted the press. Drags and releases
    // are passed on without looking at it.
    view->on_press = [this](const kr::CanvasEvent& e) { taken = box->on_press(e); };
    view->on_drag = [this](const kr::CanvasEvent& e) { box->on_drag(e); };
    view->on_release = [this](const kr::CanvasEvent& e) { box->on_release(e); };
  }
  // The box holds a raw pointer to the view, so the view is declared first and destroyed last.
  std::unique_ptr<kr::CanvasView> view;
  std::unique_ptr<kr::ResizableRectangle> box;
  bool locked = false;
  bool taken = false;
  int changes = 0;
};

TEST_F(BoxOnCanvas, CreateDrawsOutlineLabelAndHandles) {
  box->create(300, 200, 100, 100);  // reversed corners come back normalised
  ASSERT_TRUE(box->get_coords());
  expect_box(*box->get_coords(), {100, 100, 300, 200});
  ASSERT_TRUE(box->text_item);
  EXPECT_EQ(box->text_item->pos(), QPointF(105, 105));
  EXPECT_EQ(box->item->pen().widthF(), 3.0);
  for (const auto& [corner, handle] : box->handles) ASSERT_TRUE(handle) << corner;
  // A handle is 8 px square, so around (300, 200) it starts at 296, 196.
  EXPECT_EQ(box->handles[3].second->rect(), QRectF(296, 196, 8, 8));  // se, centred on the corner
  // One outline, one label and four handles; clear() must take all of them off the scene.
  EXPECT_EQ(view->canvas_scene()->items().size(), 6);
  box->clear();
  EXPECT_FALSE(box->get_coords());
  EXPECT_TRUE(view->canvas_scene()->items().isEmpty());
}

TEST_F(BoxOnCanvas, DragInsideMovesEverythingStepByStep) {
  box->create(100, 100, 300, 200);
  kr::test::CanvasMouse mouse(view.get());
  mouse.drag({150, 150}, {190, 130});
  EXPECT_TRUE(taken);
  expect_box(*box->get_coords(), {140, 80, 340, 180});
  EXPECT_EQ(box->text_item->pos(), QPointF(145, 85));
  EXPECT_EQ(box->handles[0].second->rect(), QRectF(136, 76, 8, 8));
  // The count also shows that neither create() nor the press reports a change.
  EXPECT_EQ(changes, 5);  // four steps and the release
  EXPECT_TRUE(box->drag_mode.empty());
}

TEST_F(BoxOnCanvas, HandleResizeLockedRespectsTheAspectAtEveryStep) {
  box->create(100, 100, 300, 200);
  locked = true;
  kr::test::CanvasMouse mouse(view.get());
  // The press is 3 px off the corner but within the handle, and only the motion counts: 40 px
  // right makes the width 240 and the height 120, while the 57 px down are ignored.
  mouse.drag({303, 203}, {343, 260});  // se handle, borders count
  expect_box(*box->get_coords(), {100, 100, 340, 220});
  // Lock switched off: the next resize follows both axes again.
  locked = false;
  mouse.drag({340, 220}, {360, 300});
  expect_box(*box->get_coords(), {100, 100, 360, 300});
}

TEST_F(BoxOnCanvas, PressesOutsideOrHandleOnlyAreRefusedAndChangeNothing) {
  kr::CanvasEvent at;
  at.x = 150;
  at.y = 150;
  EXPECT_FALSE(box->on_press(at));  // no rectangle yet
  box->create(100, 100, 300, 200);
  // With the second argument true only handles accept a press; this point is inside the box but on
  // no handle.
  EXPECT_FALSE(box->on_press(at, true));
  EXPECT_TRUE(box->drag_mode.empty());
  at.x = 305;  // just outside the border, outside the handle's span too
  EXPECT_FALSE(box->on_press(at));
  at.x = 300;
  at.y = 200;
  EXPECT_TRUE(box->on_press(at, true));
  // The mode is "resize_" plus the corner's name, and it stays set because no release follows.
  EXPECT_EQ(box->drag_mode, "resize_se");
}

TEST_F(BoxOnCanvas, LiftPutsTheBoxAboveOtherItems) {
  box->create(100, 100, 300, 200);
  QGraphicsRectItem* other = view->canvas_scene()->addRect(0, 0, 500, 500);
  other->setZValue(50);
  box->lift();
  // The box must clear the highest foreign item, and its own parts keep their order: outline,
  // label, then handles on top.
  EXPECT_GT(box->item->zValue(), 50);
  EXPECT_GT(box->text_item->zValue(), box->item->zValue());
  EXPECT_GT(box->handles[0].second->zValue(), box->text_item->zValue());
}

}  // namespace
