// Cost of one preview frame at 1920x1080 for a standard project: large comic-like
// pages with camera work and crossfades, a caption and a shape, shown in an 801x601
// preview. Prints the mean per update_preview call and how it splits into composition,
// reduction and layers, and the playback tick as a whole (timeline redraw included).
#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/kinoroll_gui.h"
#include "preview/canvas_tags.h"
#include "preview/preview_geometry.h"
#include "preview/preview_state.h"
#include "preview/preview_view.h"
#include "render/compositor.h"
#include "render/frame_pipeline.h"
#include "render/render_stats.h"
#include "render/engine_context.h"
#include "bench_clock.h"
#include "bench_media.h"

using namespace kr;

namespace {

// Processor time of this thread in ms (blind to the audio device's own thread).
double cpu_ms() { return 1e3 * kr::bench::thread_cpu_seconds(); }

struct Stats {
  std::vector<double> ms;
  void add(double v) { ms.push_back(v); }
  double mean() const {
    double s = 0;
    for (double v : ms) s += v;
    return ms.empty() ? 0 : s / ms.size();
  }
  double pct(double p) const {
    if (ms.empty()) return 0;
    auto v = ms;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
  }
};

void build_project(KinorollGUI& gui, const std::filesystem::path& dir) {
  Document doc;
  for (int i = 0; i < 4; ++i) {
    const auto path = dir / ("page" + std::to_string(i) + ".png");
    if (!std::filesystem::exists(path)) cv::imwrite(path.string(), kr::bench::comic_page(3000, 4200, 11 + i));
    doc.settings.media_paths.push_back(path.string());
  }
    for (int i = 0; i < 4; ++i) {
    doc.tracks["Video 1"].push_back(make_clip(Json{
        {"id", new_uuid4()}, {"type", "video"}, {"image_index", i}, {"start_time", i * 5.0},
        {"end_time", i * 5.0 + 5.0}, {"rect", {100, 100, 1400, 1000}}, {"rect_end", {1500, 2000, 1300, 900}},
        {"zoom_effect", "カメラワーク"}, {"pos_x", 0.5}, {"pos_y", 0.5}, {"scale", 1.0},
        {"transition_in", i > 0 ? Json("crossfade") : Json()},
        {"transition_out", i < 3 ? Json("crossfade") : Json()}}));
  }
  doc.tracks["Text 1"].push_back(make_clip(Json{
      {"id", new_uuid4()}, {"type", "text"}, {"text", "ここから物語が始まる"}, {"font", "Yu Gothic"}, {"size", 64},
      {"color", "#ffffff"}, {"bold", true}, {"x_ratio", 0.2}, {"y_ratio", 0.8}, {"outline", true},
      {"outline_color", "#000000"}, {"outline_width", 4}, {"start_time", 0.0}, {"end_time", 20.0}}));
  doc.tracks["Shape 1"].push_back(make_clip(Json{
      {"id", new_uuid4()}, {"type", "shape"}, {"shape_type", "角丸四角形"}, {"x_ratio", 0.8}, {"y_ratio", 0.2},
      {"width_ratio", 0.25}, {"height_ratio", 0.15}, {"fill_color", "#ffcc00"}, {"fill_alpha", 200},
      {"outline", true}, {"outline_color", "#ffffff"}, {"outline_width", 3}, {"start_time", 0.0},
      {"end_time", 20.0}}));
  gui.document.replace(std::move(doc));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  qputenv("SDL_AUDIODRIVER", "dummy");
  QApplication app(argc, argv);
  const int frames = argc > 1 ? std::atoi(argv[1]) : 120;
  // One OpenCV thread: idle workers spinning would count as work in the processor time,
  // and the machine is shared, so per-frame work is measured on one core.
  cv::setNumThreads(1);
  const auto dir = std::filesystem::temp_directory_path() / "kinoroll_preview_bench";
  std::filesystem::create_directories(dir);

  KinorollGUI gui(nullptr, false);
  gui.engine().set_frame_memory_tuning(false);  // measured once without, below
  build_project(gui, dir);
  QGraphicsView* view = gui.preview.preview_canvas;
  view->setParent(nullptr);
  view->resize(801, 601);
  view->show();
  app.processEvents();
  gui.update_preview();  // decode the pages once

  // Times spread over the project, as a playback tick visits them.
  std::vector<double> times;
  for (int i = 0; i < frames; ++i) times.push_back(20.0 * i / frames);

  Stats preview, tick, compose_only, pipeline;
  LayerTimes layers;
  RenderStats stages;

  // update_preview with the allocator's defaults first (they cannot be restored later),
  // then everything as the editor runs it: frame buffers kept mapped.
  Stats untuned;
  for (int round = 0; round < 2; ++round)
    for (double t : times) {
      gui.playback.current_playback_time = t;
      const double t0 = cpu_ms();
      gui.update_preview();
      if (round == 1) untuned.add(cpu_ms() - t0);
    }
  gui.engine().set_frame_memory_tuning(true);
  gui.engine().prepare_frame_memory();

  // The whole update_preview call, the pipeline alone (composition, reduction, layers)
  // and the composition alone, each in its own pass over the same instants, twice; the
  // second round is kept.
  auto& ps = preview_view_state(gui);
  for (int round = 0; round < 2; ++round) {
    const bool keep = round == 1;
    for (double t : times) {
      gui.playback.current_playback_time = t;
      const double t0 = cpu_ms();
      gui.update_preview();
      if (keep) preview.add(cpu_ms() - t0);
    }
    for (double t : times) {
      FrameExtras extras;
      extras.times = keep ? &layers : nullptr;
      extras.keep_composed = true;
      const double t0 = cpu_ms();
      cv::Mat rgb = render_frame(ps.ctx, t, gui.preview.preview_scale, &ps.background, &extras);
      if (keep) pipeline.add(cpu_ms() - t0);
    }
    ps.ctx.stats = keep ? &stages : nullptr;
    for (double t : times) {
      const double t0 = cpu_ms();
      cv::Mat bgr = get_frame_at_time(ps.ctx, t, ps.background);
      if (keep) compose_only.add(cpu_ms() - t0);
    }
    ps.ctx.stats = nullptr;
  }

  // update_preview split: the picture alone, and the overlays alone (as during a drag).
  Stats picture_only, overlays_only;
  const auto geometry = gui.preview_geometry();
  for (double t : times) {
    gui.playback.current_playback_time = t;
    kr::delete_tag(view->scene(), QStringLiteral("preview_bg"));  // as update_preview does first
    double t0 = cpu_ms();
    draw_preview_picture(gui, *geometry, t);
    picture_only.add(cpu_ms() - t0);
    gui.preview.is_dragging_preview = true;
    t0 = cpu_ms();
    gui.update_preview();
    overlays_only.add(cpu_ms() - t0);
    gui.preview.is_dragging_preview = false;
  }

  // A whole tick: playhead, timeline, preview.
  for (double t : times) {
    gui.playback.current_playback_time = t;
    double t0 = cpu_ms();
    gui.draw_timeline();
    gui.update_preview();
    app.processEvents();
    tick.add(cpu_ms() - t0);
  }

  std::printf("preview 1920x1080 -> %dx%d, %d frames\n", gui.preview.preview_w_curr, gui.preview.preview_h_curr, frames);
  std::printf("update_preview       mean %7.2f ms  p50 %7.2f  p95 %7.2f\n", preview.mean(), preview.pct(0.5),
              preview.pct(0.95));
  std::printf("  get_frame_at_time  mean %7.2f ms\n", compose_only.mean());
  for (int s = 0; s < static_cast<int>(RenderStage::Count); ++s)
    std::printf("    %-10s %7.2f ms\n", render_stage_name(static_cast<RenderStage>(s)),
                1000.0 * stages.seconds[s] / frames);
  std::printf("  outside the pipeline (settings, conversion, items, overlays) %.2f ms\n",
              preview.mean() - pipeline.mean());
  std::printf("  render_frame       mean %7.2f ms\n", pipeline.mean());
  if (layers.frames > 0)
    std::printf("    compose %.2f  convert %.2f  shapes %.2f  texts %.2f  waveform %.2f ms\n",
                1000 * layers.compose / layers.frames, 1000 * layers.convert / layers.frames,
                1000 * layers.shapes / layers.frames, 1000 * layers.texts / layers.frames,
                1000 * layers.waveform / layers.frames);
  std::printf("  picture alone %.2f ms, overlays alone %.2f ms\n", picture_only.mean(), overlays_only.mean());
  std::printf("update_preview with the allocator's defaults  mean %7.2f ms  p95 %7.2f  (%.2fx)\n",
              untuned.mean(), untuned.pct(0.95), untuned.mean() / std::max(1e-9, preview.mean()));
  std::printf("tick (timeline + preview + paint) mean %7.2f ms  p95 %7.2f\n", tick.mean(), tick.pct(0.95));
  view->setParent(&gui);
  return 0;
}
