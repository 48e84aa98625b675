// The preview canvas driven with real mouse and wheel events: picking, moving and
// resizing clips, drawing shapes, dragging the waveform, the placement boxes, and one
// undo step per gesture. A 960 x 540 preview of a 1920 x 1080 output (S = 0.5).
#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QTabWidget>

#include <opencv2/imgcodecs.hpp>

#include "preview/preview_geometry.h"
#include "preview/preview_roi_boxes.h"
#include "preview/preview_state.h"
#include "preview/preview_view.h"
#include "support/canvas_mouse.h"
#include "support/render_fixtures.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"
#include "support/viewer_fixtures.h"

using namespace kr;
using namespace kr::test;

namespace {

// Sends mouse and wheel events to the preview canvas of a full window and checks what they leave
// in clip records, selection, placement boxes and undo history. The fixture puts the playhead at
// 1.0 and gives clips the span 0 to 10, so they are on screen unless a test moves the playhead. A
// test adds clips, redraws or makes one active, then presses, moves and releases. Expected values
// follow from the canvas size: 96 px across is 0.1 of the width and 54 px down is 0.1 of the
// height.
class PreviewEditing : public ::testing::Test {
 protected:
  ViewerWindow w{960, 540};
  KinorollGUI& gui = *w.gui;
  CanvasMouse mouse{gui.preview.preview_canvas};

  void SetUp() override { gui.playback.current_playback_time = 1.0; }

  // Overwrites any times in the record, so a test that needs other times must change the clip
  // afterwards.
  ClipPtr add(const std::string& track, Json record) {
    record["start_time"] = 0.0;
    record["end_time"] = 10.0;
    return w.add(track, std::move(record));
  }
  // Selects without a click, for tests that start from an active clip. The boxes are rebuilt
  // before the redraw so that the picture and its overlays show the same clip.
  void make_active(const ClipPtr& clip) {
    gui.timeline.selected_clips = {clip};
    gui.timeline.active_clip = clip;
    rebuild_preview_roi_managers(gui);
    gui.update_preview();
  }
  // A picture of 1600 x 900 as the first medium.
  void add_medium() {
    const std::string path = dir.file("page.png");
    // 1600 x 900 has the same 16:9 shape as the output.
    cv::imwrite(path, solid(1600, 900, cv::Scalar(40, 160, 90)));
    kr::test::set_media(gui, {path});
  }
  // Needs a Start box: it dereferences `preview_roi` unchecked, so a test must first have an
  // active clip that gets one.
  BoxCorners start_box() const { return *gui.preview.preview_roi->get_coords(); }
  size_t undo_depth() const { return gui.document.undo_depth(); }
  // Counts how often the picture was composed, which tells a full redraw from a change of
  // overlays.
  long compositions() { return preview_view_state(gui).compositions; }
  PreviewGeometry geometry() const { return *gui.preview_geometry(); }

  TempDir dir{"preview-mouse"};
};

// The ratios give the caption's top-left corner: (0.25, 0.5) puts it at (240, 270), so a press at
// (245, 275) lands just inside.
Json caption(double x, double y) {
  return {{"type", "text"}, {"text", "Kinoroll"}, {"font", "Yu Gothic"}, {"size", 40},
          {"color", "#ffffff"}, {"x_ratio", x}, {"y_ratio", y}};
}

Json sized_caption(int size) {
  Json c = caption(0.5, 0.5);
  c["size"] = size;
  return c;
}

// Uses one position for both axes. The 800 x 450 region is 16:9 and fills the 960 x 540 preview at
// scale 1, so scale 0.5 gives 480 x 270.
Json scene(double pos, double scale) {
  return {{"type", "video"}, {"image_index", 0}, {"rect", {100, 100, 800, 450}},
          {"pos_x", pos},    {"pos_y", pos},     {"scale", scale}};
}

void expect_box(const BoxCorners& b, double x1, double y1, double x2, double y2) {
  EXPECT_NEAR(b.x1, x1, 1e-6);
  EXPECT_NEAR(b.y1, y1, 1e-6);
  EXPECT_NEAR(b.x2, x2, 1e-6);
  EXPECT_NEAR(b.y2, y2, 1e-6);
}

}  // namespace

TEST_F(PreviewEditing, ClickPicksACaptionDragMovesItPictureComposedOnlyAtRelease) {
  auto text = add("Text 1", caption(0.25, 0.5));
  gui.update_preview();
  // Read after the first redraw, so that what is counted is the drag's own work.
  const long before = compositions();

  mouse.press({245, 275});
  EXPECT_EQ(gui.timeline.active_clip, text);
  EXPECT_EQ(gui.timeline.selected_clips, std::vector<ClipPtr>{text});
  // The offsets are distances from the press, not from the previous move. The last one, 96 px,
  // adds 0.1 to 0.25; adding up all three would give a larger shift.
  for (int dx : {30, 60, 96}) mouse.move({245.0 + dx, 275});
  EXPECT_EQ(compositions(), before) << "only overlays follow the pointer";
  EXPECT_NEAR(num(*text, "x_ratio", 0), 0.35, 1e-12);
  mouse.release({341, 275});
  // The record already holds the new position during the drag; the costly composition waits for
  // the release.
  EXPECT_EQ(compositions(), before + 1);
  EXPECT_EQ(undo_depth(), 1u) << "one snapshot for the whole drag";
  EXPECT_FALSE(gui.preview.is_dragging_preview);
  EXPECT_FALSE(gui.preview.preview_drag_data);
  EXPECT_FALSE(gui.preview.preview_roi) << "captions get no placement boxes";

  gui.undo();
  // Looked up by id and not through `text`, so the check reads the clip that the document holds
  // after the undo.
  EXPECT_NEAR(num(*gui.find_clip_by_id(id_of(*text)), "x_ratio", 0), 0.25, 1e-12);

  // A click without motion selects and changes nothing.
  mouse.drag({245, 275}, {245, 275}, Qt::NoModifier, 0);
  // The undo above emptied the history, so zero shows that a plain click adds no step.
  EXPECT_EQ(undo_depth(), 0u);
}

TEST_F(PreviewEditing, SceneIsPickedThenMovedAndResizedThroughItsStartBox) {
  add_medium();
  auto clip = add("Video 1", scene(0.25, 0.5));
  gui.update_preview();

  // Not selected yet: picked where its picture lies, and dragged as a clip.
  mouse.drag({100, 100}, {196, 100});
  ASSERT_EQ(gui.timeline.active_clip, clip);
  // The picture lay at (0, 0)-(480, 270); 96 px to the right moves its left edge to 96 and its
  // centre from 0.25 to 0.35.
  EXPECT_NEAR(num(*clip, "pos_x", 0), 0.35, 1e-12);
  ASSERT_TRUE(gui.preview.preview_roi);
  EXPECT_FALSE(gui.preview.preview_roi_end);
  expect_box(start_box(), 96, 0, 576, 270);

  // Now selected: its Start box takes the press, and its se handle scales it.
  mouse.drag({576, 270}, {624, 300});
  // The width grows from 480 to 528, so the scale is 0.5 x 528 / 480 = 0.55. The height follows
  // the aspect to 297, not the pointer's 300. The top-left corner stays at (96, 0), which moves
  // the centre to (360, 148.5), or 0.375 and 0.275.
  EXPECT_NEAR(num(*clip, "scale", 0), 0.55, 1e-9);
  EXPECT_NEAR(num(*clip, "pos_x", 0), 0.375, 1e-9);
  EXPECT_NEAR(num(*clip, "pos_y", 0), 0.275, 1e-9);
  expect_box(start_box(), 96, 0, 624, 297);
  EXPECT_EQ(undo_depth(), 2u) << "each drag is one undo step";

  // A press inside the box moves it.
  mouse.drag({300, 150}, {300, 204});
  // 54 px down is 0.1 of the height, and the scale is not involved because the press was away from
  // the handles.
  EXPECT_NEAR(num(*clip, "pos_y", 0), 0.375, 1e-9);
  EXPECT_EQ(undo_depth(), 3u);
  gui.undo();
  EXPECT_NEAR(num(*gui.find_clip_by_id(id_of(*clip)), "pos_y", 0), 0.275, 1e-9);
}

TEST_F(PreviewEditing, EmptySpotEndsTheSelectionAndSceneThatRendersNothingIsNotPicked) {
  // No medium: the scene renders nothing and cannot be picked.
  auto clip = add("Video 1", scene(0.5, 1.0));
  // Something has to be selected first, or the empty click below would have no selection to end.
  auto text = add("Text 2", caption(0.25, 0.5));
  gui.update_preview();
  mouse.drag({245, 275}, {245, 275}, Qt::NoModifier, 0);
  ASSERT_EQ(gui.timeline.active_clip, text);
  // At scale 1 the scene would cover this point if it had a picture, so the click also shows that
  // it is passed over.
  mouse.drag({800, 100}, {800, 100}, Qt::NoModifier, 0);
  EXPECT_FALSE(gui.timeline.active_clip);
  EXPECT_TRUE(gui.timeline.selected_clips.empty());
  EXPECT_EQ(undo_depth(), 0u);
  (void)clip;
}

TEST_F(PreviewEditing, ModifiedPressTakesTheEndBoxWhereBothOverlap) {
  add_medium();
  Json record = scene(0.25, 0.5);
  // No end values are given, so the End box takes the start placement and lies exactly on the
  // Start box. Both se handles are then at (480, 270).
  record["use_motion"] = true;
  auto clip = add("Video 1", record);
  make_active(clip);
  ASSERT_TRUE(gui.preview.preview_roi_end);
  expect_box(*gui.preview.preview_roi_end->get_coords(), 0, 0, 480, 270);

  mouse.drag({480, 270}, {528, 270}, Qt::ControlModifier);
  // Ctrl sends the press to the End box: 480 becomes 528 px wide, which gives scale 0.55 and a
  // centre of 264 / 960 = 0.275. The start values stay.
  EXPECT_NEAR(num(*clip, "scale_end", 0), 0.55, 1e-9);
  EXPECT_NEAR(num(*clip, "scale", 0), 0.5, 1e-12);
  EXPECT_NEAR(num(*clip, "pos_x_end", 0), 0.275, 1e-9);

  mouse.drag({480, 270}, {432, 270});  // plain: the Start box, which lies first
  // The Start box's handle is still at (480, 270); 48 px to the left leaves 432 px, which is scale
  // 0.45.
  EXPECT_NEAR(num(*clip, "scale", 0), 0.45, 1e-9);
  EXPECT_NEAR(num(*clip, "scale_end", 0), 0.55, 1e-9);
}

TEST_F(PreviewEditing, LineMovesWholeThroughItsStartBoxNotTheSceneBelow) {
  add_medium();
  auto below = add("Video 1", scene(0.5, 1.0));
  auto line = add("Shape 1", {{"type", "shape"}, {"use_points", true}, {"x1_ratio", 0.2}, {"y1_ratio", 0.5},
                              {"x2_ratio", 0.6}, {"y2_ratio", 0.5}});
  make_active(line);
  // A line's box has the size of the whole frame and is centred on the line's middle: 0.4 x 960 =
  // 384, less and plus 480.
  expect_box(start_box(), -96, 0, 864, 540);

  mouse.drag({700, 100}, {796, 100});
  EXPECT_EQ(gui.timeline.active_clip, line) << "the shape's box covers the picture, so the scene is not picked";
  EXPECT_NEAR(num(*line, "x1_ratio", 0), 0.3, 1e-9);
  EXPECT_NEAR(num(*line, "x2_ratio", 0), 0.7, 1e-9);
  EXPECT_NEAR(num(*line, "y1_ratio", 0), 0.5, 1e-9);
  // A line is placed by its two ends, so a move through the box must not leave scene keys in its
  // record.
  EXPECT_FALSE(line->contains("pos_x"));
  (void)below;
}

TEST_F(PreviewEditing, TurnedBoxShapeSelectedFirstThenResizedByItsCorner) {
  auto shape = add("Shape 2", {{"type", "shape"}, {"x_ratio", 0.5}, {"y_ratio", 0.5}, {"width_ratio", 0.3},
                               {"height_ratio", 0.3}, {"angle", 30.0}});
  gui.update_preview();
  // The corners run nw, ne, se, sw, so index 2 is the one dragged and index 0 the one that must
  // stay put.
  const auto corners = box_shape_outline(geometry(), *shape);
  // 10 px inward from the se corner along the diagonal.
  const QPointF se = corners[2] + (QPointF(480, 270) - corners[2]) * (10.0 / QLineF(corners[2], {480, 270}).length());

  // The first press only selects (and moves, if dragged): no corner zone yet.
  mouse.drag(se, se, Qt::NoModifier, 0);
  // The corner zones exist for the active shape alone, so the same point selects now and resizes
  // in the next drag.
  ASSERT_EQ(gui.timeline.active_clip, shape);
  EXPECT_DOUBLE_EQ(num(*shape, "width_ratio", 0), 0.3);

  mouse.drag(se, se + QPointF(40, 25));
  const auto after = box_shape_outline(geometry(), *shape);
  EXPECT_NEAR(after[0].x(), corners[0].x(), 1e-6) << "nw stays where it was on the screen";
  EXPECT_NEAR(after[0].y(), corners[0].y(), 1e-6);
  EXPECT_GT(num(*shape, "width_ratio", 0), 0.3);
  // The selecting click added no step; the one step belongs to the resize.
  EXPECT_EQ(undo_depth(), 1u);
}

TEST_F(PreviewEditing, ShapeTabDrawsANewShapeFromFivePixels) {
  auto text = add("Text 1", caption(0.25, 0.5));
  make_active(text);
  // Drawing depends on the tab in front: with the shape tab open, a drag from an empty spot makes
  // a new clip.
  gui.panel.notebook->setCurrentIndex(4);
  gui.panel.shape_layer_var.set("Shape 2");

  // Too small: nothing, but the press on an empty spot ended the selection.
  mouse.drag({100, 100}, {104, 104});
  EXPECT_TRUE(gui.document.tracks().at("Shape 2").empty());
  EXPECT_FALSE(gui.timeline.active_clip);
  EXPECT_EQ(undo_depth(), 0u);

  // Press and moves are sent one by one so that the rubber band can be examined before the
  // release.
  mouse.press({100, 100});
  mouse.move({150, 102});
  EXPECT_TRUE(gui.preview.is_drawing_shape);
  // Searches the overlay items for the band's label, which exists while the shape is being drawn.
  bool band_label = false;
  for (auto* item : items_with_tag(w.preview_scene(), "preview_overlay"))
    if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item)) band_label |= t->text() == "New Shape";
  EXPECT_TRUE(band_label);
  mouse.move({200, 103});
  mouse.release({200, 103});

  ASSERT_EQ(gui.document.tracks().at("Shape 2").size(), 1u);
  const ClipPtr made = gui.document.tracks().at("Shape 2")[0];
  EXPECT_EQ(gui.timeline.active_clip, made);
  EXPECT_EQ(gui.timeline.selected_clips, std::vector<ClipPtr>{made});
  EXPECT_EQ(undo_depth(), 1u);
  EXPECT_NEAR(num(*made, "width_ratio", 0), 100.0 / 960, 1e-12);
  // 3 px of height is accepted because the width passes the limit; one direction is enough.
  EXPECT_NEAR(num(*made, "height_ratio", 0), 3.0 / 540, 1e-12);
  EXPECT_NEAR(num(*made, "x_ratio", 0), 150.0 / 960, 1e-12);
  EXPECT_DOUBLE_EQ(start_time(*made), 1.0);
  // A drawn shape starts at the playhead, 1.0, and lasts five seconds.
  EXPECT_DOUBLE_EQ(end_time(*made), 6.0);
  EXPECT_EQ(type_of(*made), "shape");
  EXPECT_FALSE(flag(*made, "use_points", true));
  EXPECT_FALSE(gui.preview.preview_roi) << "a box shape is placed by its own outline, not a placement box";

  // A line keeps its two ends.
  gui.panel.shape_type_var.set("直線");
  // Drawn to the left and upwards. The first point stays the press, so x1 comes from 700 and y2
  // from 300, without sorting.
  mouse.drag({700, 400}, {600, 300});
  const ClipPtr line = gui.document.tracks().at("Shape 2").back();
  EXPECT_TRUE(flag(*line, "use_points", false));
  EXPECT_NEAR(num(*line, "x1_ratio", 0), 700.0 / 960, 1e-12);
  EXPECT_NEAR(num(*line, "y2_ratio", 0), 300.0 / 540, 1e-12);
  EXPECT_TRUE(gui.preview.preview_roi) << "a line gets the Start box that moves it whole";
}

TEST_F(PreviewEditing, ActiveBoxShapeLeavesTheSceneBelowToBePicked) {
  add_medium();
  auto below = add("Video 1", scene(0.5, 1.0));
  auto shape = add("Shape 1", {{"type", "shape"}, {"x_ratio", 0.8}, {"y_ratio", 0.8}, {"width_ratio", 0.1},
                               {"height_ratio", 0.1}});
  make_active(shape);
  // The shape covers about (720, 405)-(816, 459), far from this point. Having no placement box, it
  // does not catch the press, which falls through to the scene.
  mouse.drag({200, 200}, {200, 200}, Qt::NoModifier, 0);
  EXPECT_EQ(gui.timeline.active_clip, below);
  EXPECT_FALSE(shape->contains("pos_x"));
}

TEST_F(PreviewEditing, WaveformDragMovesItInOneUndoStep) {
  gui.panel.show_waveform_var.set(true);
  // The waveform is drawn although this clip's sample list is empty, which is enough to give it a
  // place to grab.
  add("Audio 1", {{"type", "audio"}, {"waveform", Json::array()}});
  gui.update_preview();
  ASSERT_TRUE(gui.preview.last_waveform_rect_ui);
  const double left = (*gui.preview.last_waveform_rect_ui)[0];

  // (480, 459) is 50 % and 85 % of the preview, the waveform's centre. A drag of 96 px adds 10 %.
  mouse.drag({480, 459}, {576, 459});
  EXPECT_NEAR(gui.panel.waveform_x_pct.get(), 60.0, 1e-9);
  EXPECT_NEAR(gui.panel.waveform_y_pct.get(), 85.0, 1e-9);
  EXPECT_EQ(undo_depth(), 1u);
  EXPECT_NEAR((*gui.preview.last_waveform_rect_ui)[0], left + 96, 1e-9) << "drawn at its new place after the release";

  // Hidden, it cannot be grabbed.
  gui.panel.show_waveform_var.set(false);
  // The pointer is where the waveform was left, so the hidden state is what stops the drag.
  mouse.drag({576, 459}, {600, 459});
  EXPECT_NEAR(gui.panel.waveform_x_pct.get(), 60.0, 1e-9);
}

TEST_F(PreviewEditing, WheelSizesTheActiveClipWithinItsLimits) {
  struct Case {
    Json record;
    const char* track;
    int delta;
    const char* key;
    double expected;
  };
  // The first four cases would pass a limit: 9.98 + 0.05 stops at 10, 0.02 - 0.05 at 0.01, 498 + 5
  // at 500 and 7 - 5 at 5. The last is a plain step of 0.05.
  const Case cases[] = {
      {{{"type", "video"}, {"scale", 9.98}}, "Video 1", 120, "scale", 10.0},
      {{{"type", "video"}, {"scale", 0.02}}, "Video 1", -120, "scale", 0.01},
      {sized_caption(498), "Text 1", 120, "size", 500},
      {sized_caption(7), "Text 1", -120, "size", 5},
      {{{"type", "shape"}, {"width_ratio", 0.3}}, "Shape 1", 120, "width_ratio", 0.35},
  };
  for (const auto& c : cases) {
    auto clip = add(c.track, c.record);
    // Clips of earlier rounds stay in the tracks, so the active clip, and not what lies under the
    // pointer, decides which one is resized.
    gui.timeline.active_clip = clip;
    const size_t depth = undo_depth();
    mouse.wheel({480, 270}, c.delta);
    EXPECT_NEAR(num(*clip, c.key, -1), c.expected, 1e-9) << c.record.dump();
    EXPECT_EQ(undo_depth(), depth + 1);
  }
  auto clip = add("Video 1", {{"type", "video"}, {"scale", 9.98}});
  gui.timeline.active_clip = clip;
  mouse.wheel({480, 270}, 120);
  // The panel must show the limited value, or the next panel edit could start from a number that
  // the clip does not have.
  EXPECT_DOUBLE_EQ(gui.panel.clip_scale_var.get(), 10.0);
  auto text = add("Text 1", caption(0.5, 0.5));
  gui.timeline.active_clip = text;
  mouse.wheel({480, 270}, 120);
  EXPECT_EQ(gui.panel.size_var.get(), 45);

  // The playhead at the clip's end: outside it, so nothing happens.
  const size_t depth = undo_depth();
  // The end of a clip is exclusive: at 10.0 a clip from 0 to 10 is already over, and the wheel
  // leaves it alone.
  gui.playback.current_playback_time = 10.0;
  mouse.wheel({480, 270}, 120);
  EXPECT_EQ(integer(*text, "size", 0), 45);
  EXPECT_EQ(undo_depth(), depth);
}

TEST_F(PreviewEditing, BoxesFollowTheActiveClipHoweverItChanges) {
  add_medium();
  auto clip = add("Video 1", scene(0.25, 0.5));
  make_active(clip);
  ASSERT_TRUE(gui.preview.preview_roi);
  // Counts the green rectangles in the scene itself, since a manager may be gone while its drawn
  // box stays behind.
  auto box_items = [&] {
    int n = 0;
    for (auto* item : w.preview_scene()->items())
      if (auto* r = dynamic_cast<QGraphicsRectItem*>(item); r && r->pen().color() == QColor("#22FF22")) ++n;
    return n;
  };
  EXPECT_EQ(box_items(), 1);

  // Motion switched on elsewhere (the panel): the End box appears at the next redraw.
  (*clip)["use_motion"] = true;
  // A redraw alone must notice the changed record; the test does not rebuild the boxes itself.
  gui.update_preview();
  EXPECT_TRUE(gui.preview.preview_roi_end);

  gui.deselect_all_clips();
  EXPECT_FALSE(gui.preview.preview_roi);
  EXPECT_EQ(box_items(), 0) << "no boxes are left over a picture with nothing selected";
}
