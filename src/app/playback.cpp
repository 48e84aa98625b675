// Playback transport: play/pause with the mixdown as sound, the playhead tick that shows
// the frames rendered ahead, and frame steps.
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <thread>
#include <iostream>
#include <limits>

#include "app/kinoroll_gui.h"
#include "app/playback.h"
#include "audio/mixdown.h"
#include "audio/music_stream.h"
#include "export/export_job.h"
#include "model/vocabulary.h"
#include "preview/preview_geometry.h"
#include "render/engine_context.h"
#include "render/frame_pipeline.h"
#include "render/frames_ahead.h"
#include "render/picture_ahead.h"
#include "render/picture_cache.h"
#include "render/pipeline_producer.h"
#include "util/time_format.h"

namespace {

constexpr int TICK_MS = 30;  // while a drag holds the playhead
// Frames held ready: enough to ride out a slow frame (a new page, a movie seek) without
// taking memory from the picture cache.
constexpr int FRAMES_AHEAD = 6;
// Play waits this long at most for the first frame, so it does not start with a skip.
constexpr double FIRST_FRAME_WAIT_SEC = 0.5;
// While the frame due is not ready yet, the tick looks again this soon.
constexpr int RETRY_MS = 3;

int playback_fps(const KinorollGUI& gui) { return gui.panel.fps_var.get() > 0 ? gui.panel.fps_var.get() : 30; }

double playhead_now(const KinorollGUI& gui) {
  return gui.playback.play_start_timeline + (gui.playback.clock() - gui.playback.play_start_realtime);
}

// What the frames ahead are made for; when it changes they are made anew.
std::string frames_key(KinorollGUI& gui, const kr::PreviewGeometry& g) {
  const kr::RenderOptions& o = gui.preview_renderer().options;
  return std::to_string(g.scale) + "|" + std::to_string(g.out_w) + "x" + std::to_string(g.out_h) + "|" +
         std::to_string(gui.preview.preview_canvas->canvas_width()) + "x" +
         std::to_string(gui.preview.preview_canvas->canvas_height()) + "|" + std::to_string(o.show_waveform) +
         o.waveform_color_hex + "|" + std::to_string(o.keying_suspended) + o.unkeyed_clip_id + "|" +
         std::to_string(playback_fps(gui));
}

// Starts rendering from frame `first` on, from the document as it is now.
void start_frames_ahead(KinorollGUI& gui, long long first) {
  kr::PlaybackRoom& pb = gui.playback;
  pb.frames.reset();  // joins the old renderer
  pb.frames_stale = false;
  const auto g = gui.preview_geometry();
  if (!g || pb.frames_failed) return;
  const int fps = playback_fps(gui);
  kr::FramesAhead::Plan plan;
  plan.first = first;
  const double end = gui.document.tracks().project_end();
  plan.end = end > 0 ? static_cast<long long>(std::ceil(end * fps)) + 1 : std::numeric_limits<long long>::max();
  plan.fps = fps;
  plan.depth = FRAMES_AHEAD;
  plan.size = kr::frame_size_at(g->out_w, g->out_h, g->scale);
  plan.type = CV_8UC4;
  auto snapshot = std::make_shared<const kr::Document>(gui.document.snapshot());
  const kr::RenderOptions options = gui.preview_renderer().options;
  kr::EngineContext* engine = &gui.engine();
  const double scale = g->scale;
  const int cw = gui.preview.preview_canvas->canvas_width(), ch = gui.preview.preview_canvas->canvas_height();
  pb.frames = std::make_shared<kr::FramesAhead>(plan, [snapshot, options, engine, scale, cw, ch] {
    return kr::make_preview_producer(*snapshot, options, *engine, scale, cw, ch);
  });
  pb.frames_key = frames_key(gui, *g);
}

// Renders the frame due at once, on this thread, and starts the frames after it.
void render_due_frame_here(KinorollGUI& gui, long long due) {
  if (!gui.playback.frames_failed) start_frames_ahead(gui, due + 1);
  gui.update_preview();
  if (gui.playback.tally) gui.playback.tally->shown(due, playhead_now(gui));
}

// Shows the newest frame ready up to the one due at t; true when one went on screen.
bool show_frame_due(KinorollGUI& gui, double t) {
  kr::PlaybackRoom& pb = gui.playback;
  const long long due = kr::frame_due_at(t, playback_fps(gui));
  const auto g = gui.preview_geometry();
  if (!g) return false;
  if (pb.frames_failed || pb.frames_stale || !pb.frames || pb.frames_key != frames_key(gui, *g)) {
    render_due_frame_here(gui, due);
    return true;
  }
  std::optional<kr::FramesAhead::Item> item = pb.frames->pop_up_to(due);
  if (!item) return false;  // not ready: the picture on screen stays a little longer
  if (!item->error.empty()) {
    gui.report_diagnostic(kr::Level::Warning, "Preview Error: " + item->error);
    pb.frames_failed = true;
    pb.frames.reset();
    render_due_frame_here(gui, due);
    return true;
  }
  pb.ready_picture = std::move(item->frame);
  gui.update_preview();
  pb.ready_picture.release();
  if (pb.tally) pb.tally->shown(item->index, playhead_now(gui));
  return true;
}

// Milliseconds until the frame after the one due at t.
int ms_until_next_frame(double t, int fps) {
  const double next = static_cast<double>(kr::frame_due_at(t, fps) + 1) / fps;
  return std::max(1, static_cast<int>(std::ceil((next - t) * 1000.0)));
}

// Next stretch of sound is mixed this long before the one playing runs out.
constexpr double NEXT_MIX_LEAD_SEC = 20.0;

void remove_mix_file(const std::optional<std::string>& path) {
  std::error_code ec;
  if (path) std::filesystem::remove(*path, ec);  // a file already gone is fine
}

void delete_mix_file(std::optional<kr::WindowMix>& mix) {
  if (mix) remove_mix_file(mix->path);
  mix.reset();
}

double free_temp_bytes() {
  std::error_code ec;
  const auto space = std::filesystem::space(std::filesystem::temp_directory_path(ec), ec);
  return ec ? 0.0 : static_cast<double>(space.available);
}

}  // namespace

namespace kr {

// One stretch mixed from a snapshot of the audio tracks on a thread of its own; the
// result is handed to the window's thread. Going away cancels and joins it.
struct PlaybackMixJob {
  MixWindow window;
  std::atomic<bool> cancel{false};
  std::thread thread;
  ~PlaybackMixJob() {
    cancel = true;
    if (thread.joinable()) thread.join();
  }
};

void forget_playback_sound(PlaybackRoom& playback) {
  playback.music.stop();
  playback.music.unload();
  playback.mixing.reset();
  delete_mix_file(playback.sound);
  delete_mix_file(playback.next_sound);
  playback.sound_started = false;
}

}  // namespace kr

namespace {

void keep_sound_going(KinorollGUI& gui, double t);

// Takes over a finished stretch on the window's thread.
void take_mixed_sound(KinorollGUI& gui, const kr::PlaybackMixJob* job, kr::MixResult result) {
  kr::PlaybackRoom& pb = gui.playback;
  if (pb.mixing.get() != job) {  // forgotten meanwhile
    remove_mix_file(result.path);
    return;
  }
  const kr::MixWindow window = job->window;
  pb.mixing.reset();
  if (!result.path) return;  // nothing audible there, or ffmpeg failed (already reported)
  if (!pb.sound_started) gui.post_status("準備完了", "success");
  delete_mix_file(pb.next_sound);
  pb.next_sound = kr::WindowMix{*result.path, window};
  if (pb.is_playing) keep_sound_going(gui, playhead_now(gui));
}

void start_mixing(KinorollGUI& gui, kr::MixWindow window) {
  kr::PlaybackRoom& pb = gui.playback;
  if (auto refusal = kr::playback_mix_refusal(gui.document.tracks().project_end(), kr::MAX_EXPORT_SECONDS, window,
                                              free_temp_bytes())) {
    gui.post_status(*refusal, "warning");
    pb.sound_refused = true;
    return;
  }
  auto job = std::make_shared<kr::PlaybackMixJob>();
  job->window = window;
  job->thread = std::thread([&gui, job_ptr = job.get(), tracks = gui.document.tracks().deep_copy(),
                             relocation = gui.relocation_context()] {
    kr::MixResult result;
    try {
      result = kr::make_window_mix(tracks, relocation, job_ptr->window, &job_ptr->cancel);
    } catch (const std::exception& e) {
      // ffmpeg could not be started at all: playback goes on silent.
      result = {};
      result.ok = false;
      kr::report(relocation.diagnostics, kr::Level::Info, std::string("Audio Mix Error: ") + e.what());
    }
    if (job_ptr->cancel) {
      remove_mix_file(result.path);
      return;
    }
    QMetaObject::invokeMethod(
        &gui, [&gui, job_ptr, result = std::move(result)]() mutable { take_mixed_sound(gui, job_ptr, std::move(result)); },
        Qt::QueuedConnection);
  });
  pb.mixing = std::move(job);
}

// The sound for playhead t: plays the stretch that holds it, has the next one mixed in
// good time, and mixes one from t when none holds it.
void keep_sound_going(KinorollGUI& gui, double t) {
  kr::PlaybackRoom& pb = gui.playback;
  if (pb.sound_refused || !gui.document.tracks().any_clips_on(kr::vocab::AUDIO_TRACKS)) return;
  const double end = gui.document.tracks().project_end();
  auto holds = [t](const std::optional<kr::WindowMix>& m) { return m && m->window.from <= t && t < m->window.to; };
  if (!holds(pb.sound) && holds(pb.next_sound)) {
    delete_mix_file(pb.sound);
    pb.sound = std::move(pb.next_sound);
    pb.next_sound.reset();
    pb.sound_started = false;
    pb.music.load(pb.sound->path, gui.diagnostics_sink());
  }
  if (holds(pb.sound)) {
    if (!pb.sound_started) pb.music.play_from(t - pb.sound->window.from);
    pb.sound_started = true;
    const double to = pb.sound->window.to;
    const bool next_ready = pb.next_sound && pb.next_sound->window.from == to;
    if (to < end && t > to - NEXT_MIX_LEAD_SEC && !next_ready && !pb.mixing)
      start_mixing(gui, kr::playback_mix_window(to, end, kr::PLAYBACK_MIX_SECONDS));
    return;
  }
  const bool mixing_here = pb.mixing && pb.mixing->window.from <= t && t < pb.mixing->window.to;
  if (mixing_here || !(t < end)) return;
  if (pb.mixing) pb.mixing.reset();  // a stretch the playhead has left behind
  gui.post_status("音声ミックスを準備中...", "info");
  start_mixing(gui, kr::playback_mix_window(t, end, kr::PLAYBACK_FIRST_MIX_SECONDS));
}

// Edited sound makes the stretches mixed before useless: they are dropped before play.
void prepare_audio_mix(KinorollGUI& gui) {
  // Edited sound: the stretches mixed before are of no use any more.
  if (!gui.playback.audio_needs_update) return;
  kr::forget_playback_sound(gui.playback);
  gui.playback.audio_needs_update = false;
}
// The pictures of the next seconds decode on a background thread.
void decode_pictures_ahead(KinorollGUI& gui, double t) {
  if (!gui.playback.decode_ahead)
    gui.playback.decode_ahead = std::make_shared<kr::PictureAhead>(gui.picture_cache(), gui.picture_cache().budget() / 2);
  gui.playback.decode_ahead->want(
      kr::pictures_ahead(gui.document.tracks(), gui.document.settings().media_paths, t, kr::PictureAhead::DEFAULT_AHEAD_SEC, gui.CROSSFADE_SEC));
}
// The next tick, made once and restarted (single shot).
void schedule_playback_tick(KinorollGUI& gui) {
  if (!gui.playback.update_id) {
    gui.playback.update_id = new QTimer(&gui);
    gui.playback.update_id->setSingleShot(true);
    // Frames are due every 33 ms; a coarse timer would show them up to 5 % of that late.
    gui.playback.update_id->setTimerType(Qt::PreciseTimer);
    QObject::connect(gui.playback.update_id, &QTimer::timeout, &gui, [g = &gui] { periodic_update(*g); });
  }
  gui.playback.update_id->start(TICK_MS);
}

}  // namespace

void KinorollGUI::toggle_playback() {
  if (playback.is_playing) {
    pause_playback();
    return;
  }
  if (!playback.watching_edits) {
    // An edit while playing is rendered from the edited document at the next tick.
    document.subscribe([this](const kr::DocumentChange&) { playback.frames_stale = true; });
    playback.watching_edits = true;
  }
  const double end = document.tracks().project_end();
  if (end > kr::MAX_EXPORT_SECONDS) {
    post_status(*kr::playback_mix_refusal(end, kr::MAX_EXPORT_SECONDS, {}, 0), "error");
    return;
  }
  prepare_audio_mix(*this);
  decode_pictures_ahead(*this, playback.current_playback_time);
  const int fps = playback_fps(*this);
  const double t0 = playback.current_playback_time;
  const long long first = kr::frame_due_at(t0, fps);
  playback.frames_failed = false;
  start_frames_ahead(*this, first + 1);
  update_preview();
  playback.tally.emplace(fps, t0);
  playback.tally->shown(first, t0);  // the picture just drawn
  // The clock starts once the next frame is ready, so playback does not open with a skip.
  if (playback.frames && !(end > 0 && t0 >= end)) playback.frames->wait_ready(FIRST_FRAME_WAIT_SEC);
  playback.is_playing = true;
  if (playback.btn_play) playback.btn_play->setText(QStringLiteral("⏸"));
  playback.play_start_realtime = playback.clock();
  playback.play_start_timeline = t0;
  playback.sound_refused = false;
  playback.sound_started = false;
  keep_sound_going(*this, t0);
  periodic_update(*this);
}

void KinorollGUI::remove_playback_mix() { kr::forget_playback_sound(playback); }


void KinorollGUI::pause_playback() {
  playback.is_playing = false;
  if (playback.btn_play) playback.btn_play->setText(QStringLiteral("▶"));
  playback.music.stop();
  playback.sound_started = false;
  if (playback.update_id) playback.update_id->stop();
  if (playback.decode_ahead) playback.decode_ahead->forget();
  playback.frames.reset();
  if (playback.tally) {
    playback.last_counts = playback.tally->finish(playback.current_playback_time);
    std::cerr << kr::playback_counts_line(*playback.last_counts) << std::endl;
    playback.tally.reset();
  }
}



void periodic_update(KinorollGUI& gui) {
  if (!gui.playback.is_playing) return;
  if (gui.timeline.drag_info || gui.preview.preview_drag_data) {
    // The playhead waits while a clip is dragged; clock and music run on.
    schedule_playback_tick(gui);
    return;
  }
  double t = playhead_now(gui);
  const double end = gui.document.tracks().project_end();
  const bool at_end = end > 0 && t >= end;
  if (at_end) t = end;
  gui.set_playhead(t);
  if (at_end) {
    gui.pause_playback();
    gui.draw_timeline();
    gui.update_preview();
    return;
  }
  decode_pictures_ahead(gui, t);
  keep_sound_going(gui, t);
  const bool shown = show_frame_due(gui, t);
  gui.draw_timeline();
  // The next tick comes when the next frame is due, or soon when this one is still
  // being made; either way after this tick's work, so ticks never pile up.
  schedule_playback_tick(gui);
  const int next = ms_until_next_frame(playhead_now(gui), playback_fps(gui));
  gui.playback.update_id->start(shown ? next : std::min(next, RETRY_MS));
}

void KinorollGUI::set_playhead(double t) {
  playback.current_playback_time = t;
  playback.time_var.set(kr::format_time_label(t));
}

void KinorollGUI::step_time(int seconds_sign) {
  if (playback.is_playing) pause_playback();
  const int fps = playback_fps(*this);
  double t = playback.current_playback_time + (1.0 / fps) * seconds_sign;
  t = std::max(0.0, t);
  const double end = document.tracks().project_end();
  if (end > 0) t = std::min(t, end);
  set_playhead(t);
  draw_timeline();
  update_preview();
}
