// Playback transport: play/pause with the mixdown as sound, the wall-clock playhead
// tick, and frame steps.
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "app/kinoroll_gui.h"
#include "audio/music_stream.h"
#include "render/picture_ahead.h"
#include "render/picture_cache.h"
#include "util/time_format.h"

namespace {

constexpr int TICK_MS = 30;

}  // namespace

void KinorollGUI::toggle_playback() {
  if (playback.is_playing) {
    pause_playback();
    return;
  }
  _prepare_audio_mix();
  _decode_pictures_ahead(playback.current_playback_time);
  update_preview();
  playback.is_playing = true;
  if (playback.btn_play) playback.btn_play->setText(QStringLiteral("⏸"));
  playback.play_start_realtime = playback.clock();
  playback.play_start_timeline = playback.current_playback_time;
  if (playback.temp_playback_file) playback.music.play_from(playback.current_playback_time);
  periodic_update();
}

void KinorollGUI::_prepare_audio_mix() {
  if (!playback.audio_needs_update) return;
  post_status("音声ミックスを準備中...", "info");
  // Show the message before the mixdown blocks; user input waits, so no second
  // click can re-enter here meanwhile.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  playback.music.stop();
  playback.music.unload();
  try {
    _build_audio_mix();
  } catch (const std::exception& e) {
    // ffmpeg could not be started at all: play silent and say why.
    report_diagnostic(kr::Level::Info, std::string("Audio Mix Error: ") + e.what());
    playback.temp_playback_file.reset();
  }
  playback.audio_needs_update = false;
  post_status("準備完了", "success");
}

void KinorollGUI::pause_playback() {
  playback.is_playing = false;
  if (playback.btn_play) playback.btn_play->setText(QStringLiteral("▶"));
  playback.music.stop();
  if (playback.update_id) playback.update_id->stop();
  if (playback.decode_ahead) playback.decode_ahead->forget();
}

void KinorollGUI::_decode_pictures_ahead(double t) {
  if (!playback.decode_ahead)
    playback.decode_ahead = std::make_shared<kr::PictureAhead>(picture_cache(), picture_cache().budget() / 2);
  playback.decode_ahead->want(
      kr::pictures_ahead(document.tracks(), document.settings().media_paths, t, kr::PictureAhead::DEFAULT_AHEAD_SEC, CROSSFADE_SEC));
}

void KinorollGUI::schedule_playback_tick() {
  if (!playback.update_id) {
    playback.update_id = new QTimer(this);
    playback.update_id->setSingleShot(true);
    connect(playback.update_id, &QTimer::timeout, this, [this] { periodic_update(); });
  }
  playback.update_id->start(TICK_MS);
}

void KinorollGUI::periodic_update() {
  if (!playback.is_playing) return;
  if (timeline.drag_info || preview.preview_drag_data) {
    // The playhead waits while a clip is dragged; clock and music run on.
    schedule_playback_tick();
    return;
  }
  double t = playback.play_start_timeline + (playback.clock() - playback.play_start_realtime);
  const double end = document.tracks().project_end();
  const bool at_end = end > 0 && t >= end;
  if (at_end) t = end;
  set_playhead(t);
  if (at_end) pause_playback();
  else _decode_pictures_ahead(t);
  draw_timeline();
  update_preview();
  // Scheduled after the work, so a slow frame stretches the period instead of piling up.
  if (playback.is_playing) schedule_playback_tick();
}

void KinorollGUI::set_playhead(double t) {
  playback.current_playback_time = t;
  playback.time_var.set(kr::format_time_label(t));
}

void KinorollGUI::step_time(int seconds_sign) {
  if (playback.is_playing) pause_playback();
  const int fps = panel.fps_var.get() > 0 ? panel.fps_var.get() : 30;
  double t = playback.current_playback_time + (1.0 / fps) * seconds_sign;
  t = std::max(0.0, t);
  const double end = document.tracks().project_end();
  if (end > 0) t = std::min(t, end);
  set_playhead(t);
  draw_timeline();
  update_preview();
}
