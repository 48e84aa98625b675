// The camera region boxes on the source canvas, driven by real mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QMenu>

#include "source/region_selection.h"
#include "support/canvas_mouse.h"
#include "support/source_fixtures.h"
#include "timeline/clip_creation_commands.h"

namespace {

using kr::BoxCorners;
using kr::Region;
using kr::test::CanvasMouse;
using kr::test::SourceWindow;
using kr::test::TempDir;
using kr::test::write_picture;

// A missing box ends this helper at the ASSERT, before the optional is read. The calling test
// carries on, since ASSERT returns only from the function it stands in.
void expect_box(const std::optional<BoxCorners>& got, const BoxCorners& want) {
  ASSERT_TRUE(got);
  EXPECT_NEAR(got->x1, want.x1, 1e-6);
  EXPECT_NEAR(got->y1, want.y1, 1e-6);
  EXPECT_NEAR(got->x2, want.x2, 1e-6);
  EXPECT_NEAR(got->y2, want.y2, 1e-6);
}

// QColor::name() gives lower-case "#rrggbb", so expected colours must be written that way.
std::string outline_colour(const kr::ResizableRectangle& box) {
  return box.item->pen().color().name().toStdString();
}

// A window showing one generated picture, with the effect chosen before it is shown.
struct Shown {
  // Members are built in this order and destroyed in reverse: the folder outlives the window that
  // shows its picture, and gui can bind only once the window exists.
  TempDir dir{"regions"};
  SourceWindow w;
  KinorollGUI& gui;

  Shown(int pic_w, int pic_h, int canvas_w, int canvas_h, const char* effect = "なし")
      : w(canvas_w, canvas_h), gui(*w.gui) {
    write_picture(dir.file("p.png"), pic_w, pic_h);
    w.choose_folder(dir.path().string());
    set_effect(effect);
  }
  // The effect is set first because the rebuild decides from it whether there is an End box.
  void set_effect(const char* effect) {
    gui.panel.video_zoom_var.set(effect);
    rebuild_roi_managers(gui);
  }
  kr::ResizableRectangle& start() { return *gui.source.roi_manager; }
  // Call this only under the camera work effect; with "なし" there is no End manager to dereference.
  // Both accessors look the manager up afresh, so call them again after a rebuild instead of
  // keeping the reference.
  kr::ResizableRectangle& end() { return *gui.source.roi_manager_end; }
  CanvasMouse mouse() { return CanvasMouse(gui.source.canvas); }
};

TEST(RegionBoxes, DefaultBoxFillsEightyPercentAtTheOutputAspect) {
  struct Case {
    int pic_w, pic_h, canvas_w, canvas_h, out_w, out_h;
    BoxCorners box;
    Region region;
  };
  // Boxes are corners in canvas pixels, regions are x, y, width, height in picture pixels. In the
  // third case the picture is shown 400x800, a scale of 0.4: 80% of the width is 320, the height
  // 320 * 9 / 16 = 180, and centring gives 40 and 310; dividing by 0.4 gives the region {100, 775,
  // 800, 450}. In the portrait case the height is the limit: 80% of 600 is 480, so the width is
  // 480 * 9 / 16 = 270.
  const Case cases[] = {
      {800, 600, 800, 600, 1920, 1080, {80, 120, 720, 480}, {80, 120, 640, 360}},
      {800, 600, 400, 300, 1920, 1080, {40, 60, 360, 240}, {80, 120, 640, 360}},
      {1000, 2000, 800, 800, 1920, 1080, {40, 310, 360, 490}, {100, 775, 800, 450}},
      {800, 600, 800, 600, 1080, 1920, {265, 60, 535, 540}, {265, 60, 270, 480}},
  };
  for (const auto& c : cases) {
    Shown s(c.pic_w, c.pic_h, c.canvas_w, c.canvas_h);
    s.gui.panel.out_w_var.set(c.out_w);
    s.gui.panel.out_h_var.set(c.out_h);
    // The constructor has already built a box for the earlier output size, so only another rebuild
    // brings in the new aspect.
    rebuild_roi_managers(s.gui);
    EXPECT_FALSE(s.gui.source.roi_manager_end);
    EXPECT_EQ(outline_colour(s.start()), "#ff0000");
    expect_box(s.start().get_coords(), c.box);
    EXPECT_EQ(roi_region(s.gui, &s.start()), c.region);
  }
}

TEST(RegionBoxes, PlainDragDrawsANewBoxNormalisedAndAspectLocked) {
  Shown s(800, 600, 800, 600);
  CanvasMouse m = s.mouse();
  m.drag({700, 500}, {500, 400});  // right to left, bottom to top, outside the box
  expect_box(s.start().get_coords(), {500, 400, 700, 500});
  // The picture is shown at scale 1 here, so the numbers match the canvas; only the form changes,
  // from corners to origin and size.
  EXPECT_EQ(roi_region(s.gui, &s.start()), (Region{500, 400, 200, 100}));
  for (const auto& [corner, handle] : s.start().handles) EXPECT_TRUE(handle) << corner;

  // Locked: drawn upwards, the height follows the width above the press point.
  s.gui.panel.lock_aspect_var.set(true);
  m.drag({700, 590}, {540, 560});
  // The drag is 160 wide, so the height is 160 * 9 / 16 = 90 and the top edge lands at 500. The
  // pointer's own y of 560 only tells that the box grows upwards.
  expect_box(s.start().get_coords(), {540, 590 - 160 / (1920.0 / 1080.0), 700, 590});

  // A click without motion leaves no box at all.
  m.press({5, 5});
  m.release({5, 5});
  EXPECT_FALSE(s.start().get_coords());
}

// Each drag starts from the box the one before it left, so the order matters. The last drag asks
// for 800 px both ways, but the nw corner stops 10 px short of the fixed corner at (760, 470).
TEST(RegionBoxes, MoveAndHandleResizeOfTheBox) {
  Shown s(800, 600, 800, 600);
  CanvasMouse m = s.mouse();
  m.drag({400, 300}, {420, 280});  // inside: moves
  expect_box(s.start().get_coords(), {100, 100, 740, 460});
  m.drag({740, 460}, {760, 470});  // se handle, unlocked
  expect_box(s.start().get_coords(), {100, 100, 760, 470});
  m.drag({100, 100}, {900, 900});  // nw handle past the opposite corner
  expect_box(s.start().get_coords(), {750, 460, 760, 470});
}

TEST(RegionBoxes, EndBoxOnlyWithCtrlInCameraWork) {
  Shown s(800, 600, 800, 600, "カメラワーク");
  // A fatal check, because end() dereferences this manager in the lines below.
  ASSERT_TRUE(s.gui.source.roi_manager_end);
  EXPECT_EQ(outline_colour(s.end()), "#ff4444");
  EXPECT_EQ(s.end().text_item->text(), "End：Ctrl+ドラッグ");
  EXPECT_EQ(outline_colour(s.start()), "#44ff44");
  EXPECT_EQ(s.start().text_item->text(), "Start：ドラッグ");
  // Both start on the default box; the Start box lies above the End box.
  expect_box(s.end().get_coords(), {80, 120, 720, 480});
  // QGraphicsScene::items() lists the topmost item first by default, so the larger index belongs
  // to the lower item.
  EXPECT_GT(s.gui.source.canvas->canvas_scene()->items().indexOf(s.end().item),
            s.gui.source.canvas->canvas_scene()->items().indexOf(s.start().item));

  CanvasMouse m = s.mouse();
  // The press lies outside both boxes, so it draws a new End box; the default one is replaced
  // while Start keeps its place.
  m.drag({10, 10}, {210, 110}, Qt::ControlModifier);
  expect_box(s.end().get_coords(), {10, 10, 210, 110});
  expect_box(s.start().get_coords(), {80, 120, 720, 480});
  m.drag({100, 50}, {120, 60}, Qt::ControlModifier);  // inside the End box: moves it
  expect_box(s.end().get_coords(), {30, 20, 230, 120});

  // A plain press on the End box outside the Start box starts a new Start box.
  m.drag({50, 50}, {70, 70});
  expect_box(s.start().get_coords(), {50, 50, 70, 70});
  expect_box(s.end().get_coords(), {30, 20, 230, 120});

  // Without camera work a Ctrl drag does nothing.
  s.set_effect("なし");
  // Switching the effect rebuilt the boxes, which is why the check below finds the default Start
  // box and not the 20 px one drawn above.
  m.drag({10, 10}, {300, 300}, Qt::ControlModifier);
  expect_box(s.start().get_coords(), {80, 120, 720, 480});
}

TEST(RegionBoxes, SelectedClipsRegionsAndTheLinkToThePreviousClip) {
  struct Case {
    Region rect;
    const char* colour;
    const char* label;
  };
  // The previous clip ends on {100, 100, 800, 450}. The first rect differs from it by at most 5
  // picture pixels and still counts as linked; the second is 6 off in x and does not.
  const Case cases[] = {
      {{103, 98, 805, 450}, "#00ffff", "Start(前と連結)"},
      {{106, 98, 805, 450}, "#44ff44", "Start：ドラッグ"},
  };
  for (const auto& c : cases) {
    Shown s(1600, 1200, 800, 600);
    s.w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 5.0}, {"image_index", 0},
                        {"rect", {0, 0, 100, 100}}, {"rect_end", {100, 100, 800, 450}}});
    // The clip starts 0.03 s after the previous one ends, and the first case shows that so small a
    // gap does not break the link.
    const auto clip = s.w.add("Video 1", {{"type", "video"}, {"start_time", 5.03}, {"end_time", 10.0},
                                          {"image_index", 0}, {"rect", c.rect}, {"rect_end", {0, 0, 160, 90}}});
    // The selection comes before set_effect so that the rebuild in there takes its regions from
    // this clip.
    s.w.select(clip);
    s.set_effect("カメラワーク");
    EXPECT_EQ(outline_colour(s.start()), c.colour);
    EXPECT_EQ(s.start().text_item->text().toStdString(), c.label);
    // A 1600 px picture on an 800 px canvas is shown at half size, so x 103 becomes 51.5 and the
    // right edge (103 + 805) / 2 = 454.
    expect_box(s.start().get_coords(), {c.rect[0] / 2.0, c.rect[1] / 2.0, (c.rect[0] + c.rect[2]) / 2.0,
                                        (c.rect[1] + c.rect[3]) / 2.0});
    expect_box(s.end().get_coords(), {0, 0, 80, 45});
  }
}

TEST(RegionBoxes, ClipOfAnotherMediumCountsAsNoClip) {
  Shown s(800, 600, 800, 600);
  // Were this clip's rect used, the box would be {0, 0, 10, 10}; the default box below shows that
  // it was passed over for its image_index.
  const auto clip = s.w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 5.0},
                                        {"image_index", 3}, {"rect", {0, 0, 10, 10}}});
  s.w.select(clip);
  rebuild_roi_managers(s.gui);
  expect_box(s.start().get_coords(), {80, 120, 720, 480});
}

TEST(RegionBoxes, WithoutSelectionCameraWorkCarriesOnFromTheTracksLastClip) {
  Shown s(800, 600, 800, 600);
  s.w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 5.0}, {"image_index", 0},
                      {"rect_end", {0, 0, 50, 50}}});
  s.w.add("Video 1", {{"type", "video"}, {"start_time", 5.0}, {"end_time", 10.0}, {"image_index", 0},
                      {"rect", {0, 0, 800, 600}}, {"rect_end", {100, 100, 200, 100}}});
  // This clip ends latest of all, yet its rect_end must not be picked up, as it lies on another
  // track.
  s.w.add("Video 2", {{"type", "video"}, {"start_time", 5.0}, {"end_time", 30.0}, {"image_index", 0},
                      {"rect_end", {1, 1, 2, 2}}});
  s.set_effect("カメラワーク");
  EXPECT_EQ(outline_colour(s.start()), "#00ffff");
  expect_box(s.start().get_coords(), {100, 100, 300, 200});
  // The End box has 70% of the Start box's size around the same centre: 200x100 becomes 140x70
  // about (200, 150).
  expect_box(s.end().get_coords(), {130, 115, 270, 185});

  // The last clip shows another medium: the default boxes.
  s.gui.document.tracks().at("Video 1").back()->operator[]("image_index") = 1;
  rebuild_roi_managers(s.gui);
  EXPECT_EQ(outline_colour(s.start()), "#44ff44");
  expect_box(s.start().get_coords(), {80, 120, 720, 480});
}

// The cyan Start box carries the camera on from the last scene; moved away it turns
// green, and the scene added then starts where the box now is, at the playhead.
TEST(RegionBoxes, AStartBoxMovedOffTheLinkIsWhereTheNextSceneStarts) {
  struct Case {
    const char* what;
    std::optional<std::pair<QPointF, QPointF>> drag;
    const char* colour;
    Region rect;
    double start;
  } cases[] = {
      {"left linked", std::nullopt, "#00ffff", {100, 100, 200, 100}, 4.97},
      {"moved", std::pair{QPointF(200, 150), QPointF(400, 300)}, "#44ff44", {300, 250, 200, 100}, 5.0},
  };
  for (const Case& c : cases) {
    Shown s(800, 600, 800, 600);
    s.w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 4.97}, {"image_index", 0},
                        {"rect", {0, 0, 800, 600}}, {"rect_end", {100, 100, 200, 100}}});
    // The playhead stands 0.03 s past the last clip's end, so the start time tells the two cases
    // apart: a linked scene snaps back to 4.97, a moved one begins at 5.0.
    s.gui.set_playhead(5.0);
    s.gui.panel.scene_duration_var.set(2.5);  // 「長さ(秒)」
    s.set_effect("カメラワーク");
    // The press falls in the middle of the box, so this moves it by (200, 150) and keeps its size:
    // the origin goes from (100, 100) to (300, 250).
    if (c.drag) s.mouse().drag(c.drag->first, c.drag->second);
    EXPECT_EQ(outline_colour(s.start()), c.colour) << c.what;
    add_media_scene(s.gui);
    const kr::Json& added = *s.gui.document.tracks().at("Video 1").back();
    EXPECT_EQ(kr::rect_of(added, "rect"), c.rect) << c.what;
    EXPECT_DOUBLE_EQ(kr::start_time(added), c.start) << c.what;
    EXPECT_DOUBLE_EQ(kr::end_time(added), c.start + 2.5) << c.what;
  }
}

TEST(RegionBoxes, MaximiseFromTheContextMenu) {
  Shown s(1000, 2000, 800, 800, "カメラワーク");
  // The positions below rely on this width: a 1000x2000 picture fits the 800 px canvas height at
  // 400x800.
  ASSERT_EQ(s.gui.source.display_w, 400);
  s.gui.panel.lock_aspect_var.set(true);
  s.mouse().press({200, 400}, Qt::NoModifier, Qt::RightButton);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(menu);
  QStringList entries;
  for (QAction* a : menu->actions()) entries << a->text();
  // The empty string is the separator. It takes up an index of its own, so "both" is entry 3.
  EXPECT_EQ(entries, (QStringList{"Start枠(緑)を最大化", "End枠(赤)を最大化", "", "両方を最大化"}));
  menu->actions().at(3)->trigger();
  // trigger() runs the action but leaves the menu open, so it is closed by hand.
  menu->close();
  // Locked to 16:9, the full width of 400 gives a height of 225, centred at (800 - 225) / 2 =
  // 287.5.
  expect_box(s.start().get_coords(), {0, 287.5, 400, 512.5});
  expect_box(s.end().get_coords(), {0, 287.5, 400, 512.5});
  EXPECT_EQ(s.start().text_item->pos(), QPointF(5, 292.5));

  // Unlocked: the whole picture; a box a click has just cleared stays cleared.
  s.gui.panel.lock_aspect_var.set(false);
  // The point lies above both maximised boxes, and a plain click acts on Start only, so End keeps
  // its box.
  s.mouse().press({300, 50});
  s.mouse().release({300, 50});
  maximize_roi(s.gui, "both");
  EXPECT_FALSE(s.start().get_coords());
  expect_box(s.end().get_coords(), {0, 0, 400, 800});
}

TEST(RegionBoxes, ResizedCanvasKeepsTheBoxesOnTheSamePictureRegion) {
  Shown s(1600, 1200, 800, 600, "カメラワーク");
  CanvasMouse m = s.mouse();
  // The press is 20 px above the default box, which begins at y 120, so this draws a new box
  // instead of moving the old one.
  m.drag({100, 100}, {500, 400});
  m.drag({20, 30}, {220, 130}, Qt::ControlModifier);
  // Taken before the resize as the reference: the canvas corners halve with the canvas, while the
  // picture region must stay equal.
  const auto start = roi_region(s.gui, &s.start());
  const auto end = roi_region(s.gui, &s.end());
  s.w.set_canvas_size(400, 300);
  // Lets queued events from the resize run before the boxes are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(s.gui.source.display_w, 400);
  expect_box(s.start().get_coords(), {50, 50, 250, 200});
  EXPECT_EQ(roi_region(s.gui, &s.start()), start);
  EXPECT_EQ(roi_region(s.gui, &s.end()), end);
}

TEST(RegionBoxes, NothingHappensWithoutAShownMedium) {
  // Shown does not fit here: it loads a picture, and its start() would dereference a manager that
  // does not exist.
  SourceWindow w;
  rebuild_roi_managers(*w.gui);
  EXPECT_FALSE(w.gui->source.roi_manager);
  CanvasMouse m(w.gui->source.canvas);
  m.drag({10, 10}, {100, 100});
  m.press({10, 10}, Qt::NoModifier, Qt::RightButton);
  EXPECT_FALSE(QApplication::activePopupWidget());
  maximize_roi(*w.gui, "both");
  EXPECT_FALSE(w.gui->source.roi_manager);
}

}  // namespace
