// Playback transport: play/pause with the mixdown as sound, the wall-clock playhead
// tick, and frame steps.
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "app/kinoroll_gui.h"
#include "audio/music_stream.h"
#include "util/time_format.h"

namespace {

// Seconds on a clock that never jumps (a changed system clock must not move the
// playhead).
double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

constexpr int TICK_MS = 30;

}  // namespace

void KinorollGUI::toggle_playback() {
  if (is_playing) {
    pause_playback();
    return;
  }
  if (audio_needs_update) {
    post_status("音声ミックスを準備中...", "info");
    // Show the message before the mixdown blocks; user input waits, so no second
    // click can re-enter here meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    kr::MusicStream::shared().stop();
    kr::MusicStream::shared().unload();
    try {
      _build_audio_mix();
    } catch (const std::exception& e) {
      // ffmpeg could not be started at all: play silent and say why.
      std::printf("Audio Mix Error: %s\n", e.what());
      std::fflush(stdout);
      temp_playback_file.reset();
    }
    audio_needs_update = false;
    post_status("準備完了", "success");
  }
  update_preview();
  is_playing = true;
  if (btn_play) btn_play->setText(QStringLiteral("⏸"));
  play_start_realtime = now_seconds();
  play_start_timeline = current_playback_time;
  if (temp_playback_file) kr::MusicStream::shared().play_from(current_playback_time);
  periodic_update();
}

void KinorollGUI::pause_playback() {
  is_playing = false;
  if (btn_play) btn_play->setText(QStringLiteral("▶"));
  kr::MusicStream::shared().stop();
  if (update_id) update_id->stop();
}

void KinorollGUI::schedule_playback_tick() {
  if (!update_id) {
    update_id = new QTimer(this);
    update_id->setSingleShot(true);
    connect(update_id, &QTimer::timeout, this, [this] { periodic_update(); });
  }
  update_id->start(TICK_MS);
}

void KinorollGUI::periodic_update() {
  if (!is_playing) return;
  if (drag_info || preview_drag_data) {
    // The playhead waits while a clip is dragged; clock and music run on.
    schedule_playback_tick();
    return;
  }
  current_playback_time = play_start_timeline + (now_seconds() - play_start_realtime);
  const double end = tracks.project_end();
  if (end > 0 && current_playback_time >= end) {
    current_playback_time = end;
    pause_playback();
  }
  time_var.set(kr::format_time_label(current_playback_time));
  draw_timeline();
  update_preview();
  // Scheduled after the work, so a slow frame stretches the period instead of piling up.
  if (is_playing) schedule_playback_tick();
}

void KinorollGUI::step_time(int seconds_sign) {
  if (is_playing) pause_playback();
  const int fps = fps_var.get() > 0 ? fps_var.get() : 30;
  double t = current_playback_time + (1.0 / fps) * seconds_sign;
  t = std::max(0.0, t);
  const double end = tracks.project_end();
  if (end > 0) t = std::min(t, end);
  current_playback_time = t;
  time_var.set(kr::format_time_label(current_playback_time));
  draw_timeline();
  update_preview();
}
