// Memory of a long project: many distinct large pictures, each shown briefly. Builds a
// project of N distinct A4 line-art scans (2480x3508 PNG, 0.15 s each) at 640x360 and
// times `kinoroll --export` from start to exit, with its peak resident memory
// (/usr/bin/time -f %M), against ffmpeg encoding the very same frames from RAM. The
// decoded pages far outweigh the small frames, so without a bound memory grows by 26 MB
// a page; the picture budget (KINOROLL_CACHE_MB, passed through) keeps it flat.
//
// Usage: memory_bench [pages] [work folder] [rounds]
//        (defaults: 120, /var/tmp/kinoroll-memory-bench, 2; pages already in the folder
//        are reused)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "bench_export.h"
#include "bench_media.h"
#include "render/picture_cache.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

constexpr double PAGE_SECONDS = 0.15;

Document long_project(const fs::path& dir, int pages) {
  std::vector<std::string> media;
  for (int i = 0; i < pages; ++i) {
    const fs::path path = dir / ("page" + std::to_string(i) + ".png");
    if (!fs::exists(path)) cv::imwrite(path.string(), kr::bench::line_art_page(2480, 3508, 1000 + i));
    media.push_back(path.string());
  }
  return kr::bench::page_walk_project(media, PAGE_SECONDS);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = std::max(1, argc > 1 ? std::atoi(argv[1]) : 120);
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path("/var/tmp/kinoroll-memory-bench");
  const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 2);
  fs::create_directories(dir);
  std::printf("project: %d distinct 2480x3508 pages, %.2f s each, 640x360, 30 fps, in %s\n", pages, PAGE_SECONDS,
              dir.c_str());
  const Document doc = long_project(dir, pages);
  const std::string project = kr::bench::write_project(doc, dir / "long.json");
  const std::string out = (dir / "long.mp4").string();
  const char* env = std::getenv("KINOROLL_CACHE_MB");
  std::printf("picture budget: %zu MB (%s)\n", default_picture_budget() >> 20,
              env ? "KINOROLL_CACHE_MB" : "default");

  double best_cli = 1e300, best_floor = 1e300, best_other = 1e300;
  long peak_kb = 0, other_kb = 0;
  const std::optional<std::string> other = kr::bench::compared_program();
  std::optional<kr::bench::EncoderFloor> floor;
  for (int round = 0; round < rounds; ++round) {
    const kr::bench::CommandRun run = kr::bench::time_cli_export(project, out, dir);
    if (!run.ok) {
      std::fprintf(stderr, "kinoroll --export failed: %s\n", run.err.c_str());
      return 1;
    }
    best_cli = std::min(best_cli, run.wall_s);
    peak_kb = std::max(peak_kb, run.peak_rss_kb);
    if (!floor) floor.emplace(out, 640, 360, 30, std::nullopt, dir);
    const double f = floor && floor->ok() ? floor->time_once() : -1;
    if (f < 0) return 1;
    best_floor = std::min(best_floor, f);
    if (other) {
      const kr::bench::CommandRun o = kr::bench::time_cli_export(project, out, dir, *other);
      if (!o.ok) {
        std::fprintf(stderr, "%s --export failed: %s\n", other->c_str(), o.err.c_str());
        return 1;
      }
      best_other = std::min(best_other, o.wall_s);
      other_kb = std::max(other_kb, o.peak_rss_kb);
    }
    std::fprintf(stderr, "  round %d of %d: %.2f s, %ld MB, floor %.2f s (load %.2f)\n", round + 1, rounds,
                 run.wall_s, run.peak_rss_kb / 1024, f, kr::bench::load_average());
  }
  std::printf("peak_rss_mb: %.0f (largest of %d runs; target < 1200)\n", peak_kb * 1024 / 1e6, rounds);
  std::printf("end_to_end_s: %.2f (kinoroll --export, start to exit, best of %d)\n", best_cli, rounds);
  if (other)
    std::printf("%s: peak_rss_mb %.0f, end_to_end_s %.2f, ratio %.3f\n", other->c_str(), other_kb * 1024 / 1e6,
                best_other, best_other / best_floor);
  std::printf("encode_only_s: %.2f (best of %d)\n", best_floor, rounds);
  std::printf("ratio: %.3f\n", best_cli / best_floor);
  std::printf("load average: %.2f (2 cores; others' work skews the wall clock)\n", kr::bench::load_average());
  return 0;
}
