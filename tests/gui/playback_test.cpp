// The transport: play and pause, the tick, the end of the project, frame steps, the
// frozen playhead during drags, and the mixdown messages before play.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>

#include <QTest>

#include <filesystem>

#include "app/playback.h"
#include "render/frames_ahead.h"
#include "render/picture_ahead.h"
#include "render/picture_cache.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "support/viewer_fixtures.h"

using namespace kr;
using namespace kr::test;

namespace {

// A window whose playback clock stands still until the test moves it on.
struct PlaybackWindow : ViewerWindow {
  // In seconds. The starting value does not matter, as the tests look only at how far the clock
  // has moved.
  double now = 1000.0;
  PlaybackWindow() : ViewerWindow(160, 90) {
    // The clock reads this object through `this`, so a PlaybackWindow must stay where it was made.
    gui->playback.clock = [this] { return now; };
  }
  // Moves the clock on, then runs the pending tick as its timer would; false when no
  // tick was pending.
  bool tick_after(double seconds) {
    // The clock moves even when no tick is pending and the call returns false.
    now += seconds;
    QTimer* timer = gui->playback.update_id;
    if (!timer || !timer->isActive()) return false;
    // Stopped first so the real timer cannot deliver the same tick again; periodic_update then
    // starts the timer for the next one while playback goes on.
    timer->stop();
    periodic_update(*gui);
    return true;
  }
};

}  // namespace

TEST(Playback, PlayAtTheProjectEndPausesAtOnce) {
  ViewerWindow w(160, 90);
  w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 4.0}});
  w.gui->playback.current_playback_time = 4.0;
  w.gui->toggle_playback();
  EXPECT_FALSE(w.gui->playback.is_playing);
  // Play at the end does not rewind to the start.
  EXPECT_EQ(w.gui->playback.current_playback_time, 4.0);
  EXPECT_EQ(w.gui->playback.btn_play->text(), "▶");
  EXPECT_EQ(w.gui->playback.time_var.get(), "00:04.0");
  EXPECT_FALSE(w.gui->playback.update_id && w.gui->playback.update_id->isActive());
}

TEST(Playback, PlayheadFollowsTheClockAndStopsAtTheEnd) {
  PlaybackWindow w;
  w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 0.3}});
  w.gui->toggle_playback();
  EXPECT_TRUE(w.gui->playback.is_playing);
  EXPECT_EQ(w.gui->playback.btn_play->text(), "⏸");
  ASSERT_TRUE(w.gui->playback.update_id && w.gui->playback.update_id->isActive());  // exactly one pending tick
  ASSERT_TRUE(w.tick_after(0.12));
  EXPECT_NEAR(w.gui->playback.current_playback_time, 0.12, 1e-9);
  EXPECT_EQ(w.gui->playback.time_label->text(), "00:00.1");
  // The clock is now at 0.52, past the project's end at 0.3. The playhead is set to exactly 0.3
  // and playback stops.
  ASSERT_TRUE(w.tick_after(0.4));
  EXPECT_FALSE(w.gui->playback.is_playing);
  EXPECT_EQ(w.gui->playback.current_playback_time, 0.3);
  EXPECT_EQ(w.gui->playback.time_label->text(), "00:00.3");
}

TEST(Playback, PicturesOfTheNextSecondsAreDecodedAhead) {
  TempDir dir;
  PlaybackWindow w;
  // Emptied so that a picture found later was decoded because of this test.
  w.gui->picture_cache().clear();
  for (int i = 0; i < 3; ++i) {
    const std::string path = dir.file("page" + std::to_string(i) + ".png");
    cv::imwrite(path, cv::Mat(40, 30, CV_8UC3, cv::Scalar(10 * i, 20, 30)));
    kr::test::set_up_document(*w.gui, [&](kr::Document& d) { d.settings.media_paths.push_back(path); });
  }
  w.add("Video 1", {{"type", "video"}, {"image_index", 0}, {"start_time", 0.0}, {"end_time", 2.0}});
  w.add("Video 1", {{"type", "video"}, {"image_index", 1}, {"start_time", 2.0}, {"end_time", 4.0}});
  w.add("Video 1", {{"type", "video"}, {"image_index", 2}, {"start_time", 5.0}, {"end_time", 8.0}});
  // Asks only for what the cache already holds, so the check does not itself bring a picture in.
  auto decoded = [&](int i) { return w.gui->picture_cache().peek(w.gui->document.settings().media_paths[i]) != nullptr; };

  w.gui->toggle_playback();
  ASSERT_TRUE(w.gui->playback.decode_ahead);
  // Decoding runs in the background; without the wait the checks would race with it, above all the
  // one that expects nothing.
  w.gui->playback.decode_ahead->wait_idle();
  EXPECT_TRUE(decoded(1)) << "starts within the next seconds, not shown yet";
  EXPECT_FALSE(decoded(2)) << "too far ahead";
  // From 0.0 the third clip was 5.0 s away and was left alone. At 2.5 it is 2.5 s away and within
  // reach.
  ASSERT_TRUE(w.tick_after(2.5));
  w.gui->playback.decode_ahead->wait_idle();
  EXPECT_TRUE(decoded(2));
  w.gui->toggle_playback();
  w.gui->picture_cache().clear();
}

TEST(Playback, PauseKeepsThePlayhead) {
  PlaybackWindow w;
  w.gui->playback.current_playback_time = 2.0;
  w.gui->toggle_playback();  // empty timeline: runs on until paused
  ASSERT_TRUE(w.tick_after(0.08));
  w.gui->toggle_playback();
  EXPECT_FALSE(w.gui->playback.is_playing);
  EXPECT_FALSE(w.gui->playback.update_id->isActive());
  const double at_pause = w.gui->playback.current_playback_time;
  EXPECT_NEAR(at_pause, 2.08, 1e-9);
  // The clock still goes on by 0.06, so the unchanged playhead below shows that it no longer
  // follows the clock.
  EXPECT_FALSE(w.tick_after(0.06));  // no tick is pending once paused
  QCoreApplication::processEvents();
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
  // Some rows are clamped: 0.02 minus a frame of 1/30 would be about -0.013 and becomes 0.0; 9.99
  // plus 1/30 would be about 10.023 and becomes 10.0.
  const Case cases[] = {
      {10.0, 0.02, -1, 30, 0.0},             // never negative
      {10.0, 1.0, +1, 30, 1.0 + 1.0 / 30},   // one frame
      {10.0, 1.0, -1, 24, 1.0 - 1.0 / 24},
      {10.0, 9.99, +1, 30, 10.0},            // not past the end
      {0.0, 100.0, +1, 30, 100.0 + 1.0 / 30},  // empty timeline: no limit
  };
  for (const auto& c : cases) {
    ViewerWindow w(160, 90);
    // An end of 0 adds no clip, which leaves the timeline empty and the step without an upper
    // limit.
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
  // Set again because this window runs on the real clock, and starting playback may already have
  // moved the playhead. One frame on from here is exactly 65.3, shown as 01:05.3.
  w.gui->playback.current_playback_time = 65.3 - 1.0 / 30;
  w.gui->step_time(+1);
  EXPECT_FALSE(w.gui->playback.is_playing);
  EXPECT_EQ(w.gui->playback.time_label->text(), "01:05.3");
  for (auto* item : items_with_tag(w.timeline_scene(), "playhead"))
    EXPECT_NEAR(item->x(), 65.3 * w.gui->timeline.pixels_per_second, 1e-6);
}

// Playback reads its time from the clock and does not add up ticks. A drag therefore only holds
// the playhead back, and it catches up once the drag ends.
TEST(Playback, DragFreezesThePlayheadButNotTheClock) {
  PlaybackWindow w;
  w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 100.0}});
  // One round with a timeline drag and one with a preview drag: either alone must freeze the
  // playhead.
  for (int which = 0; which < 2; ++which) {
    w.gui->playback.current_playback_time = 0.0;
    w.gui->toggle_playback();
    ASSERT_TRUE(w.tick_after(0.04));
    if (which == 0)
      w.gui->timeline.drag_info = kr::TimelineDrag{"move"};
    else
      w.gui->preview.preview_drag_data = PreviewDrag{};
    const double frozen = w.gui->playback.current_playback_time;
    ASSERT_TRUE(w.tick_after(0.15));
    EXPECT_EQ(w.gui->playback.current_playback_time, frozen);
    EXPECT_TRUE(w.gui->playback.is_playing);
    EXPECT_TRUE(w.gui->playback.update_id->isActive());  // the tick keeps coming
    w.gui->timeline.drag_info.reset();
    w.gui->preview.preview_drag_data.reset();
    // 0.04 before the drag, 0.15 during it and 0.05 after it make the 0.24 expected below.
    ASSERT_TRUE(w.tick_after(0.05));
    // Jumps to where the clock has gone meanwhile, the drag's 0.15 s included.
    EXPECT_NEAR(w.gui->playback.current_playback_time, 0.24, 1e-9);
    w.gui->toggle_playback();
  }
}

TEST(Playback, SoundIsMixedForTheStretchPlayedWithoutKeepingTheWindowWaiting) {
  TempDir dir;
  const std::string tone = make_tone(dir.file("tone.wav"), 3.0, 0.25);
  ViewerWindow w(160, 90);
  std::vector<std::string> messages;
  // Collects every status text in order, since later messages replace earlier ones on the line.
  w.gui->shell.status_var.trace([&] { messages.push_back(w.gui->shell.status_var.get()); });
  // Far out, but within a day: playback mixes half a minute from the playhead.
  w.add("Audio 1", {{"type", "audio"}, {"file_path", tone}, {"start_time", 79950.0}, {"end_time", 80000.0}});
  w.gui->playback.audio_needs_update = true;
  // Ten seconds into the clip, so the stretch has to start at the playhead and not at the clip or
  // at zero.
  w.gui->playback.current_playback_time = 79960.0;
  w.gui->toggle_playback();
  EXPECT_TRUE(w.gui->playback.is_playing) << "plays at once; the sound follows";
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "音声ミックスを準備中...");
  ASSERT_TRUE(w.gui->playback.mixing);
  // Waits up to 10 s (400 times 25 ms). qWait keeps the event loop running, which lets the
  // finished mix reach the window.
  for (int i = 0; i < 400 && !w.gui->playback.sound; ++i) {
    QTest::qWait(25);
  }
  ASSERT_TRUE(w.gui->playback.sound);
  EXPECT_EQ(messages.back(), "準備完了");
  // A copy, because the path is needed further down, after the player has thrown this stretch
  // away.
  const WindowMix mix = *w.gui->playback.sound;
  EXPECT_EQ(mix.window.from, 79960.0);
  EXPECT_EQ(mix.window.to, 79960.0 + PLAYBACK_FIRST_MIX_SECONDS);
  // The file is bounded by the length of the stretch and not by the project's 80000 s.
  EXPECT_LE(std::filesystem::file_size(mix.path), mix_file_bytes(PLAYBACK_FIRST_MIX_SECONDS));
  EXPECT_EQ(w.gui->playback.music.loaded_path(), mix.path);

  // Paused and played again within the stretch: nothing is mixed anew.
  w.gui->toggle_playback();
  // Cleared after the pause, so only messages from the second start are counted.
  messages.clear();
  w.gui->toggle_playback();
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(w.gui->playback.mixing);
  w.gui->toggle_playback();

  // An edited sound throws the stretch away.
  w.gui->playback.audio_needs_update = true;
  // The old file goes as soon as play starts again, not when the new mix is ready.
  w.gui->toggle_playback();
  EXPECT_FALSE(std::filesystem::exists(mix.path));
  w.gui->toggle_playback();
  w.gui->remove_playback_mix();
}

// A day has 86400 s and the clip ends at 100000. The refusal comes before playback or mixing
// starts.
TEST(Playback, AProjectLongerThanADayIsRefused) {
  ViewerWindow w(160, 90);
  std::vector<std::string> messages;
  w.gui->shell.status_var.trace([&] { messages.push_back(w.gui->shell.status_var.get()); });
  w.add("Audio 1", {{"type", "audio"}, {"file_path", "/music/long.mp3"}, {"start_time", 0.0}, {"end_time", 100000.0}});
  w.gui->toggle_playback();
  EXPECT_FALSE(w.gui->playback.is_playing);
  EXPECT_FALSE(w.gui->playback.mixing);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("長すぎて再生できません"), std::string::npos) << messages.back();
}

TEST(Playback, FramesAreRenderedAheadAndCounted) {
  PlaybackWindow w;
  w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 100.0}});
  w.gui->panel.fps_var.set(30);
  w.gui->toggle_playback();
  ASSERT_TRUE(w.gui->playback.frames);
  ASSERT_TRUE(w.gui->playback.frames->wait_ready(5.0));
  // Each tick shows the frame due; frames not ready in time are skipped, not waited for.
  for (int i = 0; i < 10; ++i) {
    // Gives the renderer time to get ahead, so that slow rendering is not counted as skipped
    // frames.
    w.gui->playback.frames->wait_ready(5.0);
    ASSERT_TRUE(w.tick_after(1.0 / 30));
  }
  ASSERT_TRUE(w.tick_after(0.5));  // far ahead of what was rendered
  // Stopping is what stores the counts and releases the renderer, so both are checked only after
  // this.
  w.gui->toggle_playback();
  ASSERT_TRUE(w.gui->playback.last_counts);
  const PlaybackCounts c = *w.gui->playback.last_counts;
  // Ten ticks of 1/30 s and one of 0.5 s come to 0.8333 s, which at 30 frames a second is frame
  // 25.
  EXPECT_EQ(c.due, 25);  // 0 to 24; frame 25 is due just as it stops (0.8333 s)
  EXPECT_EQ(c.shown + c.skipped, c.due);
  // Frame 0 and one for each of the ten short ticks. The jump then goes from frame 10 to 25 and
  // passes over 11 to 24, fourteen frames, and 11 + 14 = 25.
  EXPECT_GE(c.shown, 11);
  EXPECT_GE(c.skipped, 10) << "the half second jumped over";
  EXPECT_FALSE(w.gui->playback.frames);
}

TEST(Playback, AnEditWhilePlayingIsShownAtTheNextTick) {
  PlaybackWindow w;
  auto clip = w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 100.0}});
  w.gui->toggle_playback();
  ASSERT_TRUE(w.tick_after(1.0 / 30));
  // Holding the old renderer keeps it alive, so a new one cannot get the same address and the
  // comparison below stays meaningful.
  const std::shared_ptr<FramesAhead> before = w.gui->playback.frames;
  // The edit only marks the rendered frames as stale. The next tick replaces the renderer, and
  // playback runs on without a pause.
  w.add("Text 1", {{"type", "text"}, {"text", "new"}, {"start_time", 0.0}, {"end_time", 100.0}});
  EXPECT_TRUE(w.gui->playback.frames_stale);
  ASSERT_TRUE(w.tick_after(1.0 / 30));
  EXPECT_FALSE(w.gui->playback.frames_stale);
  EXPECT_NE(w.gui->playback.frames, before) << "started again from the edited document";
  EXPECT_TRUE(w.gui->playback.is_playing);
  w.gui->toggle_playback();
}
