// A picture larger than the picture budget, shown again and again as the editor does on
// every click. Writes a mostly flat side x side PNG (row by row), then measures in one
// process, each with its peak resident memory (VmHWM, reset before each step):
//   whole    the picture decoded whole: what every request cost while a picture over
//            the budget was not kept (each click decoded it again);
//   first    the first request through the picture cache: decoded once, shrunk to a
//            quarter of the budget while it is decoded;
//   repeat   later requests (canvas, preview, clicks): served from the cache;
//   frame    a 1280x720 preview frame of a clip showing the picture, from the cache.
//
// Usage: huge_picture_bench [side] [work folder] [budget MB] [--skip-whole]
//        (defaults: 30000, /var/tmp/kinoroll-huge-bench, the editor's default budget)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "../tests/support/huge_pictures.h"  // the row-by-row writer and memory readings the tests use
#include "model/clip.h"
#include "model/document.h"
#include "render/engine_context.h"
#include "render/frame_pipeline.h"
#include "render/movie_source.h"
#include "render/picture_cache.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

struct Step {
  double seconds = 0;
  long peak_mb = 0;  // above the memory in use before the step
};

template <class F>
Step measure(F&& work) {
  kr::test::reset_peak_memory();
  const long before_kb = kr::test::status_kb("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  work();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {s, (kr::test::status_kb("VmHWM") - before_kb) / 1024};
}

}  // namespace

int main(int argc, char** argv) {
  const int side = std::max(100, argc > 1 ? std::atoi(argv[1]) : 30000);
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path("/var/tmp/kinoroll-huge-bench");
  const std::size_t budget =
      argc > 3 && std::atoi(argv[3]) > 0 ? std::size_t(std::atoi(argv[3])) << 20 : default_picture_budget();
  const bool skip_whole = argc > 4 && std::strcmp(argv[4], "--skip-whole") == 0;
  fs::create_directories(dir);
  const fs::path path = dir / ("scan" + std::to_string(side) + ".png");
  if (!fs::exists(path)) {
    std::printf("writing %s ...\n", path.c_str());
    const int q = side / 4;
    if (!kr::test::write_big_png(path.string(), side, side, {q, q, q, q}, {2 * q, 2 * q, q, q})) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const double whole_mb = double(side) * side * 3 / (1 << 20);
  std::printf("picture: %dx%d PNG (%.0f MB whole, file %.1f MB), budget %zu MB\n", side, side, whole_mb,
              fs::file_size(path) / 1e6, budget >> 20);

  Step whole;
  if (!skip_whole) {
    whole = measure([&] {
      const cv::Mat m = read_picture_within(path.string(), 0).pixels;
      if (m.empty()) std::fprintf(stderr, "the whole picture could not be decoded\n");
    });
    std::printf("whole_decode_s: %.2f  peak_mb: %ld  (each request, when a picture over the budget was not kept)\n",
                whole.seconds, whole.peak_mb);
  }

  EngineContext engine({}, EngineSettings{budget});
  PicturePtr held;
  const Step first = measure([&] { held = engine.pictures().get(path.string()); });
  if (!held) {
    std::fprintf(stderr, "the picture could not be read\n");
    return 1;
  }
  std::printf("first_request_s: %.2f  peak_mb: %ld  (held at %dx%d, %.0f MB)\n", first.seconds, first.peak_mb,
              held->cols, held->rows, held->total() * held->elemSize() / double(1 << 20));

  constexpr int REPEATS = 20;
  const Step repeat = measure([&] {
    for (int i = 0; i < REPEATS; ++i)
      if (engine.pictures().get(path.string()) != held) std::fprintf(stderr, "decoded again\n");
  });
  std::printf("repeat_request_ms: %.4f  peak_mb: %ld  (mean of %d)\n", repeat.seconds * 1e3 / REPEATS,
              repeat.peak_mb, REPEATS);

  Document doc;
  doc.settings.out_w = 1280;
  doc.settings.out_h = 720;
  doc.settings.media_paths = {path.string()};
  doc.tracks["Video 1"].push_back(make_clip(Json{{"id", "scan"}, {"type", "video"}, {"image_index", 0},
                                                 {"start_time", 0.0}, {"end_time", 5.0}}));
  MovieSource movies;
  RenderContext ctx = engine.render_context(&doc, &movies);
  render_frame(ctx, 0.0, 1.0, nullptr);  // background and buffers made once
  const Step frame = measure([&] {
    for (int i = 0; i < REPEATS; ++i) render_frame(ctx, 0.1 * i, 1.0, nullptr);
  });
  std::printf("frame_ms: %.1f  peak_mb: %ld  (1280x720 frame of the whole picture, mean of %d)\n",
              frame.seconds * 1e3 / REPEATS, frame.peak_mb, REPEATS);
  if (!skip_whole)
    std::printf("ratio whole_decode / frame: %.0f (what each click cost before / what it costs now)\n",
                whole.seconds / (frame.seconds / REPEATS));
  return 0;
}
