// Cost of redrawing the timeline on a playback tick for a project of 200 clips with
// 10 minutes of audio envelopes: a full rebuild against the tick path that only moves
// the playhead, and the repaint of the visible canvas after each. Then a drag: 20
// selected clips of a 500-clip project moved one motion event after another, against
// the 16.7 ms a 60 Hz display gives each event.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "app/kinoroll_gui.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_state.h"
#include "bench_clock.h"
#include "timeline/timeline_view.h"

using namespace kr;

namespace {

// Processor time of the whole process in ms.
double cpu_ms() { return 1e3 * kr::bench::process_cpu_seconds(); }

// One value per hundredth of a second, so 505 s gives 50500 values. The generator is passed by
// reference, so successive envelopes continue one sequence instead of repeating it.
Json envelope(double seconds, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Json v = Json::array();
  for (int i = 0; i < static_cast<int>(seconds * 100); ++i) v.push_back(u(rng));
  return v;
}

// The groups add up to 120 + 40 + 20 + 1 + 19 = 200 clips, and the fixed seed gives the same
// envelopes on every run.
void build_project(KinorollGUI& gui) {
  std::mt19937 rng(7);
  Document doc;
  auto add = [&](const char* track, Json c) {
    c["id"] = new_uuid4();
    doc.tracks[track].push_back(make_clip(std::move(c)));
  };
  const char* video[] = {"Video 1", "Video 2", "Video 3"};
  // i % 3 picks the track and i / 3 the slot, so three clips share each start. A slot lasts 15 s
  // and a clip 14 s, which leaves a 1 s gap; the last clips end at 39 * 15 + 14 = 599 s.
  for (int i = 0; i < 120; ++i)
    add(video[i % 3], {{"type", i % 7 == 0 ? "movie" : "video"}, {"image_index", i % 12},
                       {"file_path", "/media/clip.mp4"}, {"start_time", (i / 3) * 15.0},
                       {"end_time", (i / 3) * 15.0 + 14.0}});
  for (int i = 0; i < 40; ++i)
    add(i % 2 ? "Text 1" : "Text 2", {{"type", "text"}, {"text", "セリフ\n" + std::to_string(i)},
                                      {"start_time", i * 15.0}, {"end_time", i * 15.0 + 6.0}});
  for (int i = 0; i < 20; ++i)
    add("Shape 1", {{"type", "shape"}, {"shape_type", "四角形"}, {"start_time", i * 30.0}, {"end_time", i * 30.0 + 4.0}});
  // 10 minutes of sound: one music bed and 19 short effects.
  add("Audio 1", {{"type", "audio"}, {"file_path", "/media/bgm.mp3"}, {"start_time", 0.0}, {"end_time", 505.0},
                  {"fade_in", 2.0}, {"fade_out", 3.0}, {"waveform", envelope(505, rng)}});
  // These 19 envelopes of 5 s bring the bed's 505 s up to 600 s of waveform data.
  for (int i = 0; i < 19; ++i)
    add(i % 2 ? "Audio 2" : "Audio 3", {{"type", "audio"}, {"file_path", "/media/se.wav"},
                                        {"start_time", i * 30.0}, {"end_time", i * 30.0 + 5.0},
                                        {"waveform", envelope(5, rng)}});
  gui.document.replace(std::move(doc));
}

// 500 clips over twenty minutes on every kind of track.
void build_long_project(KinorollGUI& gui) {
  std::mt19937 rng(11);
  Document doc;
  auto add = [&](const char* track, Json c) {
    c["id"] = new_uuid4();
    doc.tracks[track].push_back(make_clip(std::move(c)));
  };
  const char* video[] = {"Video 1", "Video 2", "Video 3"};
  // Each video track gets 110 clips with starts 10 s apart. drag_case relies on this when it takes
  // entries 40 to 59 of Video 1, which start at 400 to 590 s.
  for (int i = 0; i < 330; ++i)
    add(video[i % 3], {{"type", "video"}, {"image_index", i % 12}, {"start_time", (i / 3) * 10.0},
                       {"end_time", (i / 3) * 10.0 + 8.0}});
  for (int i = 0; i < 100; ++i)
    add(i % 2 ? "Text 1" : "Text 2", {{"type", "text"}, {"text", "セリフ " + std::to_string(i)},
                                      {"start_time", i * 11.0}, {"end_time", i * 11.0 + 5.0}});
  for (int i = 0; i < 40; ++i)
    add("Shape 1", {{"type", "shape"}, {"shape_type", "四角形"}, {"start_time", i * 27.0}, {"end_time", i * 27.0 + 4.0}});
  const char* audio[] = {"Audio 1", "Audio 2", "Audio 3"};
  for (int i = 0; i < 30; ++i)
    add(audio[i % 3], {{"type", "audio"}, {"file_path", "/media/se.wav"}, {"start_time", i * 36.0},
                       {"end_time", i * 36.0 + 20.0}, {"waveform", envelope(20, rng)}});
  gui.document.replace(std::move(doc));
}

// sendEvent delivers synchronously, so the handler has run by the time this returns and the caller
// can time it. `button` is the one that caused the event and `held` the state after it: a move
// passes NoButton with the left button held, a release the reverse.
void send_mouse(QWidget* viewport, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, p, viewport->mapToGlobal(p), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &e);
}

// Selects 20 scenes of Video 1 and drags them by mouse events: right two pixels per
// event, hopping between the Video 1 and Video 2 rows every 50 events.
void drag_case(KinorollGUI& gui, int motions, const std::function<void()>& paint) {
  // This replaces the whole document, so the selection below has to be taken afterwards, from the
  // new clips.
  build_long_project(gui);
  gui.timeline.pixels_per_second = 20.0;
  auto& sel = gui.timeline.selected_clips;
  sel.assign(gui.document.tracks().at("Video 1").begin() + 40, gui.document.tracks().at("Video 1").begin() + 60);
  gui.timeline.active_clip = sel.front();
  gui.draw_timeline();
  auto* view = gui.timeline.tl_canvas;
  // Puts the first selected clip 200 pixels from the left edge: 400 s * 20 - 200 = 7800. The 20.0
  // here and in view_point must match pixels_per_second above.
  view->horizontalScrollBar()->setValue(static_cast<int>(start_time(*sel.front()) * 20.0) - 200);
  // Turns a time and a track into a viewport point 12 pixels below the track's top. The scroll
  // offsets are read on each call, so the point stays right if the view scrolls during the drag.
  auto view_point = [&](double t, const char* track) {
    const double y = get_track_y(gui, track) + 12;
    return QPointF(t * 20.0 - view->visible_left(), y - view->visible_top());
  };
  QWidget* vp = view->viewport();
  // Grabs the clip 1 s, or 20 pixels, right of its start. The value is fixed before the press, so
  // later points don't depend on where the drag has put the clip.
  const double t0 = start_time(*sel.front()) + 1.0;
  send_mouse(vp, QEvent::MouseButtonPress, view_point(t0, "Video 1"), Qt::LeftButton, Qt::LeftButton);
  // Read after the press, so the printed difference leaves out redraws the press caused.
  const long rebuilds = timeline_view_state(gui).full_redraws;
  double handle = 0, repaint = 0;
  for (int i = 1; i <= motions; ++i) {
    // Events 1 to 49 stay on Video 1, 50 to 99 go to Video 2, 100 to 149 return, and so on. With
    // 200 motions the last one is on Video 1, the row the release below uses.
    const char* row = (i / 50) % 2 ? "Video 2" : "Video 1";
    const double c0 = cpu_ms();
    send_mouse(vp, QEvent::MouseMove, view_point(t0 + i * 0.1, row), Qt::NoButton, Qt::LeftButton);
    const double c1 = cpu_ms();
    paint();
    // c1 closes the first interval and opens the second, so no work between the two goes
    // uncounted.
    handle += c1 - c0;
    repaint += cpu_ms() - c1;
  }
  send_mouse(vp, QEvent::MouseButtonRelease, view_point(t0 + motions * 0.1, "Video 1"), Qt::LeftButton, Qt::NoButton);
  const double per_event = (handle + repaint) / motions;
  std::printf("drag: %zu clips, %zu selected, %d motion events, items %d, full redraws %ld\n",
              gui.document.tracks().clip_count(), sel.size(), motions, static_cast<int>(view->scene()->items().size()),
              timeline_view_state(gui).full_redraws - rebuilds);
  std::printf("  per motion event: edit + redraw %7.3f ms  + paint %7.3f ms  = %7.3f ms\n", handle / motions,
              repaint / motions, per_event);
  // 1.00 means one motion event uses up the whole frame; the time is processor time, not elapsed
  // time.
  std::printf("  share of a 60 Hz frame (16.7 ms): %.2f\n", per_event / (1000.0 / 60.0));
}

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before QApplication is constructed, which is when Qt chooses its platform
  // plugin. A value already in the environment wins.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("SDL_AUDIODRIVER", "dummy");
  QApplication app(argc, argv);
  // Read after QApplication has removed the arguments it recognises, so argv[1] is the first one
  // left for the benchmark.
  const int ticks = argc > 1 ? std::atoi(argv[1]) : 100;
  KinorollGUI gui(nullptr, false);
  gui.resize(1400, 900);
  gui.show();
  // Lets the pending show and layout events run, so the viewport has its size before the image
  // below is made from it.
  app.processEvents();
  build_project(gui);
  std::printf("clips %zu, timeline %.0f s\n", gui.document.tracks().clip_count(), gui.document.tracks().project_end());

  QWidget* viewport = gui.timeline.tl_canvas->viewport();
  QImage canvas(viewport->size(), QImage::Format_ARGB32_Premultiplied);
  // Draws the view straight into the image, without waiting for a paint event, so the cost falls
  // inside the timed span. The painter ends with each call, leaving the image free for the next.
  auto paint = [&] {
    QPainter p(&canvas);
    gui.timeline.tl_canvas->render(&p);
  };

  for (double pps : {20.0, 200.0}) {
    gui.timeline.pixels_per_second = pps;
    gui.draw_timeline();
    auto& st = timeline_view_state(gui);
    double full = 0, full_paint = 0, tick = 0, tick_paint = 0;
    for (int i = 0; i < ticks; ++i) {
      // Both loops step through the same playhead times, 0 to 3.267 s for 100 ticks, so their
      // totals can be compared.
      gui.playback.current_playback_time = i * 0.033;
      st.drawn = false;  // as if every tick rebuilt the canvas
      double t0 = cpu_ms();
      gui.draw_timeline();
      full += cpu_ms() - t0;
      t0 = cpu_ms();
      paint();
      full_paint += cpu_ms() - t0;
    }
    // Taken after the forced rebuilds, so the difference printed below counts only those made in
    // the tick loop, where `drawn` is left alone.
    const long rebuilds = st.full_redraws;
    for (int i = 0; i < ticks; ++i) {
      gui.playback.current_playback_time = i * 0.033;
      double t0 = cpu_ms();
      gui.draw_timeline();
      tick += cpu_ms() - t0;
      t0 = cpu_ms();
      paint();
      tick_paint += cpu_ms() - t0;
    }
    std::printf("%5.0f px/s  items %d\n", pps, static_cast<int>(gui.timeline.tl_canvas->scene()->items().size()));
    std::printf("  full rebuild   %8.3f ms  + paint %7.3f ms\n", full / ticks, full_paint / ticks);
    std::printf("  tick (playhead)%8.3f ms  + paint %7.3f ms   (rebuilds during ticks: %ld)\n", tick / ticks,
                tick_paint / ticks, st.full_redraws - rebuilds);
    // Both totals cover the same number of ticks, so their ratio equals that of the averages. The
    // floor avoids dividing by zero when the clock shows no time spent.
    std::printf("  ratio full/tick redraw %.0fx\n", full / std::max(1e-6, tick));
  }
  // Runs last because it replaces the project the loops above measure.
  drag_case(gui, 200, paint);
  return 0;
}
