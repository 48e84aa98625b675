// Cost of the caption, shape and waveform layers on a busy 1920x1080 frame, at export
// scale and at a typical preview scale, measured side by side with a frame that has no
// layers at all.
//   layers_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "model/document.h"
#include "render/compositor.h"
#include "render/engine_context.h"
#include "render/frame_pipeline.h"
#include "render/movie_source.h"
#include "render/picture_cache.h"
#include "bench_clock.h"

using namespace kr;

namespace {

// Gives the clip a span of 0 to 60 s, replacing any times in the record, so it is on screen at
// each measured instant. Frames are 1/30 s apart, so up to 1800 of them fall inside the span.
void add(Document& doc, const char* track, Json record) {
  record["start_time"] = 0.0;
  record["end_time"] = 60.0;
  doc.tracks[track].push_back(make_clip(std::move(record)));
}

// Fills caption, shape and audio tracks but places no video clip, and leaves the output size at
// the document's default.
Document busy_document() {
  Document doc;
  doc.settings.bg_type = "縦";
  doc.settings.bg_color_start_hex = "#102040";
  doc.settings.bg_color_end_hex = "#8090c0";
  const char* words[] = {"今日のハイライト", "Chapter 3: The Return", "ドーン！！", "字幕テキストの例です\n二行目もあります",
                         "Kinoroll", "つづく"};
  // Read with the same index as the words above, so both lists need an entry for each of the six
  // captions.
  const char* anims[] = {"なし", "振動", "ポップアップ", "タイプライター", "なし", "なし"};
  // For example, i = 4 gives a size 96 caption on "Text 2" at x 0.20, y 0.70, boxed, shadowed and
  // turned by -12.
  for (int i = 0; i < 6; ++i) {
    add(doc, i < 3 ? "Text 1" : "Text 2",
        {{"type", "text"}, {"text", words[i]}, {"font", i % 2 ? "Arial" : "Yu Gothic"}, {"bold", i == 2},
         {"size", 48 + 12 * i}, {"color", "#ffffff"}, {"x_ratio", 0.05 + 0.15 * (i % 3)},
         {"y_ratio", 0.1 + 0.15 * i}, {"outline", true}, {"outline_width", 4}, {"outline_color", "#000000"},
         {"shadow", i % 2 == 0}, {"bg_box", i >= 3}, {"bg_box_color", "#202020"},
         {"angle", i == 4 ? -12.0 : 0.0}, {"animation", anims[i]}});
  }
  const char* types[] = {"四角形", "角丸四角形", "楕円", "三角形", "直線"};
  // The x step of 0.17 exceeds the width of 0.12, so the shapes stay apart before rotation.
  for (int i = 0; i < 5; ++i)
    add(doc, "Shape 1",
        {{"type", "shape"}, {"shape_type", types[i]}, {"x_ratio", 0.15 + 0.17 * i}, {"y_ratio", 0.6},
         {"width_ratio", 0.12}, {"height_ratio", 0.18}, {"fill_color", "#ff4040"}, {"fill_alpha", 200},
         {"outline", true}, {"outline_width", 5}, {"outline_color", "#ffffff"}, {"angle", i * 15.0}});
  // These are placed by two end points instead of a centre and size; i = 1 runs from (0.35, 0.9)
  // to (0.5, 0.75) with a cap at both ends.
  for (int i = 0; i < 3; ++i)
    add(doc, "Shape 2",
        {{"type", "shape"}, {"use_points", true}, {"x1_ratio", 0.1 + 0.25 * i}, {"y1_ratio", 0.9},
         {"x2_ratio", 0.25 + 0.25 * i}, {"y2_ratio", 0.75}, {"fill_color", "#ffff00"}, {"outline_width", 6},
         {"end_cap", "矢印"}, {"start_cap", i == 1 ? "矢印" : "なし"}});
  std::vector<double> env(6000);
  // 37 shares no factor with 100, so each 100 values visit 0.00 to 0.99 once in a jumping order:
  // 0, 0.37, 0.74, 0.11.
  for (size_t k = 0; k < env.size(); ++k) env[k] = (k * 37 % 100) / 100.0;
  add(doc, "Audio 1", {{"type", "audio"}, {"file_path", "none.wav"}, {"waveform", env}});
  return doc;
}

// Holds sums over a whole run; report() turns them into per-frame figures.
struct Run {
  LayerTimes times;
  double total = 0;  // wall clock
  double cpu = 0;    // this thread's CPU time: steadier than the wall clock on a busy machine
};

// Renders successive instants so animations advance, with the background passed in ready-made to
// keep its generation out of the figures.
Run run(RenderContext& ctx, const cv::Mat& bg, double scale, int frames) {
  Run r;
  FrameExtras extras;
  extras.times = &r.times;
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = kr::bench::thread_cpu_seconds();
  for (int f = 0; f < frames; ++f) render_frame(ctx, f / 30.0, scale, &bg, &extras);
  r.total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.cpu = kr::bench::thread_cpu_seconds() - c0;
  return r;
}

void report(const char* name, const Run& r, int frames) {
  // Converts summed seconds to ms per frame, so frames must be the count given to run(): 1.5 s
  // over 60 frames is 25 ms.
  const double ms = 1000.0 / frames;
  std::printf("%-28s cpu %7.2f ms  wall %7.2f ms | compose %6.2f  convert %5.2f  shapes %6.2f  captions %6.2f  waveform %5.2f\n",
              name, r.cpu * ms, r.total * ms, r.times.compose * ms, r.times.convert * ms, r.times.shapes * ms,
              r.times.texts * ms, r.times.waveform * ms);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 and is raised to 1, which keeps the per-frame divisions
  // valid.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  Document busy = busy_document();
  Document empty;
  // Equal settings let one background serve both documents, leaving the layers as the difference.
  empty.settings = busy.settings;
  EngineContext engine;
  MovieSource movies;
  // Starts without a document; ctx.doc is set before each use and points at locals that outlive
  // the context.
  RenderContext ctx = engine.render_context(nullptr, &movies);
  ctx.options.show_waveform = true;

  ctx.doc = &busy;
  const cv::Mat bg = generate_background(ctx);
  run(ctx, bg, 1.0, 2);  // load fonts and glyphs once, as a running editor has

  std::printf("%d frames of 1920x1080, %zu captions, %zu shapes, waveform on\n", frames,
              busy.tracks["Text 1"].size() + busy.tracks["Text 2"].size(),
              busy.tracks["Shape 1"].size() + busy.tracks["Shape 2"].size());
  // 0.4171875 is 801 / 1920, a preview 801 pixels wide.
  for (double scale : {1.0, 0.4171875}) {
    ctx.doc = &empty;
    const Run base = run(ctx, bg, scale, frames);
    ctx.doc = &busy;
    const Run full = run(ctx, bg, scale, frames);
    std::printf("scale %.4f\n", scale);
    report("  no layers", base, frames);
    report("  captions+shapes+waveform", full, frames);
    // Sums the layer stages alone, without compose and convert, while the ratios below compare
    // whole runs.
    const double layers = full.times.shapes + full.times.texts + full.times.waveform;
    std::printf("  layers cost %.2f ms/frame (wall); busy/empty frame ratio %.2f (cpu) %.2f (wall)\n",
                layers * 1000.0 / frames, full.cpu / base.cpu, full.total / base.total);
  }
  return 0;
}
