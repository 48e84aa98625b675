// Export against the encoder alone. Builds the standard project (1920x1080, 30 fps, 20 s:
// four large pages with camera work, a caption, a shape, a music clip) for each page set
// -- comic-like photographic pages (3000x4200 JPEG) and A4 line-art scans (2480x3508 PNG:
// white paper, black borders, flat grey fills, which x264 encodes faster, so rendering
// weighs more) -- and times three things in turn, best of the rounds each:
//   export_s      the engine's export in this process (it encodes the video itself and
//                 hands it to ffmpeg to mux), mixdown made beforehand;
//   end_to_end_s  `kinoroll --export` from the command's start to its exit (start-up,
//                 mixdown, page decoding and all), as a user waits;
//   encode_only_s ffmpeg encoding the very same frames from RAM with the export's
//                 settings and environment and the same mixdown: the floor.
// The closer each ratio to 1.0, the better rendering hides behind the encoder. Ratios are
// given of the best times, and of the times within each round (the best round's).
//
// Usage: export_bench [seconds] [work folder] [rounds] [comic|lineart|both]
//        (defaults: 20, a folder in /dev/shm, 2, both). A work folder named on the command
//        line is kept afterwards with its projects and pages, for profiling the same export.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "audio/mixdown.h"
#include "export/export_job.h"
#include "render/compositor.h"
#include "render/engine_context.h"
#include "render/frame_pipeline.h"
#include "render/movie_source.h"
#include "render/picture_cache.h"
#include "render/render_stats.h"
#include "util/process.h"
#include "util/frame_memory.h"
#include "bench_export.h"
#include "bench_media.h"

using namespace kr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using kr::bench::seconds_since;

// CPU seconds used so far by this process and its finished children, all or in the
// kernel only. On a shared machine this is steadier than the wall clock.
double cpu_seconds(bool kernel_only = false, bool children_only = false) {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    if (children_only && who == RUSAGE_SELF) continue;
    rusage u{};
    getrusage(who, &u);
    total += u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
    if (!kernel_only) total += u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6;
  }
  return total;
}

// Minor page faults so far: this process (all its threads), or its finished children.
long page_faults(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_minflt;
}

Json array4(int x, int y, int w, int h) { return Json::array({x, y, w, h}); }

// One page of a set, written to `dir`; its path.
std::string write_page(const fs::path& dir, const std::string& set, unsigned i) {
  const bool line_art = set == "lineart";
  const std::string path = (dir / (set + std::to_string(i) + (line_art ? ".png" : ".jpg"))).string();
  cv::imwrite(path, line_art ? kr::bench::line_art_page(2480, 3508, 11 + i) : kr::bench::comic_page(3000, 4200, 11 + i));
  return path;
}

Document standard_project(const fs::path& dir, double length, const std::string& set) {
  Document doc;
  auto& s = doc.settings;
  s.out_w = 1920, s.out_h = 1080;
  s.bg_type = "縦", s.bg_color_start_hex = "#101020", s.bg_color_end_hex = "#303060";
  const int pages = 4;
  for (unsigned i = 0; i < pages; ++i) s.media_paths.push_back(write_page(dir, set, i));
  const double per = length / pages;
  for (int i = 0; i < pages; ++i) {
    const Json clip = {{"id", new_uuid4()},          {"type", "video"},
                       {"image_index", i},           {"start_time", i * per},
                       {"end_time", (i + 1) * per},  {"rect", array4(100, 200, 2400, 1350)},
                       {"rect_end", array4(900, 2200, 1600, 900)}, {"zoom_effect", "カメラワーク"},
                       {"pos_x", 0.5},               {"pos_y", 0.5},
                       {"scale", 1.0},               {"transition_in", i > 0 ? Json("crossfade") : Json()},
                       {"transition_out", i + 1 < pages ? Json("crossfade") : Json()}};
    doc.tracks["Video 1"].push_back(make_clip(clip));
  }
  doc.tracks["Text 1"].push_back(make_clip(Json{{"id", new_uuid4()}, {"type", "text"}, {"start_time", 0.0},
                                                {"end_time", length}, {"text", "第一話　はじまりの朝"},
                                                {"font", "Yu Gothic"}, {"size", 64}, {"color", "#FFFFFF"},
                                                {"bold", true}, {"x_ratio", 0.5}, {"y_ratio", 0.85},
                                                {"outline", true}, {"outline_color", "#000000"},
                                                {"outline_width", 4}, {"bg_box", true},
                                                {"bg_box_color", "#202020"}, {"animation", "なし"}}));
  doc.tracks["Shape 1"].push_back(make_clip(Json{{"id", new_uuid4()}, {"type", "shape"}, {"start_time", 0.0},
                                                 {"end_time", length}, {"shape_type", "四角形"},
                                                 {"x_ratio", 0.15}, {"y_ratio", 0.15}, {"width_ratio", 0.2},
                                                 {"height_ratio", 0.1}, {"fill_color", "#FF8800"},
                                                 {"fill_alpha", 60}, {"outline", true},
                                                 {"outline_color", "#FFFFFF"}, {"outline_width", 4}}));
  const std::string music = (dir / "music.m4a").string();
  const ProcessResult r = run_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       "sine=frequency=330:sample_rate=44100:duration=" + std::to_string(length),
                                       "-c:a", "aac", music});
  if (r.exit_code != 0) std::fprintf(stderr, "music fixture failed: %s\n", r.err.c_str());
  doc.tracks["Audio 1"].push_back(make_clip(Json{{"id", new_uuid4()}, {"type", "audio"}, {"file_path", music},
                                                 {"start_time", 0.0}, {"end_time", length}, {"volume", 80}}));
  return doc;
}

struct Run {
  double wall = 1e300, cpu = 0, kernel = 0, ffmpeg_cpu = 0;
  long faults = 0, ffmpeg_faults = 0;
  double last_wall = 0;  // of the latest run, best or not
};

// Times `work` and keeps the figures of the best run in `best`; false when it failed.
template <class Work>
bool measured(Run& best, Work&& work) {
  const double c0 = cpu_seconds(), k0 = cpu_seconds(true), x0 = cpu_seconds(false, true);
  const long f0 = page_faults(RUSAGE_SELF), g0 = page_faults(RUSAGE_CHILDREN);
  const auto t0 = Clock::now();
  if (!work()) return false;
  const double wall = seconds_since(t0);
  if (wall < best.wall)
    best = {wall, cpu_seconds() - c0, cpu_seconds(true) - k0, cpu_seconds(false, true) - x0,
            page_faults(RUSAGE_SELF) - f0, page_faults(RUSAGE_CHILDREN) - g0};
  best.last_wall = wall;
  return true;
}

// Rendering alone, on one thread, frames thrown away: what the encoder has to hide.
// Same work as the export's frame producer, with the per-stage timers attached.
void report_render_only(const ExportRequest& req, double length, int frames_written) {
  RenderStats stats;
  EngineContext engine;
  MovieSource movies;
  RenderContext ctx = engine.render_context(&req.snapshot, &movies);
  ctx.options = req.options;
  ctx.stats = &stats;
  const int frames = export_frame_count(length, req.fps);
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);  // as the export renders
  const double c0 = cpu_seconds();
  const auto t0 = Clock::now();
  const cv::Mat background = generate_background(ctx);
  for (int f = 0; f < frames; ++f) render_export_frame(ctx, static_cast<double>(f) / req.fps, background);
  const double render_s = seconds_since(t0), render_cpu = cpu_seconds() - c0;
  cv::setNumThreads(threads);
  std::printf("render_only_s: %.2f (%.1f ms per frame on one thread, cpu %.2f s)\n", render_s,
              1000.0 * render_s / std::max(1, frames), render_cpu);
  const double per = 1000.0 / std::max(1, frames_written);
  std::printf("  per frame (ms):");
  for (size_t i = 0; i < stats.seconds.size(); ++i)
    std::printf(" %s %.1f", render_stage_name(static_cast<RenderStage>(i)), stats.seconds[i] * per);
  std::printf("\n");
}

// One page set: the three figures, alternating, best of `rounds` each.
bool bench_page_set(const std::string& set, double length, int rounds, const fs::path& dir) {
  std::printf("\n== %s pages: 1920x1080, 30 fps, %.1f s ==\n", set.c_str(), length);
  ExportRequest req;
  req.snapshot = standard_project(dir, length, set);
  req.fps = 30;
  req.output_path = (dir / "export.mp4").string();
  const std::string project = kr::bench::write_project(req.snapshot, dir / (set + ".json"));
  // The mixdown is made beforehand and handed to the in-process export and the floor, so
  // both encode the same inputs; the end-to-end run makes its own.
  auto t0 = Clock::now();
  const MixResult mix = make_audio_mix(req.snapshot.tracks, {});
  const double mix_s = seconds_since(t0);
  if (!mix.path) {
    std::fprintf(stderr, "mixdown failed\n");
    return false;
  }
  const std::string mix_copy = (dir / "mix.wav").string();
  fs::copy_file(*mix.path, mix_copy, fs::copy_options::overwrite_existing);
  fs::remove(*mix.path);

  Run exp, enc_only, cli, cli_other;
  long cli_rss = 0, other_rss = 0;
  const std::optional<std::string> other = kr::bench::compared_program();
  int frames_written = 0;
  std::optional<kr::bench::EncoderFloor> floor;
  // Each round's own ratios: its runs follow each other within a minute, so a slow spell
  // of a shared machine weighs on both sides of the ratio.
  double paired_in_process = 1e300, paired_end_to_end = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const std::string round_mix = (dir / ("mix" + std::to_string(round) + ".wav")).string();
    fs::copy_file(mix_copy, round_mix, fs::copy_options::overwrite_existing);
    req.mix_path = round_mix;  // the job removes it when done
    const bool exported = measured(exp, [&] {
      std::atomic<bool> cancel{false};
      const ExportResult res = run_export(req, ExportEvents{}, cancel);
      if (res.outcome != ExportOutcome::Success) {
        std::fprintf(stderr, "export failed: %s\n%s\n", res.error.c_str(), res.ffmpeg_log.c_str());
        return false;
      }
      frames_written = res.frames_written;
      return true;
    });
    if (!exported) return false;
    if (!floor) floor.emplace(req.output_path, 1920, 1080, 30, mix_copy, dir);  // the very same frames
    if (!floor->ok()) return false;
    if (!measured(enc_only, [&] { return floor->time_once() >= 0; })) return false;
    auto cli_run = [&](Run& best, long& rss, const std::string& program) {
      return measured(best, [&] {
        const auto run = kr::bench::time_cli_export(project, (dir / "cli.mp4").string(), dir, program);
        if (!run.ok) std::fprintf(stderr, "%s --export failed: %s\n", program.c_str(), run.err.c_str());
        rss = std::max(rss, run.peak_rss_kb);
        return run.ok;
      });
    };
    if (!cli_run(cli, cli_rss, kr::bench::kinoroll_program())) return false;
    if (other && !cli_run(cli_other, other_rss, *other)) return false;
    paired_in_process = std::min(paired_in_process, exp.last_wall / enc_only.last_wall);
    paired_end_to_end = std::min(paired_end_to_end, cli.last_wall / enc_only.last_wall);
    std::fprintf(stderr, "  %s: round %d of %d done (load %.2f)\n", set.c_str(), round + 1, rounds,
                 kr::bench::load_average());
  }

  std::printf("frames: %d\n", frames_written);
  std::printf("mixdown_s: %.2f (made once for export_s and the floor)\n", mix_s);
  std::printf("export_s: %.2f (in process, best of %d)\n", exp.wall, rounds);
  std::printf("end_to_end_s: %.2f (kinoroll --export, start to exit, best of %d; peak RSS %ld MB)\n", cli.wall,
              rounds, cli_rss / 1024);
  if (other)
    std::printf("end_to_end_s of %s: %.2f (ratio %.3f; peak RSS %ld MB)\n", other->c_str(), cli_other.wall,
                cli_other.wall / enc_only.wall, other_rss / 1024);
  std::printf("encode_only_s: %.2f (best of %d)\n", enc_only.wall, rounds);
  std::printf("ratio: %.3f in process, %.3f end to end (target <= 1.10)\n", exp.wall / enc_only.wall,
              cli.wall / enc_only.wall);
  std::printf("ratio within a round, best of %d: %.3f in process, %.3f end to end\n", rounds, paired_in_process,
              paired_end_to_end);
  report_render_only(req, length, frames_written);
  std::printf("cpu_s: export %.2f, encode_only %.2f, ratio %.3f (in the kernel: %.2f, %.2f)\n", exp.cpu,
              enc_only.cpu, exp.cpu / enc_only.cpu, exp.kernel, enc_only.kernel);
  std::printf("  of which in ffmpeg runs: export %.2f (muxing and sound; it encodes in process), encode_only %.2f\n",
              exp.ffmpeg_cpu, enc_only.ffmpeg_cpu);
  std::printf("page faults: export %ld in the editor + %ld in ffmpeg, encode_only %ld\n", exp.faults,
              exp.ffmpeg_faults, enc_only.ffmpeg_faults);
  std::printf("load average: %.2f (2 cores; others' work skews the wall clock)\n", kr::bench::load_average());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const double length = argc > 1 ? std::atof(argv[1]) : 20.0;
  const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 2);
  const std::string which = argc > 4 ? argv[4] : "both";
  keep_frame_buffers_mapped();  // as the editor and the export do
  const bool named = argc > 2;
  const fs::path dir = named ? fs::path(argv[2]) : fs::path("/dev/shm") / ("kinoroll-export-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("work folder: %s\n", dir.c_str());
  bool ok = true;
  for (const char* set : {"comic", "lineart"})
    if (ok && (which == "both" || which == set)) ok = bench_page_set(set, length, rounds, dir);
  std::error_code ec;
  if (!named) fs::remove_all(dir, ec);
  return ok ? 0 : 1;
}
