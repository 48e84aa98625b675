// Export against the encoder alone. Builds the standard project (1920x1080, 30 fps, 20 s:
// four large comic-like pages with camera work, a caption, a shape, a music clip),
// exports it with the editor's engine, then decodes the result to raw frames in RAM and
// times ffmpeg encoding those very frames with the export's own settings (same mixdown as
// the second input). Prints export_s, encode_only_s and their ratio: the closer to 1.0,
// the better rendering hides behind the encoder.
//
// Usage: export_bench [seconds] [work folder] [rounds]   (defaults: 20, a folder in /dev/shm, 2)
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
#include "render/fonts.h"
#include "render/frame_pipeline.h"
#include "render/movie_source.h"
#include "render/picture_cache.h"
#include "render/render_stats.h"
#include "util/process.h"
#include "util/frame_memory.h"
#include "bench_media.h"

using namespace kr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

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

Document standard_project(const fs::path& dir, double length) {
  Document doc;
  auto& s = doc.settings;
  s.out_w = 1920, s.out_h = 1080;
  s.bg_type = "縦", s.bg_color_start_hex = "#101020", s.bg_color_end_hex = "#303060";
  const int pages = 4;
  for (unsigned i = 0; i < pages; ++i) {
    const std::string path = (dir / ("page" + std::to_string(i) + ".jpg")).string();
    cv::imwrite(path, kr::bench::comic_page(3000, 4200, 11 + i));
    s.media_paths.push_back(path);
  }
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

}  // namespace

int main(int argc, char** argv) {
  const double length = argc > 1 ? std::atof(argv[1]) : 20.0;
  const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 2);
  keep_frame_buffers_mapped();  // as the editor and the export do
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path("/dev/shm") / ("kinoroll-export-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("project: 1920x1080, 30 fps, %.1f s, in %s\n", length, dir.c_str());

  ExportRequest req;
  req.snapshot = standard_project(dir, length);
  req.fps = 30;
  req.output_path = (dir / "export.mp4").string();
  // The mixdown is made beforehand and handed to both runs, so both encode the same
  // inputs; its own cost is printed apart.
  auto t0 = Clock::now();
  const MixResult mix = make_audio_mix(req.snapshot.tracks, {});
  const double mix_s = seconds_since(t0);
  if (!mix.path) {
    std::fprintf(stderr, "mixdown failed\n");
    return 1;
  }
  const std::string mix_copy = (dir / "mix.wav").string();
  fs::copy_file(*mix.path, mix_copy, fs::copy_options::overwrite_existing);
  fs::remove(*mix.path);

  // Rendering alone, on one thread, frames thrown away: what the encoder has to hide.
  // Same work as the export's frame producer, with the per-stage timers attached.
  double render_s = 0, render_cpu = 0;
  RenderStats stats;
  {
    PictureCache pictures;
    MovieSource movies;
    RenderContext ctx{&req.snapshot, &pictures, &movies, &shared_font_cache(), req.options, &stats};
    const int frames = export_frame_count(length, req.fps);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);  // as the export renders
    const double c0 = cpu_seconds();
    t0 = Clock::now();
    const cv::Mat background = generate_background(ctx);
    for (int f = 0; f < frames; ++f) render_export_frame(ctx, static_cast<double>(f) / req.fps, background);
    render_s = seconds_since(t0);
    render_cpu = cpu_seconds() - c0;
    cv::setNumThreads(threads);
  }

  // Export and encoder alone take turns, so a busy moment of the machine falls on both
  // alike; the best run of each is compared.
  struct Run {
    double wall = 1e300, cpu = 0, kernel = 0, ffmpeg_cpu = 0;
    long faults = 0, ffmpeg_faults = 0;
  };
  Run exp, enc_only;
  int frames_written = 0;
  const std::string raw = (dir / "frames.bgr").string();
  std::vector<std::string> enc = build_export_command(1920, 1080, 30, mix_copy, (dir / "encode_only.mp4").string());
  for (auto& a : enc)
    if (a == "-") a = raw;
  enc.insert(enc.begin() + 1, {"-hide_banner", "-loglevel", "error"});
  auto measured = [](Run& best, auto&& work) {
    const double c0 = cpu_seconds(), k0 = cpu_seconds(true), x0 = cpu_seconds(false, true);
    const long f0 = page_faults(RUSAGE_SELF), g0 = page_faults(RUSAGE_CHILDREN);
    const auto t0 = Clock::now();
    if (!work()) return false;
    const double wall = seconds_since(t0);
    if (wall < best.wall)
      best = {wall, cpu_seconds() - c0, cpu_seconds(true) - k0, cpu_seconds(false, true) - x0,
              page_faults(RUSAGE_SELF) - f0, page_faults(RUSAGE_CHILDREN) - g0};
    return true;
  };
  for (int round = 0; round < rounds; ++round) {
    const std::string round_mix = (dir / ("mix" + std::to_string(round) + ".wav")).string();
    fs::copy_file(mix_copy, round_mix, fs::copy_options::overwrite_existing);
    req.mix_path = round_mix;  // the job removes it when done
    const bool exported = measured(exp, [&] {
      std::atomic<bool> cancel{false};
      ExportEvents events;
      const ExportResult res = run_export(req, events, cancel);
      if (res.outcome != ExportOutcome::Success) {
        std::fprintf(stderr, "export failed: %s\n%s\n", res.error.c_str(), res.ffmpeg_log.c_str());
        return false;
      }
      frames_written = res.frames_written;
      return true;
    });
    if (!exported) return 1;
    if (round == 0) {  // the very same frames, raw in RAM
      const ProcessResult dec = run_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                             req.output_path, "-f", "rawvideo", "-pix_fmt", "bgr24", raw});
      if (dec.exit_code != 0) {
        std::fprintf(stderr, "decode failed: %s\n", dec.err.c_str());
        return 1;
      }
    }
    const bool encoded = measured(enc_only, [&] {
      const ProcessResult e = run_process(enc);
      if (e.exit_code != 0) std::fprintf(stderr, "encode failed: %s\n", e.err.c_str());
      return e.exit_code == 0;
    });
    if (!encoded) return 1;
    std::fprintf(stderr, "  round %d of %d done\n", round + 1, rounds);
  }

  std::printf("frames: %d\n", frames_written);
  std::printf("mixdown_s: %.2f (made once, not in either figure)\n", mix_s);
  std::printf("export_s: %.2f (best of %d)\n", exp.wall, rounds);
  std::printf("encode_only_s: %.2f (best of %d)\n", enc_only.wall, rounds);
  std::printf("ratio: %.3f (target <= 1.10)\n", exp.wall / enc_only.wall);
  std::printf("render_only_s: %.2f (%.1f ms per frame on one thread, cpu %.2f s)\n", render_s,
              1000.0 * render_s / std::max(1, frames_written), render_cpu);
  const double per = 1000.0 / std::max(1, frames_written);
  std::printf("  per frame (ms):");
  for (size_t i = 0; i < stats.seconds.size(); ++i)
    std::printf(" %s %.1f", render_stage_name(static_cast<RenderStage>(i)), stats.seconds[i] * per);
  std::printf("\n");
  std::printf("cpu_s: export %.2f, encode_only %.2f, ratio %.3f (in the kernel: %.2f, %.2f)\n", exp.cpu,
              enc_only.cpu, exp.cpu / enc_only.cpu, exp.kernel, enc_only.kernel);
  std::printf("  of which ffmpeg: export %.2f, encode_only %.2f\n", exp.ffmpeg_cpu, enc_only.ffmpeg_cpu);
  std::printf("page faults: export %ld in the editor + %ld in ffmpeg, encode_only %ld\n", exp.faults,
              exp.ffmpeg_faults, enc_only.ffmpeg_faults);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) std::printf("load average: %.2f (2 cores; others' work skews the wall clock)\n", load[0]);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
