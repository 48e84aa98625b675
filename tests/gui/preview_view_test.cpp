// The preview canvas as drawn: picture placement, picture content, the overlays of the
// active clip, and what a drag in progress leaves untouched.
#include <gtest/gtest.h>

#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>

#include "app/project_commands.h"
#include "preview/preview_picture_item.h"
#include "preview/preview_state.h"
#include "preview/preview_view.h"
#include "support/viewer_fixtures.h"

using namespace kr;
using namespace kr::test;

namespace {

// Finds the picture by its class, because the white frame rectangle carries the same "preview_bg"
// tag. The result is null while no picture has been drawn, so callers that read the image assert
// on it first.
PreviewPictureItem* picture(QGraphicsScene* s) {
  for (auto* item : items_with_tag(s, "preview_bg"))
    if (auto* p = dynamic_cast<PreviewPictureItem*>(item)) return p;
  return nullptr;
}

// What one redraw left on the scene, sorted by Qt item class. rect_shapes holds the geometry of
// the rectangles counted in rects, so the two agree in number; handles are counted without their
// geometry.
struct OverlaySummary {
  int polygons = 0, lines = 0, rects = 0, handles = 0;
  QStringList labels;
  QList<QRectF> rect_shapes;
};

// Takes a snapshot of the overlay items. It must be called after update_preview(), and again after
// each later redraw, since nothing in it follows the scene.
OverlaySummary overlays(QGraphicsScene* s) {
  OverlaySummary o;
  for (auto* item : items_with_tag(s, "preview_overlay")) {
    if (dynamic_cast<QGraphicsPolygonItem*>(item)) ++o.polygons;
    if (dynamic_cast<QGraphicsLineItem*>(item)) ++o.lines;
    if (auto* r = dynamic_cast<QGraphicsRectItem*>(item)) {
      // Handles and outlines are both QGraphicsRectItem, and the brush tells them apart: a filled
      // rectangle is a handle, an unfilled one is an outline or a rubber band.
      if (r->brush().style() != Qt::NoBrush) {
        ++o.handles;
      } else {
        ++o.rects;
        o.rect_shapes << r->rect();
      }
    }
    if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item)) o.labels << t->text();
  }
  return o;
}

}  // namespace

TEST(PreviewView, PictureIsFittedAndCentred) {
  struct Case {
    int pw, ph, out_w, out_h;
    int w, h, ox, oy;
  };
  // First row: 801 / 1920 = 0.4171875 is the smaller scale, 1080 times it is 450.5625, cut to 450,
  // and (601 - 450) / 2 = 75.5 gives the offset 75. Second row: the height limits, 1080 * 700 /
  // 1920 = 393.75 is cut to 393, and (700 - 393) / 2 gives 153.
  const Case cases[] = {
      {801, 601, 1920, 1080, 801, 450, 0, 75},
      {700, 700, 1080, 1920, 393, 700, 153, 0},
  };
  for (const auto& c : cases) {
    ViewerWindow w(c.pw, c.ph);
    w.gui->panel.out_w_var.set(c.out_w);
    w.gui->panel.out_h_var.set(c.out_h);
    w.gui->update_preview();
    EXPECT_EQ(w.gui->preview.preview_w_curr, c.w);
    EXPECT_EQ(w.gui->preview.preview_h_curr, c.h);
    auto* pic = picture(w.preview_scene());
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->pos(), QPointF(c.ox, c.oy));
    // The image is already scaled to the fitted size, while cur_preview_cv below keeps the full
    // output size, 1920 x 1080 in the first row.
    EXPECT_EQ(pic->image().size(), QSize(c.w, c.h));
    // The cast to the base class lets the two pointers be compared. Later tests use preview_photo
    // to tell whether a redraw kept the same item.
    EXPECT_EQ(static_cast<QGraphicsItem*>(pic), w.gui->preview.preview_photo);
    // The white frame line around it.
    int frames = 0;
    for (auto* item : items_with_tag(w.preview_scene(), "preview_bg"))
      if (auto* r = dynamic_cast<QGraphicsRectItem*>(item)) {
        ++frames;
        EXPECT_EQ(r->rect(), QRectF(c.ox, c.oy, c.w, c.h));
        EXPECT_EQ(r->pen().color(), QColor("white"));
      }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(w.gui->preview.cur_preview_cv.cols, c.out_w);
    EXPECT_EQ(w.gui->preview.cur_preview_cv.rows, c.out_h);
    EXPECT_EQ(w.gui->preview.cur_preview_cv.type(), CV_8UC3);
  }
}

// The output of 64 x 36 is shown in 320 x 180, a scale of exactly 5 with no bars, so preview and
// output positions convert without rounding.
TEST(PreviewView, ShowsTheComposedFrame) {
  ViewerWindow w(320, 180);
  w.gui->panel.out_w_var.set(64);
  w.gui->panel.out_h_var.set(36);
  // Equal start and end colours give a flat background, so a pixel taken anywhere in it has one
  // known value.
  w.gui->panel.bg_color_start_hex = "#ff8000";
  w.gui->panel.bg_color_end_hex = "#ff8000";
  commit_panel_settings(*w.gui, "background colour");
  w.gui->update_preview();
  auto* pic = picture(w.preview_scene());
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->image().size(), QSize(320, 180));
  EXPECT_EQ(pic->image().pixelColor(160, 90), QColor(255, 128, 0));
  EXPECT_EQ(w.gui->preview.cur_preview_cv.at<cv::Vec3b>(10, 10), cv::Vec3b(0, 128, 255));  // BGR

  // A shape on "Shape 1" is drawn at preview scale over the picture, not into
  // cur_preview_cv.
  w.add("Shape 1", {{"type", "shape"}, {"shape_type", "四角形"}, {"start_time", 0.0}, {"end_time", 5.0},
                    {"x_ratio", 0.5}, {"y_ratio", 0.5}, {"width_ratio", 0.5}, {"height_ratio", 0.5},
                    {"fill_color", "#0000ff"}, {"fill_alpha", 255}});
  w.gui->update_preview();
  // Looked up again, because a redraw may have replaced the item. The shape spans half of each
  // side about the centre, x 80 to 240 and y 45 to 135, so (160, 90) lies inside it and (5, 5)
  // outside.
  pic = picture(w.preview_scene());
  EXPECT_EQ(pic->image().pixelColor(160, 90), QColor(0, 0, 255));
  EXPECT_EQ(pic->image().pixelColor(5, 5), QColor(255, 128, 0));
  // cv::Mat::at takes the row first: row 18, column 32 is the centre of the 64 x 36 frame, under
  // the shape, and it still has the background colour.
  EXPECT_EQ(w.gui->preview.cur_preview_cv.at<cv::Vec3b>(18, 32), cv::Vec3b(0, 128, 255));
}

// A preview one pixel wide counts as not laid out yet: nothing is drawn and the scale stays at
// 1.0. An output width of 0 is handled differently, since by then a picture exists and the very
// same item has to stay.
TEST(PreviewView, NothingBeforeLayoutAndKeepsPictureWithoutAnOutputSize) {
  ViewerWindow w(1, 300);
  w.gui->update_preview();
  EXPECT_EQ(count_tag(w.preview_scene(), "preview_bg"), 0);
  EXPECT_EQ(w.gui->preview.preview_scale, 1.0);

  w.set_preview_size(400, 300);
  w.gui->update_preview();
  QGraphicsItem* before = w.gui->preview.preview_photo;
  ASSERT_NE(before, nullptr);
  w.gui->panel.out_w_var.set(0);  // the width field is being edited
  w.gui->update_preview();
  EXPECT_EQ(picture(w.preview_scene()), before);
}

TEST(PreviewView, OverlaysOfTheActiveClip) {
  struct Case {
    const char* name;
    const char* track;
    Json clip;
    double t;
    int polygons, lines, rects, handles;
    QStringList labels;
  };
  const Json envelope = Json::array({0.5, 0.5, 0.5});
  // The end time belongs to the span: the caption ending at 3.0 is outlined at 3.0 but not at
  // 3.01, and the box shape is still outlined at its end, 2.0. A moving scene outside its span
  // loses its outline and label but keeps its path line. A line shape has two handles, one for
  // each end, and a box shape has four.
  const Case cases[] = {
      {"caption at its end time", "Text 1",
       {{"type", "text"}, {"text", "字幕"}, {"font", "Yu Gothic"}, {"size", 40}, {"color", "#ffffff"},
        {"x_ratio", 0.4}, {"y_ratio", 0.7}, {"start_time", 1.0}, {"end_time", 3.0}},
       3.0, 1, 0, 0, 0, {"Text"}},
      {"caption after its end", "Text 1",
       {{"type", "text"}, {"text", "字幕"}, {"start_time", 1.0}, {"end_time", 3.0}}, 3.01, 0, 0, 0, 0, {}},
      {"scene without region or media", "Video 1",
       {{"type", "video"}, {"start_time", 0.0}, {"end_time", 3.0}}, 1.0, 0, 0, 1, 0, {"Selected"}},
      {"moving scene outside its span", "Video 1",
       {{"type", "video"}, {"use_motion", true}, {"pos_x_end", 0.8}, {"start_time", 5.0}, {"end_time", 6.0}},
       1.0, 0, 1, 0, 0, {}},
      {"moving scene inside its span", "Video 2",
       {{"type", "video"}, {"use_motion", true}, {"start_time", 0.0}, {"end_time", 6.0}},
       1.0, 0, 1, 1, 0, {"Selected"}},
      {"line shape", "Shape 1",
       {{"type", "shape"}, {"use_points", true}, {"shape_type", "直線"}, {"start_time", 0.0}, {"end_time", 2.0}},
       1.0, 0, 1, 0, 2, {"直線"}},
      {"line shape without a type", "Shape 1",
       {{"type", "shape"}, {"use_points", true}, {"start_time", 0.0}, {"end_time", 2.0}}, 1.0, 0, 1, 0, 2,
       {"Line"}},
      {"box shape", "Shape 2",
       {{"type", "shape"}, {"start_time", 0.0}, {"end_time", 2.0}, {"angle", 30.0}}, 2.0, 1, 0, 0, 4,
       {"Shape"}},
      {"audio clip", "Audio 1",
       {{"type", "audio"}, {"start_time", 0.0}, {"end_time", 2.0}, {"waveform", envelope}}, 1.0, 0, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case keeps clips and overlays of the previous case out of the counts.
    ViewerWindow w(801, 601);
    w.gui->timeline.active_clip = w.add(c.track, c.clip);
    w.gui->playback.current_playback_time = c.t;
    w.gui->update_preview();
    const OverlaySummary o = overlays(w.preview_scene());
    EXPECT_EQ(o.polygons, c.polygons);
    EXPECT_EQ(o.lines, c.lines);
    EXPECT_EQ(o.rects, c.rects);
    EXPECT_EQ(o.handles, c.handles);
    EXPECT_EQ(o.labels, c.labels);
  }
}

TEST(PreviewView, SceneOutlineCoversThePictureAndMotionPathJoinsTheCentres) {
  ViewerWindow w(801, 601);
  w.gui->timeline.active_clip = w.add("Video 1", {{"type", "video"}, {"use_motion", true}, {"pos_x_end", 1.0},
                                         {"pos_y_end", 0.0}, {"start_time", 0.0}, {"end_time", 3.0}});
  w.gui->update_preview();
  const OverlaySummary o = overlays(w.preview_scene());
  ASSERT_EQ(o.rect_shapes.size(), 1);
  EXPECT_EQ(o.rect_shapes[0], QRectF(0, 75, 801, 450));
  for (auto* item : items_with_tag(w.preview_scene(), "preview_overlay"))
    if (auto* line = dynamic_cast<QGraphicsLineItem*>(item)) {
      // The start defaults to the centre: 0.5 * 801 = 400.5 is cut to 400, and 75 + 225 = 300. The
      // end at (1.0, 0.0) is the top-right corner of the picture, (801, 75).
      EXPECT_EQ(line->line(), QLineF(400, 300, 801, 75));
      EXPECT_EQ(line->pen().color(), QColor("#FFFF00"));
    }
}

TEST(PreviewView, CaptionOutlineWrapsTheMeasuredText) {
  ViewerWindow w(801, 601);
  auto clip = w.add("Text 1", {{"type", "text"}, {"text", "WWWWWWWW"}, {"font", "Arial"}, {"size", 80},
                               {"x_ratio", 0.25}, {"y_ratio", 0.5}, {"start_time", 0.0}, {"end_time", 3.0}});
  w.gui->timeline.active_clip = clip;
  w.gui->update_preview();
  QPolygonF outline;
  for (auto* item : items_with_tag(w.preview_scene(), "preview_overlay"))
    if (auto* p = dynamic_cast<QGraphicsPolygonItem*>(item)) outline = p->polygon();
  // An outline that was never drawn leaves the polygon empty, so this stops the test before the
  // corners are indexed. They run clockwise from the top-left: 1 is the top-right and 2 the
  // bottom-right.
  ASSERT_EQ(outline.size(), 4);
  // Top-left at the anchor less the 5 px margin; the text is several glyphs wide.
  EXPECT_NEAR(outline[0].x(), 0.25 * 801 - 5, 3);
  EXPECT_NEAR(outline[0].y(), 75 + 0.5 * 450 - 5, 3);
  const double width = outline[1].x() - outline[0].x();
  EXPECT_GT(width, 8 * 15);  // eight W at 33 px each, measured, not estimated at 8 * f
  // The size of 80 is 80 * 0.4171875 = 33.4 px in the preview. The extra 10 is the 5 px margin on
  // both sides, which makes the upper limit 274 px.
  EXPECT_LT(width, 8 * 33 + 10);
}

// Compares the outline with pixels really painted: the scene is rendered to an image, the bounds
// of the green plate are collected, and each side must lie within 2 px of the outline.
TEST(PreviewView, CaptionOutlineIsTheDrawnPlateAlsoWhileItPopsUp) {
  ViewerWindow w(801, 601);
  auto clip = w.add("Text 1", {{"type", "text"}, {"text", "WWWW"}, {"font", "DejaVu Sans"}, {"size", 80},
                               {"bg_box", true}, {"bg_box_color", "#00ff00"}, {"animation", "ポップアップ"},
                               {"x_ratio", 0.25}, {"y_ratio", 0.5}, {"start_time", 0.0}, {"end_time", 3.0}});
  w.gui->timeline.active_clip = clip;
  w.gui->playback.current_playback_time = 0.1;  // drawn at 0.8 of its size
  w.gui->update_preview();
  QPolygonF outline;
  for (auto* item : items_with_tag(w.preview_scene(), "preview_overlay"))
    if (auto* p = dynamic_cast<QGraphicsPolygonItem*>(item)) outline = p->polygon();
  ASSERT_EQ(outline.size(), 4);

  QImage shown(801, 601, QImage::Format_RGB32);
  shown.fill(Qt::black);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&shown);
    // Equal source and target rectangles keep one scene unit at one pixel, so pixel positions
    // compare directly with outline coordinates. Without them the scene's own rectangle would be
    // scaled to fit the image.
    w.preview_scene()->render(&painter, QRectF(0, 0, 801, 601), QRectF(0, 0, 801, 601));
  }
  // Starts as a null rectangle, and uniting it with the first green pixel gives just that pixel.
  // If none is found it stays empty and the assertion below fails.
  QRect plate;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QColor c = shown.pixelColor(x, y);
      if (c.green() > 150 && c.red() < 100 && c.blue() < 100) plate |= QRect(x, y, 1, 1);
    }
  ASSERT_FALSE(plate.isEmpty());
  EXPECT_NEAR(plate.left(), outline[0].x(), 2);
  EXPECT_NEAR(plate.top(), outline[0].y(), 2);
  // QRect::right() is the last pixel inside, one less than the edge: pixels 100 to 199 end at the
  // edge 200. The same holds for bottom().
  EXPECT_NEAR(plate.right() + 1, outline[2].x(), 2);
  EXPECT_NEAR(plate.bottom() + 1, outline[2].y(), 2);
}

// The pointer has moved left and down from its start, so the rectangle has to be normalised: x
// runs from 50 to 100 and y from 100 to 150, with no negative width.
TEST(PreviewView, RubberBandOfAShapeBeingDrawn) {
  ViewerWindow w(400, 300);
  w.gui->preview.is_drawing_shape = true;
  w.gui->preview.shape_draw_start_pos = QPointF(100, 100);
  w.gui->preview.shape_draw_current_pos = QPointF(50, 150);
  w.gui->update_preview();
  const OverlaySummary o = overlays(w.preview_scene());
  ASSERT_EQ(o.rect_shapes.size(), 1);
  EXPECT_EQ(o.rect_shapes[0], QRectF(50, 100, 50, 50));
  EXPECT_EQ(o.labels, QStringList{"New Shape"});
  for (auto* item : items_with_tag(w.preview_scene(), "preview_overlay"))
    if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item)) {
      // The label is centred 10 px above the top edge of the band, which is at y = 100.
      EXPECT_NEAR(t->sceneBoundingRect().center().y(), 90, 0.5);
    }
}

TEST(PreviewView, DragKeepsThePictureUntilRelease) {
  ViewerWindow w(320, 180);
  w.gui->panel.out_w_var.set(64);
  w.gui->panel.out_h_var.set(36);
  auto clip = w.add("Video 1", {{"type", "video"}, {"use_motion", true}, {"start_time", 0.0}, {"end_time", 3.0}});
  w.gui->timeline.active_clip = clip;
  w.gui->update_preview();
  QGraphicsItem* before = w.gui->preview.preview_photo;
  // Counts the frames composed so far. An equal count after the drag redraw proves that no
  // composing took place, which an unchanged picture alone would not.
  const long composed = preview_view_state(*w.gui).compositions;

  // A foreign item (a placement box) carries neither tag and must survive redraws.
  auto* box = w.preview_scene()->addRect(0, 0, 10, 10);

  w.gui->preview.is_dragging_preview = true;
  w.gui->panel.bg_color_start_hex = "#00ff00";
  commit_panel_settings(*w.gui, "background colour");
  (*clip)["pos_x_end"] = 0.9;
  w.gui->update_preview();
  EXPECT_EQ(w.gui->preview.preview_photo, before);
  // The green background is already committed, yet the shown image still has the black one from
  // before the drag.
  EXPECT_EQ(picture(w.preview_scene())->image().pixelColor(5, 5), QColor(0, 0, 0));
  EXPECT_EQ(preview_view_state(*w.gui).compositions, composed);
  // The overlays follow the change at once.
  bool path_moved = false;
  // The new end is at 0.9 * 320 = 288, which differs from the default end at the centre, 160.
  for (auto* item : items_with_tag(w.preview_scene(), "preview_overlay"))
    if (auto* line = dynamic_cast<QGraphicsLineItem*>(item)) path_moved = line->line().x2() == 288;
  EXPECT_TRUE(path_moved);

  w.gui->preview.is_dragging_preview = false;
  w.gui->update_preview();
  EXPECT_NE(picture(w.preview_scene()), nullptr);
  EXPECT_EQ(picture(w.preview_scene())->image().pixelColor(5, 5), QColor(0, 255, 0));
  // The first redraw after the drag composes again, so the background change made during it is
  // caught up in both the picture and cur_preview_cv.
  EXPECT_EQ(w.gui->preview.cur_preview_cv.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 255, 0));
  EXPECT_TRUE(w.preview_scene()->items().contains(box));
}
