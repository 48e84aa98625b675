// The timeline canvas driven by real mouse events: selecting, seeking, moving across
// tracks, trimming and the rubber band, with one undo snapshot per drag.
#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QMouseEvent>
#include <QScrollBar>

#include <tuple>

#include "support/timeline_driver.h"
#include "timeline/timeline_state.h"
#include "timeline/timeline_view.h"

using namespace kr;
using namespace kr::test;

TEST(TimelineMouse, ClickSelectsCtrlTogglesAndEmptySpaceClears) {
  TimelineDriver d;
  auto a = d.add("Video 1", still(1.0, 4.0));
  auto b = d.add("Text 1", {{"type", "text"}, {"text", "b"}, {"start_time", 5.0}, {"end_time", 8.0}});
  auto c = d.add("Shape 1", {{"type", "shape"}, {"start_time", 2.0}, {"end_time", 6.0}});
  d.redraw();
  auto& tl = d.gui->timeline;
  using Clips = std::vector<ClipPtr>;

  d.click(d.at(2.5, "Video 1"));
  EXPECT_EQ(tl.selected_clips, Clips{a});
  EXPECT_EQ(tl.active_clip, a);
  EXPECT_EQ(d.outline_of(a), QColor("red"));
  EXPECT_EQ(d.gui->focusWidget(), d.gui->timeline.tl_canvas);  // Delete and S reach it

  d.click(d.at(6.0, "Text 1"), Qt::ControlModifier);
  d.click(d.at(4.0, "Shape 1"), Qt::ControlModifier);
  EXPECT_EQ(tl.selected_clips, (Clips{a, b, c}));
  EXPECT_EQ(tl.active_clip, c);
  // Ctrl on the active member takes it out; the last remaining one becomes active.
  d.click(d.at(4.0, "Shape 1"), Qt::ControlModifier);
  EXPECT_EQ(tl.selected_clips, (Clips{a, b}));
  EXPECT_EQ(tl.active_clip, b);
  // A plain click on a member keeps the selection and makes it active.
  d.click(d.at(2.5, "Video 1"));
  EXPECT_EQ(tl.selected_clips, (Clips{a, b}));
  EXPECT_EQ(tl.active_clip, a);
  // Ctrl on empty space keeps the selection; a plain click there clears it.
  d.click(d.at(30.0, "Video 2"), Qt::ControlModifier);
  EXPECT_EQ(tl.selected_clips.size(), 2u);
  d.click(d.at(30.0, "Video 2"));
  EXPECT_TRUE(tl.selected_clips.empty());
  EXPECT_EQ(tl.active_clip, nullptr);
  EXPECT_EQ(d.outline_of(a), QColor("white"));

  EXPECT_EQ(d.gui->document.undo_depth(), 0u);  // selecting never takes a snapshot
  EXPECT_FALSE(tl.drag_info.has_value());
  EXPECT_FALSE(tl.is_dragging_timeline);
}

TEST(TimelineMouse, RulerPressAndDragSeekWithSnapping) {
  TimelineDriver d;
  d.add("Video 1", still(1.0, 4.0));
  d.redraw();
  auto& tl = d.gui->timeline;
  d.press(d.ruler_at(4.2));  // within 0.3 s of the clip's end
  EXPECT_DOUBLE_EQ(d.gui->playback.current_playback_time, 4.0);
  EXPECT_EQ(d.gui->playback.time_var.get(), "00:04.0");
  EXPECT_TRUE(tl.is_dragging_timeline);
  d.move(d.ruler_at(7.5));
  EXPECT_DOUBLE_EQ(d.gui->playback.current_playback_time, 7.5);
  EXPECT_EQ(d.gui->playback.time_var.get(), "00:07.5");
  d.move(d.ruler_at(0.25));
  EXPECT_DOUBLE_EQ(d.gui->playback.current_playback_time, 0.0);
  d.release(d.ruler_at(0.25));
  EXPECT_FALSE(tl.is_dragging_timeline);
  EXPECT_FALSE(tl.drag_info.has_value());
  EXPECT_EQ(d.gui->document.undo_depth(), 0u);
}

TEST(TimelineMouse, DragMovesAcrossTracksOfItsKindWithSnappingAndOneSnapshot) {
  TimelineDriver d;
  auto scene = d.add("Video 1", still(10.0, 14.0));
  d.add("Video 2", still(0.0, 5.0));
  d.redraw();
  auto& tl = d.gui->timeline;

  d.press(d.at(12.0, "Video 1"));
  EXPECT_EQ(tl.drag_info->mode, "move");
  // Left by 4.6 s and one row up: the start comes 0.4 s from the other clip's end.
  d.move(d.at(9.0, "Video 1"));
  d.move(d.at(7.4, "Video 2"));
  EXPECT_TRUE(tl.is_dragging_timeline);
  EXPECT_DOUBLE_EQ(start_time(*scene), 5.0);
  EXPECT_DOUBLE_EQ(end_time(*scene), 9.0);
  EXPECT_EQ(d.gui->document.tracks().track_holding(scene), std::optional<std::string>("Video 2"));
  EXPECT_EQ(d.gui->panel.video_layer_var.get(), "Video 2");
  // Onto a caption row: refused, it stays on its last video track.
  d.move(d.at(7.4, "Text 1"));
  EXPECT_EQ(d.gui->document.tracks().track_holding(scene), std::optional<std::string>("Video 2"));
  d.release(d.at(7.4, "Text 1"));

  EXPECT_EQ(d.gui->document.undo_depth(), 1u);
  EXPECT_FALSE(tl.is_dragging_timeline);
  EXPECT_FALSE(d.gui->playback.audio_needs_update);
  d.gui->undo();
  ASSERT_EQ(d.gui->document.tracks().at("Video 1").size(), 1u);
  EXPECT_DOUBLE_EQ(start_time(*d.gui->document.tracks().at("Video 1")[0]), 10.0);
  EXPECT_EQ(d.gui->document.tracks().at("Video 2").size(), 1u);
}

TEST(TimelineMouse, ClickWithoutMotionChangesNothingAndPushesNothing) {
  TimelineDriver d;
  auto clip = d.add("Audio 1", {{"type", "audio"}, {"start_time", 1.0}, {"end_time", 3.0}});
  d.redraw();
  for (double t : {1.05, 2.0, 2.95}) {  // left grip, body, right grip
    d.click(d.at(t, "Audio 1"));
    EXPECT_DOUBLE_EQ(start_time(*clip), 1.0);
    EXPECT_DOUBLE_EQ(end_time(*clip), 3.0);
  }
  EXPECT_EQ(d.gui->document.undo_depth(), 0u);
  EXPECT_FALSE(d.gui->playback.audio_needs_update);
}

TEST(TimelineMouse, GripsTrimWithinTheMediaAndFlagTheSound) {
  TimelineDriver d;
  auto sound = d.add("Audio 2", {{"type", "audio"}, {"start_time", 2.0}, {"end_time", 4.0},
                                 {"media_offset", 1.0}, {"media_duration", 10.0}});
  auto other = d.add("Audio 2", {{"type", "audio"}, {"start_time", 8.0}, {"end_time", 9.0}});
  d.redraw();
  auto& tl = d.gui->timeline;

  // Left grip (the outer 6 px) pulled 3 s left: stops where the media begins.
  d.press(d.at(2.0, "Audio 2", 2));
  EXPECT_EQ(tl.drag_info->mode, "resize_left");
  d.move(d.at(-1.0, "Audio 2", 2));
  d.release(d.at(-1.0, "Audio 2", 2));
  EXPECT_DOUBLE_EQ(start_time(*sound), 1.0);
  EXPECT_DOUBLE_EQ(num(*sound, "media_offset", -1), 0.0);
  EXPECT_TRUE(d.gui->playback.audio_needs_update);

  // Right grip pulled far right: ends with the media (10 s of file from offset 0)...
  d.gui->playback.audio_needs_update = false;
  d.press(d.at(4.0, "Audio 2", -2));
  EXPECT_EQ(tl.drag_info->mode, "resize_right");
  d.move(d.at(30.0, "Audio 2", -2));
  EXPECT_DOUBLE_EQ(end_time(*sound), 11.0);
  // ...and snaps to the neighbour's start on the same track when near it.
  d.move(d.at(8.5, "Audio 2", -2));
  d.release(d.at(8.5, "Audio 2", -2));
  EXPECT_DOUBLE_EQ(end_time(*sound), 8.0);
  EXPECT_DOUBLE_EQ(start_time(*other), 8.0);
  EXPECT_EQ(d.gui->document.undo_depth(), 2u);
  EXPECT_EQ(tl.selected_clips, std::vector<ClipPtr>{sound});
}

TEST(TimelineMouse, RubberBandSelectsWhatItTouches) {
  TimelineDriver d;
  auto a = d.add("Video 3", still(2.0, 4.0));
  auto b = d.add("Video 1", still(6.0, 8.0));
  auto far = d.add("Video 1", still(20.0, 22.0));
  auto shape = d.add("Shape 2", {{"type", "shape"}, {"start_time", 1.0}, {"end_time", 3.0}});
  d.redraw();
  auto& tl = d.gui->timeline;

  d.press(d.at(4.0, "Video 2"));  // between a's row and b's row, at a's right end
  EXPECT_EQ(tl.drag_info->mode, "rubberband");
  d.move(d.at(5.0, "Video 2"));
  EXPECT_EQ(count_tag(d.timeline_scene(), "rubberband"), 1);
  d.move(d.at(6.0, "Video 1"));  // touches b's left end
  EXPECT_EQ(count_tag(d.timeline_scene(), "rubberband"), 1);
  d.release(d.at(6.0, "Video 1"));
  EXPECT_EQ(count_tag(d.timeline_scene(), "rubberband"), 0);
  EXPECT_EQ(tl.selected_clips, std::vector<ClipPtr>{b});  // a's row lies above the band

  // A new band from empty space starts a new selection, upwards as well.
  d.press(d.at(3.0, "Video 2"));
  d.move(d.at(1.5, "Video 3"));
  d.release(d.at(1.5, "Video 3"));
  EXPECT_EQ(tl.selected_clips, std::vector<ClipPtr>{a});
  EXPECT_EQ(tl.active_clip, a);

  d.press(d.at(0.5, "Video 3"));
  d.move(d.at(2.5, "Shape 1"));
  d.release(d.at(2.5, "Shape 1"));
  EXPECT_EQ(tl.selected_clips, (std::vector<ClipPtr>{a, shape}));
  EXPECT_EQ(d.gui->document.undo_depth(), 0u);
  (void)far;
}

TEST(TimelineMouse, MovedSelectionKeepsDistancesAndStopsAtZero) {
  TimelineDriver d;
  auto a = d.add("Video 1", still(2.0, 3.0));
  auto b = d.add("Audio 3", {{"type", "audio"}, {"start_time", 4.0}, {"end_time", 5.0}});
  d.redraw();
  d.click(d.at(2.5, "Video 1"));
  d.click(d.at(4.5, "Audio 3"), Qt::ControlModifier);
  d.press(d.at(4.5, "Audio 3"));
  d.move(d.at(-0.5, "Audio 3"));
  d.release(d.at(-0.5, "Audio 3"));
  EXPECT_DOUBLE_EQ(start_time(*a), 0.0);
  EXPECT_DOUBLE_EQ(start_time(*b), 2.0);
  EXPECT_TRUE(d.gui->playback.audio_needs_update);
}

namespace {

// Every clip item's tags and box, in a stable order.
std::vector<std::pair<QString, QRectF>> clip_items(QGraphicsScene* scene) {
  std::vector<std::pair<QString, QRectF>> out;
  for (QGraphicsItem* item : scene->items()) {
    const QStringList tags = tags_of(item);
    if (tags.size() == 2 && tags[0].startsWith("clip"))
      out.emplace_back(tags.join(' '), item->sceneBoundingRect());
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::make_tuple(a.first, a.second.x(), a.second.y()) < std::make_tuple(b.first, b.second.x(), b.second.y());
  });
  return out;
}

}  // namespace

TEST(TimelineMouse, DragRedrawsOnlyTheMovedClipsYetShowsWhatAFullRedrawShows) {
  TimelineDriver d;
  for (int i = 0; i < 10; ++i) d.add("Video 1", still(i * 3.0, i * 3.0 + 2.0));
  auto sound = d.add("Audio 2", {{"type", "audio"}, {"start_time", 1.0}, {"end_time", 5.0},
                                 {"waveform", Json::array({0.5, 0.8, 0.2, 0.9, 0.4, 0.6})}});
  d.redraw();
  auto& st = timeline_view_state(*d.gui);
  d.click(d.at(1.0, "Video 1"));
  const ClipPtr scene = d.gui->timeline.active_clip;
  d.click(d.at(3.0, "Audio 2"), Qt::ControlModifier);
  const long full = st.full_redraws;
  // One row up on screen: Audio 2 -> Audio 1 and Video 1 -> Video 2 together.
  d.press(d.at(3.0, "Audio 2"));
  d.move(d.at(3.7, "Audio 1"));
  d.move(d.at(4.3, "Audio 1"));
  EXPECT_EQ(st.full_redraws, full);
  const auto shown = clip_items(d.timeline_scene());
  st.drawn = false;
  d.redraw();
  EXPECT_EQ(clip_items(d.timeline_scene()), shown);
  EXPECT_EQ(d.gui->document.tracks().track_holding(sound), std::optional<std::string>("Audio 1"));
  EXPECT_EQ(d.gui->document.tracks().track_holding(scene), std::optional<std::string>("Video 2"));

  // Past the end the ruler must grow: the whole canvas is drawn again.
  const long before = st.full_redraws;
  d.move(d.at(60.0, "Audio 2"));
  EXPECT_GT(st.full_redraws, before);
  EXPECT_EQ(d.gui->timeline.timeline_duration, d.gui->document.tracks().project_end() + 120.0);
  d.release(d.at(60.0, "Audio 2"));
}
