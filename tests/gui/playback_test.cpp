// The transport: play and pause, the tick, the end of the project, frame steps, the
// frozen playhead during drags, and the mixdown messages before play.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <thread>

#include "support/viewer_fixtures.h"

using namespace kr;
using namespace kr::test;

namespace {

void run_events_for(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

TEST(Playback, PlayAtTheProjectEndPausesAtOnce) {
  ViewerWindow w(160, 90);
  w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 4.0}});
  w.gui->playback.current_playback_time = 4.0;
  w.gui->toggle_playback();
  EXPECT_FALSE(w.gui->playback.is_playing);
  EXPECT_EQ(w.gui->playback.current_playback_time, 4.0);
  EXPECT_EQ(w.gui->playback.btn_play->text(), "▶");
  EXPECT_EQ(w.gui->playback.time_var.get(), "00:04.0");
  EXPECT_FALSE(w.gui->playback.update_id && w.gui->playback.update_id->isActive());
}

TEST(Playback, PlayheadFollowsTheClockAndStopsAtTheEnd) {
  ViewerWindow w(160, 90);
  w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 0.3}});
  w.gui->toggle_playback();
  EXPECT_TRUE(w.gui->playback.is_playing);
  EXPECT_EQ(w.gui->playback.btn_play->text(), "⏸");
  ASSERT_TRUE(w.gui->playback.update_id && w.gui->playback.update_id->isActive());  // exactly one pending tick
  run_events_for(120);
  EXPECT_GT(w.gui->playback.current_playback_time, 0.05);
  EXPECT_LT(w.gui->playback.current_playback_time, 0.3);
  run_events_for(400);
  EXPECT_FALSE(w.gui->playback.is_playing);
  EXPECT_EQ(w.gui->playback.current_playback_time, 0.3);
  EXPECT_EQ(w.gui->playback.time_label->text(), "00:00.3");
}

TEST(Playback, PauseKeepsThePlayhead) {
  ViewerWindow w(160, 90);
  w.gui->playback.current_playback_time = 2.0;
  w.gui->toggle_playback();  // empty timeline: runs on until paused
  run_events_for(80);
  w.gui->toggle_playback();
  EXPECT_FALSE(w.gui->playback.is_playing);
  EXPECT_FALSE(w.gui->playback.update_id->isActive());
  const double at_pause = w.gui->playback.current_playback_time;
  EXPECT_GT(at_pause, 2.0);
  run_events_for(60);
  EXPECT_EQ(w.gui->playback.current_playback_time, at_pause);
}

TEST(Playback, FrameStepsAreClamped) {
  struct Case {
    double end;  // project end; 0 for an empty timeline
    double from;
    int sign;
    int fps;
    double to;
  };
  const Case cases[] = {
      {10.0, 0.02, -1, 30, 0.0},             // never negative
      {10.0, 1.0, +1, 30, 1.0 + 1.0 / 30},   // one frame
      {10.0, 1.0, -1, 24, 1.0 - 1.0 / 24},
      {10.0, 9.99, +1, 30, 10.0},            // not past the end
      {0.0, 100.0, +1, 30, 100.0 + 1.0 / 30},  // empty timeline: no limit
  };
  for (const auto& c : cases) {
    ViewerWindow w(160, 90);
    if (c.end > 0) w.add("Text 1", {{"type", "text"}, {"text", "a"}, {"start_time", 0.0}, {"end_time", c.end}});
    w.gui->panel.fps_var.set(c.fps);
    w.gui->playback.current_playback_time = c.from;
    w.gui->step_time(c.sign);
    EXPECT_DOUBLE_EQ(w.gui->playback.current_playback_time, c.to) << c.from << " " << c.sign;
  }
}

TEST(Playback, StepPausesAndUpdatesTheDisplay) {
  ViewerWindow w(160, 90);
  w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 100.0}});
  w.gui->playback.current_playback_time = 65.3 - 1.0 / 30;
  w.gui->toggle_playback();
  w.gui->playback.current_playback_time = 65.3 - 1.0 / 30;
  w.gui->step_time(+1);
  EXPECT_FALSE(w.gui->playback.is_playing);
  EXPECT_EQ(w.gui->playback.time_label->text(), "01:05.3");
  for (auto* item : items_with_tag(w.timeline_scene(), "playhead"))
    EXPECT_NEAR(item->x(), 65.3 * w.gui->timeline.pixels_per_second, 1e-6);
}

TEST(Playback, DragFreezesThePlayheadButNotTheClock) {
  ViewerWindow w(160, 90);
  w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 100.0}});
  for (int which = 0; which < 2; ++which) {
    w.gui->playback.current_playback_time = 0.0;
    w.gui->toggle_playback();
    run_events_for(40);
    if (which == 0)
      w.gui->timeline.drag_info = Json{{"mode", "move"}};
    else
      w.gui->preview.preview_drag_data = PreviewDrag{};
    const double frozen = w.gui->playback.current_playback_time;
    run_events_for(150);
    EXPECT_EQ(w.gui->playback.current_playback_time, frozen);
    EXPECT_TRUE(w.gui->playback.is_playing);
    EXPECT_TRUE(w.gui->playback.update_id->isActive());
    w.gui->timeline.drag_info.reset();
    w.gui->preview.preview_drag_data.reset();
    run_events_for(50);
    // Jumps to the wall-clock position: at least the 150 ms of the drag later.
    EXPECT_GT(w.gui->playback.current_playback_time, frozen + 0.15);
    w.gui->toggle_playback();
  }
}

TEST(Playback, StaleMixdownIsRebuiltWithMessagesBeforePlay) {
  ViewerWindow w(160, 90);
  std::vector<std::string> messages;
  w.gui->shell.status_var.trace([&] { messages.push_back(w.gui->shell.status_var.get()); });
  w.gui->playback.audio_needs_update = true;
  w.gui->toggle_playback();
  EXPECT_FALSE(w.gui->playback.audio_needs_update);
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "音声ミックスを準備中...");
  EXPECT_EQ(messages[1], "準備完了");
  EXPECT_FALSE(w.gui->playback.temp_playback_file);  // no audio clips: silent playback
  EXPECT_TRUE(w.gui->playback.is_playing);
  w.gui->toggle_playback();

  // A fresh mixdown is not rebuilt.
  messages.clear();
  w.gui->toggle_playback();
  EXPECT_TRUE(messages.empty());
  w.gui->toggle_playback();
}
