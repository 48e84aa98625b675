// The timeline canvas as drawn: ruler, rows, clip items and tags, zoom, the playhead
// path of a playback tick, and pinning while scrolling.
#include <gtest/gtest.h>

#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QScrollBar>

#include "support/viewer_fixtures.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_layout.h"
#include "timeline/timeline_state.h"
#include "timeline/timeline_view.h"
#include "util/time_format.h"

using namespace kr;
using namespace kr::test;

namespace {

QList<QGraphicsItem*> tagged(QGraphicsScene* s, const std::string& tag) {
  return items_with_tag(s, QString::fromStdString(tag));
}

QString text_of(QGraphicsItem* item) {
  auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item);
  return t ? t->text() : QString();
}

RulerItem* ruler_of(QGraphicsScene* s) {
  for (auto* item : tagged(s, "ruler_item"))
    if (auto* ruler = dynamic_cast<RulerItem*>(item)) return ruler;
  return nullptr;
}

// Every tick of the ruler, as the whole of it would be painted.
std::vector<RulerTick> ruler_ticks(QGraphicsScene* s) {
  const RulerItem* ruler = ruler_of(s);
  if (!ruler) return {};
  return ruler_ticks_between(ruler->pixels_per_second(), ruler->duration(), -1e18, 1e18);
}

int ruler_lines(QGraphicsScene* s) { return static_cast<int>(ruler_ticks(s).size()); }

}  // namespace

TEST(TimelineView, RulerLengthFollowsTheLastClip) {
  ViewerWindow w;
  auto* s = w.timeline_scene();
  w.gui->draw_timeline();
  EXPECT_EQ(w.gui->timeline.timeline_duration, 60.0);
  EXPECT_EQ(ruler_lines(s), 61);  // one tick per whole second, 0 to 60
  EXPECT_EQ(s->sceneRect(), QRectF(-80, 0, 80 + 60 * 20, 25 + 3 * 28 + 9 * 24));

  w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 100.0}});
  w.gui->draw_timeline();
  EXPECT_EQ(w.gui->timeline.timeline_duration, 220.0);
  EXPECT_EQ(ruler_lines(s), 221);
  // At 20 px/s every fifth second is labelled "MM:SS".
  QStringList labels;
  for (const RulerTick& tick : ruler_ticks(s))
    if (tick.major) labels << QString::fromStdString(format_ruler_label(tick.second));
  EXPECT_EQ(labels.size(), 221 / 5 + 1);
  EXPECT_TRUE(labels.contains("03:40"));
  EXPECT_EQ(count_tag(s, "top_left_bg"), 1);
  EXPECT_EQ(text_of(tagged(s, "top_left_label").value(0)), QString("レイヤー"));
}

TEST(TimelineView, ClipItemsCarryTheirIdAndKind) {
  ViewerWindow w;
  auto still = w.add("Video 1", {{"type", "video"}, {"start_time", 1.0}, {"end_time", 4.0}, {"image_index", 0}});
  auto caption = w.add("Text 1", {{"type", "text"}, {"text", "上\n下"}, {"start_time", 2.0}, {"end_time", 3.0}});
  Json envelope = Json::array();
  for (int i = 0; i < 500; ++i) envelope.push_back(0.5);
  auto audio = w.add("Audio 2", {{"type", "audio"}, {"start_time", 0.0}, {"end_time", 5.0},
                                 {"file_path", "/music/bgm.mp3"}, {"waveform", envelope}});
  w.gui->timeline.selected_clips = {caption};
  w.gui->draw_timeline();
  auto* s = w.timeline_scene();

  for (const auto& clip : {still, caption, audio}) {
    const QString id = QString::fromStdString(id_of(*clip));
    int body = 0, left = 0, right = 0, label = 0;
    for (auto* item : tagged(s, id_of(*clip))) {
      const QStringList tags = tags_of(item);
      ASSERT_EQ(tags.value(1), id);  // the id is always the second tag
      body += tags[0] == "clip";
      left += tags[0] == "clip_left";
      right += tags[0] == "clip_right";
      label += tags[0] == "clip_text";
    }
    EXPECT_EQ(body + left + right + label, 4) << id.toStdString();
    EXPECT_EQ(body, 1);
  }

  auto body_of = [&](const ClipPtr& c) {
    for (auto* item : tagged(s, id_of(*c)))
      if (tags_of(item)[0] == "clip") return dynamic_cast<QGraphicsRectItem*>(item);
    return static_cast<QGraphicsRectItem*>(nullptr);
  };
  auto label_of = [&](const ClipPtr& c) {
    for (auto* item : tagged(s, id_of(*c)))
      if (tags_of(item)[0] == "clip_text") return text_of(item);
    return QString();
  };
  // Geometry: x from the times, the row of the track, 2 px inside it.
  const double video1_top = 25 + 3 * 28 + 2 * 24;
  EXPECT_EQ(body_of(still)->rect(), QRectF(20, video1_top + 2, 60, 20));
  EXPECT_EQ(body_of(still)->brush().color(), QColor("#70ad47"));
  EXPECT_EQ(body_of(caption)->pen().color(), QColor("red"));  // selected
  EXPECT_EQ(body_of(caption)->pen().widthF(), 3.0);
  EXPECT_EQ(body_of(still)->pen().color(), QColor("white"));
  EXPECT_EQ(body_of(audio)->brush().color(), QColor("#ffc000"));
  EXPECT_EQ(label_of(still), "Img 1");
  EXPECT_EQ(label_of(caption), "上 下");
  EXPECT_EQ(label_of(audio), "bgm.mp3");

  // The waveform: 5 s at 20 px/s is 100 px for 500 values, one bar every 5 values.
  auto wf = tagged(s, "clip_wf");
  ASSERT_EQ(wf.size(), 1);
  EXPECT_EQ(tags_of(wf[0]).value(1).toStdString(), id_of(*audio));
  EXPECT_EQ(static_cast<WaveformItem*>(wf[0])->points().size(), 200u);

  // Row names and their backgrounds.
  EXPECT_EQ(count_tag(s, "track_label"), 12);
  EXPECT_EQ(count_tag(s, "track_label_bg"), 12);
  EXPECT_EQ(count_tag(s, "playhead"), 2);
}

TEST(TimelineView, ZoomButtonsClampAndRedraw) {
  ViewerWindow w;
  auto* s = w.timeline_scene();
  for (int i = 0; i < 7; ++i) set_zoom(*w.gui, 1.2);
  EXPECT_NEAR(w.gui->timeline.pixels_per_second, 71.66, 0.01);
  EXPECT_EQ(s->sceneRect().right(), 60 * w.gui->timeline.pixels_per_second);
  for (int i = 0; i < 30; ++i) set_zoom(*w.gui, 1.2);
  EXPECT_EQ(w.gui->timeline.pixels_per_second, 200.0);
  EXPECT_EQ(ruler_lines(s), 61);
  for (int i = 0; i < 40; ++i) set_zoom(*w.gui, 0.8);
  EXPECT_EQ(w.gui->timeline.pixels_per_second, 5.0);
  // At 5 px/s labels stand every 10 s.
  int labelled = 0;
  for (const RulerTick& tick : ruler_ticks(s)) labelled += tick.major;
  EXPECT_EQ(labelled, 7);
}

TEST(TimelineView, PlaybackTickMovesOnlyThePlayhead) {
  ViewerWindow w;
  auto clip = w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 10.0}});
  w.gui->draw_timeline();
  auto& st = timeline_view_state(*w.gui);
  const long full = st.full_redraws;
  QGraphicsItem* body = tagged(w.timeline_scene(), "clip").value(0);

  w.gui->playback.current_playback_time = 2.5;
  w.gui->draw_timeline();
  EXPECT_EQ(st.full_redraws, full);
  EXPECT_EQ(tagged(w.timeline_scene(), "clip").value(0), body);  // same item, not rebuilt
  for (auto* item : tagged(w.timeline_scene(), "playhead")) EXPECT_EQ(item->x(), 50.0);

  // Any change that shows must rebuild: an edit in place, a selection, a zoom.
  (*clip)["end_time"] = 12.0;
  w.gui->draw_timeline();
  EXPECT_EQ(st.full_redraws, full + 1);
  w.gui->timeline.selected_clips = {clip};
  w.gui->draw_timeline();
  EXPECT_EQ(st.full_redraws, full + 2);
  (*clip)["text"] = "renamed";
  w.gui->draw_timeline();
  EXPECT_EQ(st.full_redraws, full + 3);
  kr::test::put_clip(*w.gui, "Video 2", make_clip({{"id", "x"}, {"type", "video"}, {"start_time", 1.0}, {"end_time", 2.0}}));
  w.gui->draw_timeline();
  EXPECT_EQ(st.full_redraws, full + 4);
  for (auto* item : tagged(w.timeline_scene(), "playhead")) EXPECT_EQ(item->x(), 50.0);
}

TEST(TimelineView, NamesAndCornerStayPinnedWhileScrolling) {
  ViewerWindow w;
  w.gui->show();
  w.gui->resize(1200, 800);
  w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 300.0}});
  w.gui->draw_timeline();
  QCoreApplication::processEvents();
  auto* bar = w.gui->timeline.tl_canvas->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 1000);
  bar->setValue(bar->minimum());
  // At the left end time 0 stands 80 px from the edge and the names at -75.
  EXPECT_NEAR(get_time_from_x(*w.gui, 80), 0.0, 1e-9);
  EXPECT_EQ(get_time_from_x(*w.gui, 10), 0.0);  // never below zero
  bar->setValue(bar->minimum() + 1000);
  const double left = w.gui->timeline.tl_canvas->visible_left();
  EXPECT_NEAR(get_time_from_x(*w.gui, 0), left / 20.0, 1e-9);
  for (auto* item : tagged(w.timeline_scene(), "track_label")) {
    EXPECT_EQ(item->scenePos().x(), left + 5);
    EXPECT_GT(item->zValue(), 0);
  }
  for (auto* item : tagged(w.timeline_scene(), "track_label_bg"))
    EXPECT_EQ(item->sceneBoundingRect().left(), left);
  EXPECT_EQ(tagged(w.timeline_scene(), "top_left_label").value(0)->scenePos().x(), left + 5);
  // The names lie above the clip boxes they cover.
  const auto clip_items = tagged(w.timeline_scene(), "clip");
  EXPECT_LT(clip_items.value(0)->zValue(), tagged(w.timeline_scene(), "track_label_bg").value(0)->zValue());
  // A redraw (a tick with an edit) keeps them pinned.
  w.add("Video 2", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 1.0}});
  w.gui->draw_timeline();
  EXPECT_EQ(tagged(w.timeline_scene(), "track_label").value(0)->scenePos().x(),
            w.gui->timeline.tl_canvas->visible_left() + 5);
}

TEST(TimelineView, GrowingTimelineKeepsTheLeftEndInView) {
  ViewerWindow w;
  w.gui->resize(1400, 900);
  w.gui->show();
  QCoreApplication::processEvents();
  // 60 s at 20 px/s fits the window: the view shows the label column and time 0.
  EXPECT_EQ(w.gui->timeline.tl_canvas->visible_left(), -80);
  w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 200.0}});
  w.gui->draw_timeline();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.gui->timeline.tl_canvas->visible_left(), -80);
  EXPECT_NEAR(get_time_from_x(*w.gui, 80), 0.0, 1e-9);
  // A zoom keeps the left edge where it is.
  w.gui->timeline.tl_canvas->horizontalScrollBar()->setValue(400);
  set_zoom(*w.gui, 1.2);
  EXPECT_EQ(w.gui->timeline.tl_canvas->visible_left(), 400);
}

TEST(TimelineView, RulerFollowsVerticalScrolling) {
  ViewerWindow w;
  w.gui->show();
  w.gui->draw_timeline();
  auto* view = w.gui->timeline.tl_canvas;
  view->setParent(nullptr);  // a short canvas so the rows scroll
  view->resize(600, 120);
  view->show();
  QCoreApplication::processEvents();
  auto* bar = view->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  const double top = view->visible_top();
  ASSERT_GT(top, 0);
  for (auto* item : tagged(w.timeline_scene(), "ruler_item")) {
    const QRectF r = item->sceneBoundingRect();
    EXPECT_GE(r.top(), top - 1.5);
    EXPECT_LE(r.bottom(), top + 25 + 1.5);
  }
  // A full redraw puts the ruler back at the top of the canvas.
  w.gui->timeline.pixels_per_second = 40;
  w.gui->draw_timeline();
  EXPECT_EQ(tagged(w.timeline_scene(), "top_left_bg").value(0)->sceneBoundingRect().top(), -0.0);
  view->setParent(w.gui.get());
}

TEST(TimelineView, TimeLabelShowsThePlayhead) {
  ViewerWindow w;
  ASSERT_NE(w.gui->playback.time_label, nullptr);
  EXPECT_EQ(w.gui->playback.time_label->text(), "00:00.0");
  w.gui->playback.time_var.set("01:05.3");
  EXPECT_EQ(w.gui->playback.time_label->text(), "01:05.3");
}

TEST(TimelineView, EmptyStartShowsTheNamesLeftOfTimeZero) {
  // The window as it first appears, before any project or redraw.
  ViewerWindow w;
  w.gui->resize(1400, 900);
  w.gui->show();
  QCoreApplication::processEvents();
  const double left = w.gui->timeline.tl_canvas->visible_left();
  EXPECT_EQ(left, -80);
  for (const char* tag : {"track_label", "top_left_label"})
    for (auto* item : tagged(w.timeline_scene(), tag)) EXPECT_EQ(item->scenePos().x(), left + 5) << tag;
  for (auto* item : tagged(w.timeline_scene(), "track_label_bg"))
    EXPECT_LE(item->sceneBoundingRect().right(), 0.0);  // never over time 0
}

TEST(TimelineView, ClipLabelsStayInsideTheirBoxes) {
  ViewerWindow w;
  Json envelope = Json::array();
  for (int i = 0; i < 1000; ++i) envelope.push_back(i % 2 ? 1.0 : 0.2);
  struct Case {
    const char* track;
    Json record;
    bool elided;
  };
  const Case cases[] = {
      {"Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 6.0}, {"image_index", 2}}, false},
      {"Text 1", {{"type", "text"}, {"text", "とても長いテロップの文章がここに続きます"}, {"start_time", 1.0}, {"end_time", 4.0}}, true},
      {"Shape 1", {{"type", "shape"}, {"shape_type", "arrow"}, {"start_time", 0.0}, {"end_time", 0.5}}, true},
      {"Audio 1", {{"type", "audio"}, {"start_time", 0.0}, {"end_time", 10.0}, {"file_path", "/m/bgm.wav"},
                   {"waveform", envelope}}, false},
  };
  for (const auto& c : cases) w.add(c.track, c.record);
  w.gui->draw_timeline();
  auto* s = w.timeline_scene();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.track);
    const auto items = tagged(s, id_of(*w.gui->document.tracks().at(c.track).back()));
    QGraphicsRectItem* body = nullptr;
    QGraphicsSimpleTextItem* label = nullptr;
    for (auto* item : items) {
      if (tags_of(item)[0] == "clip") body = dynamic_cast<QGraphicsRectItem*>(item);
      if (tags_of(item)[0] == "clip_text") label = dynamic_cast<QGraphicsSimpleTextItem*>(item);
    }
    ASSERT_TRUE(body && label);
    const QRectF box = body->sceneBoundingRect(), text = label->sceneBoundingRect();
    EXPECT_GE(text.top(), box.top());
    EXPECT_LE(text.bottom(), box.bottom());
    EXPECT_GE(text.left(), box.left());
    EXPECT_LE(text.right(), box.right());
    // The full label stays readable as the item's text; only what is painted is cut.
    EXPECT_FALSE(label->text().isEmpty());
    EXPECT_EQ(static_cast<ClipLabelItem*>(label)->is_elided(), c.elided);
  }

  // The file name of a sound lies over its waveform, not beneath it.
  auto wf = tagged(s, "clip_wf").value(0);
  ASSERT_TRUE(wf);
  QGraphicsItem* name = nullptr;
  for (auto* item : tagged(s, "clip_text"))
    if (tags_of(item).value(1) == tags_of(wf).value(1)) name = item;
  ASSERT_TRUE(name);
  const auto stack = s->items(name->sceneBoundingRect().center());
  EXPECT_LT(stack.indexOf(name), stack.indexOf(wf));  // topmost first
}

TEST(TimelineView, ALongProjectPaintsOnlyWhatIsInView) {
  struct Case {
    double end;           // the last clip's end, seconds
    double scroll_to_s;   // the view's left edge, seconds
  };
  const Case cases[] = {{10.0, 0.0}, {100000.0, 0.0}, {100000.0, 50000.0}, {100000.0, 100100.0}};
  for (const Case& c : cases) {
    ViewerWindow w;
    w.gui->resize(1400, 900);
    w.gui->show();
    w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 5.0}});
    w.add("Audio 1", {{"type", "audio"}, {"file_path", "/music/long.mp3"}, {"start_time", c.end - 5.0},
                      {"end_time", c.end}, {"waveform", Json::array({0.5, 0.2, 0.9, 0.1})}});
    w.gui->draw_timeline();
    auto* view = w.gui->timeline.tl_canvas;
    view->horizontalScrollBar()->setValue(static_cast<int>(c.scroll_to_s * w.gui->timeline.pixels_per_second));
    QCoreApplication::processEvents();
    view->viewport()->grab();  // paints the visible canvas now

    const RulerItem* ruler = ruler_of(w.timeline_scene());
    ASSERT_NE(ruler, nullptr);
    // The view is well under 1400 px wide: at 20 px/s no more than 70 seconds, plus the
    // labels that reach in from the left.
    const long long visible_seconds = view->viewport()->width() / 20 + 1;
    EXPECT_GT(ruler->last_ticks_painted(), 0) << c.end << " " << c.scroll_to_s;
    EXPECT_LE(ruler->last_ticks_painted(), visible_seconds + 4) << c.end << " " << c.scroll_to_s;
    // The canvas holds the same items however far the project reaches.
    EXPECT_LT(w.timeline_scene()->items().size(), 60) << c.end;
  }
}
