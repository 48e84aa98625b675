// Cost of composing one output frame (background + video tracks) for a standard
// project: large comic-like pages with camera work and crossfades, colour effects, a
// keyed movie and a sticker with alpha, at 1920x1080. Prints the mean per frame and the
// share of each stage, with OpenCV on all cores and on one core (as when the encoder
// takes the rest), and the cost of the two hot steps against their plain forms.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "model/document.h"
#include "render/compositor.h"
#include "render/engine_context.h"
#include "render/movie_source.h"
#include "render/overlay.h"
#include "render/picture_cache.h"
#include "render/render_stats.h"
#include "render/scene_clip.h"
#include "util/process.h"
#include "util/frame_memory.h"
#include "bench_clock.h"
#include "bench_media.h"

using namespace kr;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }


// Both ends get a crossfade here; standard_project clears the first scene's start and the last
// scene's end, where there is no neighbour to fade with.
Json scene(int index, double st, double et, Json rect, Json rect_end, const char* effect) {
  return Json{{"id", new_uuid4()}, {"type", "video"}, {"image_index", index}, {"start_time", st},
              {"end_time", et}, {"rect", rect}, {"rect_end", rect_end}, {"zoom_effect", effect},
              {"pos_x", 0.5}, {"pos_y", 0.5}, {"scale", 1.0}, {"transition_in", "crossfade"},
              {"transition_out", "crossfade"}, {"effect_strength", 60}};
}

// The length has to match the end of the last scene on Video 1, because run_frames derives its
// frame count from it: 16 s at 30 fps is 480 frames.
struct Project {
  Document doc;
  double length = 16.0;
};

// Writes the pages, sticker and movie into `dir`, which must already exist. The document refers to
// them by path, so the folder has to stay until the last frame is rendered.
Project standard_project(const std::filesystem::path& dir) {
  Project p;
  auto& s = p.doc.settings;
  s.out_w = 1920, s.out_h = 1080;
  s.bg_type = "縦", s.bg_color_start_hex = "#101020", s.bg_color_end_hex = "#303060";
  // Fixed seeds 7, 8 and 9 give three different pages that are the same on each run, so figures
  // can be compared between runs.
  for (unsigned i = 0; i < 3; ++i) {
    std::string path = (dir / ("page" + std::to_string(i) + ".jpg")).string();
    cv::imwrite(path, kr::bench::comic_page(3000, 4200, 7 + i));
    s.media_paths.push_back(path);
  }
  // Four channels with alpha 0 outside the disc, so the sticker has transparent corners to blend;
  // it is saved as PNG because JPEG would drop the alpha.
  cv::Mat sticker(600, 600, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  cv::circle(sticker, {300, 300}, 280, cv::Scalar(40, 200, 250, 255), cv::FILLED, cv::LINE_AA);
  std::string sticker_path = (dir / "sticker.png").string();
  cv::imwrite(sticker_path, sticker);
  // Pushed after the three pages, which makes it media index 3, the number the Video 3 clip uses.
  s.media_paths.push_back(sticker_path);

  // The pattern moves over plain green: 1280 - 480 leaves 800 pixels of travel, so mod(t*80,800)
  // keeps it inside the picture and starts over after 10 s. At 17 s the movie outlasts the 16 s
  // clip.
  std::string movie = (dir / "keyed.mp4").string();
  ProcessResult r = run_process(
      {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       "color=c=0x00ff00:s=1280x720:r=30:d=17", "-f", "lavfi", "-i", "testsrc=s=480x360:r=30:d=17",
       "-filter_complex", "[0][1]overlay=x='mod(t*80,800)':y=180", "-c:v", "libx264", "-preset", "veryfast",
       "-pix_fmt", "yuv420p", movie});
  if (r.exit_code != 0) std::fprintf(stderr, "movie fixture failed: %s\n", r.err.c_str());

  auto& v1 = p.doc.tracks["Video 1"];
  // Four scenes of 4 s: camera work across panels, a sepia pan, a flash, a plain crop.
  v1.push_back(make_clip(scene(0, 0, 4, {100, 100, 1450, 815}, {1500, 900, 1200, 675}, "カメラワーク")));
  v1.push_back(make_clip(scene(1, 4, 8, {200, 1100, 2400, 1350}, {400, 2000, 1600, 900}, "カメラワーク")));
  (*v1.back())["zoom_effect"] = "カメラワーク";
  // Start and end rectangles are equal here and in the next scene, so neither view moves.
  v1.push_back(make_clip(scene(2, 8, 12, {0, 0, 3000, 1688}, {0, 0, 3000, 1688}, "フラッシュ")));
  v1.push_back(make_clip(scene(0, 12, 16, {1500, 2100, 1400, 788}, {1500, 2100, 1400, 788}, "セピア")));
  (*v1.front())["transition_in"] = nullptr;
  (*v1.back())["transition_out"] = nullptr;

  // Spans the whole 16 s, so each timed frame has the keyed movie in it.
  p.doc.tracks["Video 2"].push_back(make_clip(Json{
      {"id", new_uuid4()}, {"type", "movie"}, {"file_path", movie}, {"start_time", 0.0}, {"end_time", 16.0},
      {"media_offset", 0.0}, {"media_duration", 17.0}, {"speed", "x1.0"}, {"pos_x", 0.75}, {"pos_y", 0.3},
      {"scale", 0.4}, {"chroma_key", "グリーン"}, {"chroma_tolerance", 20}, {"chroma_blur", 3}}));
  // Present from 2 s to 14 s only, that is in 360 of the 480 frames at 30 fps; the stage means are
  // still taken over all of them.
  p.doc.tracks["Video 3"].push_back(make_clip(Json{
      {"id", new_uuid4()}, {"type", "video"}, {"image_index", 3}, {"start_time", 2.0}, {"end_time", 14.0},
      {"pos_x", 0.15}, {"pos_y", 0.8}, {"scale", 0.3}, {"use_motion", true}, {"pos_x_end", 0.3},
      {"pos_y_end", 0.75}, {"scale_end", 0.35}, {"fade_in", 0.5}, {"fade_out", 0.5}}));
  return p;
}

// The thread count is process-wide and is not put back on return, so whatever runs next,
// compare_hot_steps included, inherits that of the last call.
void run_frames(const Project& p, EngineContext& engine, int threads, int fps) {
  cv::setNumThreads(threads);
  MovieSource movies;
  RenderStats stats;
  RenderContext ctx = engine.render_context(&p.doc, &movies);
  ctx.stats = &stats;
  // Made once, ahead of the clock, so the per-frame figures leave out the cost of generating it.
  cv::Mat bg = generate_background(ctx);
  get_frame_at_time(ctx, 0.0, bg);  // warm-up: first decode of every picture
  const int n = static_cast<int>(p.length * fps);
  // Must follow the warm-up frame, otherwise its decoding would be counted in the stages and movie
  // reads while the wall time leaves it out.
  stats.reset();
  movies.reset_counters();
  auto t0 = Clock::now();
  // Counts all threads of the process, so with several cores busy the processor time per frame can
  // exceed the wall time per frame.
  const double c0 = kr::bench::process_cpu_seconds();
  for (int f = 0; f < n; ++f) get_frame_at_time(ctx, static_cast<double>(f) / fps, bg);
  const double total = seconds_since(t0), cpu = kr::bench::process_cpu_seconds() - c0;
  std::printf("\nOpenCV threads %d: %d frames, mean %.2f ms per frame (%.1f frames/s), processor %.2f ms per frame\n",
              threads, n, 1000.0 * total / n, n / total, 1000.0 * cpu / n);
  for (size_t i = 0; i < stats.seconds.size(); ++i)
    std::printf("  %-10s %6.2f ms  %5.1f %%\n", render_stage_name(static_cast<RenderStage>(i)),
                1000.0 * stats.seconds[i] / n, 100.0 * stats.seconds[i] / total);
  // Wall time that the stage timers did not account for.
  std::printf("  %-10s %6.2f ms  %5.1f %%\n", "other", 1000.0 * (total - stats.total()) / n,
              100.0 * (total - stats.total()) / total);
  std::printf("  movie: %ld reads, %ld seeks, %ld opens\n", movies.counters().reads, movies.counters().seeks,
              movies.counters().opens);
}

// The first call is not timed, so one-off costs such as first allocations stay out of the mean: 20
// reps make 21 calls. `reps` must be above zero.
template <class F>
double mean_ms(F&& f, int reps) {
  f();
  auto t0 = Clock::now();
  for (int i = 0; i < reps; ++i) f();
  return 1000.0 * seconds_since(t0) / reps;
}

void compare_hot_steps(const cv::Mat& page) {
  std::printf("\nHot steps against their plain forms (same run, mean of 20):\n");
  // Fractional on purpose of the comparison: position and size fall between pixels, so resampling
  // is needed. The region ends near x 2246, y 2108, inside the 3000x4200 page.
  const RegionF r{812.37, 1301.81, 1433.9, 806.6};
  double ours = mean_ms([&] { crop_region(page, r); }, 20);
  double plain = mean_ms([&] {
    const int tw = int(r[2]), th = int(r[3]);
    cv::Point2f a[] = {{float(r[0]), float(r[1])}, {float(r[0] + r[2]), float(r[1])}, {float(r[0]), float(r[1] + r[3])},
                       {float(r[0] + r[2]), float(r[1] + r[3])}};
    // Corners are paired by index with those in `a`, so both lists must keep the same order: top
    // left, top right, bottom left, bottom right.
    cv::Point2f b[] = {{0, 0}, {float(tw), 0}, {0, float(th)}, {float(tw), float(th)}};
    cv::Mat out;
    cv::warpPerspective(page, out, cv::getPerspectiveTransform(a, b), {tw, th}, cv::INTER_CUBIC);
  }, 20);
  std::printf("  crop %dx%d   warp of the covered span %.2f ms, perspective warp %.2f ms (ratio %.2f)\n",
              int(r[2]), int(r[3]), ours, plain, ours / plain);

  cv::Mat fg(1080, 1920, CV_8UC3), frame(1080, 1920, CV_8UC3), mask(1080, 1920, CV_8U);
  cv::randu(fg, 0, 256), cv::randu(frame, 0, 256), cv::randu(mask, 0, 256);
  // One second into a two-second fade-in gives 1.0 / 2.0 = 0.5, the weight the plain form below
  // uses for both pictures.
  Json keyed{{"start_time", 0.0}, {"end_time", 1.0}, {"fade_in", 2.0}};
  // Each call blends onto a fresh copy, so `frame` stays the same for all repetitions; the time of
  // the copy is part of this figure.
  double blend_ours = mean_ms([&] {
    cv::Mat f = frame.clone();
    overlay_clip(f, fg, keyed, 1.0, 1.0, false);
  }, 20);
  double blend_plain = mean_ms([&] {
    cv::Mat f32, b32, out;
    fg.convertTo(f32, CV_32FC3), frame.convertTo(b32, CV_32FC3);
    cv::Mat mixed = f32 * 0.5 + b32 * 0.5;
    mixed.convertTo(out, CV_8UC3);
  }, 20);
  std::printf("  faded blend 1920x1080   row loop %.2f ms, float matrices %.2f ms (ratio %.2f)\n", blend_ours,
              blend_plain, blend_ours / blend_plain);
}

}  // namespace

int main(int argc, char** argv) {
  const int fps = argc > 1 ? std::atoi(argv[1]) : 30;
  keep_frame_buffers_mapped();  // as the editor and the export do
  // The process id keeps benchmarks running at the same time out of each other's folders.
  const auto dir = std::filesystem::temp_directory_path() / ("kinoroll-frame-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::printf("Generating media in %s ...\n", dir.c_str());
  Project p = standard_project(dir);
  EngineContext engine;
  const int cores = cv::getNumberOfCPUs();
  run_frames(p, engine, cores, fps);
  // Skipped on a single core, where it would repeat the run above.
  if (cores > 1) run_frames(p, engine, 1, fps);
  compare_hot_steps(*engine.pictures().get(p.doc.settings.media_paths[0]));
  // Comes last because rendering and the page lookup above work from paths into this folder.
  std::filesystem::remove_all(dir);
  return 0;
}
