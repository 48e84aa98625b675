// Export against the encoder alone. Builds the standard project (1920x1080, 30 fps, 20 s:
// four large comic-like pages with camera work, a caption, a shape, a music clip),
// exports it with the editor's engine, then decodes the result to raw frames in RAM and
// times ffmpeg encoding those very frames with the export's own settings (same mixdown as
// the second input). Prints export_s, encode_only_s and their ratio: the closer to 1.0,
// the better rendering hides behind the encoder.
//
// Usage: export_bench [seconds] [work folder]   (defaults: 20, a folder in /dev/shm)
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
#include "bench_media.h"

using namespace kr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// CPU seconds used so far by this process and its finished children. On a shared
// machine this is steadier than the wall clock.
double cpu_seconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total += u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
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
  req.mix_path = *mix.path;  // the job removes it when done

  // Rendering alone, on one thread, frames thrown away: what the encoder has to hide.
  // Same work as the export's frame producer, with the per-stage timers attached.
  double render_s = 0, render_cpu = 0, convert_s = 0;
  RenderStats stats;
  LayerTimes layers;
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
    cv::Mat bgr;
    for (int f = 0; f < frames; ++f) {
      FrameExtras extras;
      extras.times = &layers;
      const cv::Mat rgb = render_frame(ctx, static_cast<double>(f) / req.fps, 1.0, &background, &extras);
      const auto c = Clock::now();
      cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
      convert_s += seconds_since(c);
    }
    render_s = seconds_since(t0);
    render_cpu = cpu_seconds() - c0;
    cv::setNumThreads(threads);
  }

  std::atomic<bool> cancel{false};
  ExportEvents events;
  events.status = [](const std::string& m, const std::string&) { std::fprintf(stderr, "  %s\n", m.c_str()); };
  double c0 = cpu_seconds();
  t0 = Clock::now();
  const ExportResult res = run_export(req, events, cancel);
  const double export_s = seconds_since(t0);
  const double export_cpu = cpu_seconds() - c0;
  if (res.outcome != ExportOutcome::Success) {
    std::fprintf(stderr, "export failed: %s\n%s\n", res.error.c_str(), res.ffmpeg_log.c_str());
    return 1;
  }

  // The very same frames, raw in RAM.
  const std::string raw = (dir / "frames.bgr").string();
  const ProcessResult dec = run_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", req.output_path,
                                         "-f", "rawvideo", "-pix_fmt", "bgr24", raw});
  if (dec.exit_code != 0) {
    std::fprintf(stderr, "decode failed: %s\n", dec.err.c_str());
    return 1;
  }
  std::vector<std::string> enc = build_export_command(1920, 1080, 30, mix_copy, (dir / "encode_only.mp4").string());
  for (auto& a : enc)
    if (a == "-") a = raw;
  enc.insert(enc.begin() + 1, {"-hide_banner", "-loglevel", "error"});
  c0 = cpu_seconds();
  t0 = Clock::now();
  const ProcessResult e = run_process(enc);
  const double encode_only_s = seconds_since(t0);
  const double encode_cpu = cpu_seconds() - c0;
  if (e.exit_code != 0) {
    std::fprintf(stderr, "encode failed: %s\n", e.err.c_str());
    return 1;
  }

  std::printf("frames: %d\n", res.frames_written);
  std::printf("mixdown_s: %.2f (made once, not in either figure)\n", mix_s);
  std::printf("export_s: %.2f\n", export_s);
  std::printf("encode_only_s: %.2f\n", encode_only_s);
  std::printf("ratio: %.3f (target <= 1.10)\n", export_s / encode_only_s);
  std::printf("render_only_s: %.2f (%.1f ms per frame on one thread, cpu %.2f s)\n", render_s,
              1000.0 * render_s / std::max(1, res.frames_written), render_cpu);
  const double per = 1000.0 / std::max(1, res.frames_written);
  std::printf("  per frame (ms):");
  for (size_t i = 0; i < stats.seconds.size(); ++i)
    std::printf(" %s %.1f", render_stage_name(static_cast<RenderStage>(i)), stats.seconds[i] * per);
  std::printf("\n  layers (ms): compose %.1f convert %.1f shapes %.1f texts %.1f waveform %.1f; to bgr %.1f\n",
              layers.compose * per, layers.convert * per, layers.shapes * per, layers.texts * per,
              layers.waveform * per, convert_s * per);
  std::printf("cpu_s: export %.2f, encode_only %.2f, ratio %.3f\n", export_cpu, encode_cpu, export_cpu / encode_cpu);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) std::printf("load average: %.2f (2 cores; others' work skews the wall clock)\n", load[0]);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
