// Memory of exporting a comic book: a 200-page CBZ of A4 line-art scans (2480x3508
// JPEG, 0.15 s each, 640x360) exported with `kinoroll --export`, its peak resident
// memory (/usr/bin/time -f %M) beside that of the very same pages as loose files, and
// the picture budget both run under. Pages come out of the archive one entry at a time
// and are held in the same picture cache, so the book should cost what the loose files
// cost: the program, the budget, and an entry's bytes while it is decoded.
//
// Usage: book_bench [pages] [work folder]
//        (defaults: 200, /var/tmp/kinoroll-book-bench; KINOROLL_CACHE_MB defaults to 256
//        here so the bound shows well below the machine's memory)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../tests/support/book_fixtures.h"  // the archive writer the tests use
#include "../tests/support/temp_dir.h"
#include "bench_export.h"
#include "bench_media.h"
#include "model/book_path.h"
#include "render/picture_cache.h"

using namespace kr;
namespace fs = std::filesystem;

constexpr double PAGE_SECONDS = 0.15;

int main(int argc, char** argv) {
  const int pages = std::max(1, argc > 1 ? std::atoi(argv[1]) : 200);
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path("/var/tmp/kinoroll-book-bench");
  setenv("KINOROLL_CACHE_MB", "256", 0);
  fs::create_directories(dir / "loose");
  const std::string book = (dir / "volume.cbz").string();

  std::vector<std::string> loose, in_book;
  std::vector<kr::test::ArchiveItem> entries;
  for (int i = 0; i < pages; ++i) {
    const std::string name = "p" + std::to_string(i + 1) + ".jpg";
    const fs::path file = dir / "loose" / name;
    if (!fs::exists(file)) cv::imwrite(file.string(), kr::bench::line_art_page(2480, 3508, 2000 + i));
    entries.push_back({name, kr::test::read_all(file.string())});
    loose.push_back(file.string());
    in_book.push_back(book_page_path(book, i + 1));
  }
  if (!fs::exists(book)) kr::test::write_archive(book, entries);
  entries.clear();
  std::printf("project: %d distinct 2480x3508 JPEG pages, %.2f s each, 640x360, 30 fps, in %s\n", pages,
              PAGE_SECONDS, dir.c_str());
  std::printf("picture budget: %zu MB (KINOROLL_CACHE_MB=%s)\n", default_picture_budget() >> 20,
              std::getenv("KINOROLL_CACHE_MB"));

  long peak_kb[2] = {0, 0};
  double wall_s[2] = {0, 0};
  const std::vector<std::string>* media[2] = {&in_book, &loose};
  const char* names[2] = {"book", "loose"};
  for (int k = 0; k < 2; ++k) {
    const std::string project = kr::bench::write_project(kr::bench::page_walk_project(*media[k], PAGE_SECONDS), dir / (std::string(names[k]) + ".json"));
    const kr::bench::CommandRun run = kr::bench::time_cli_export(project, (dir / "out.mp4").string(), dir);
    if (!run.ok) {
      std::fprintf(stderr, "kinoroll --export (%s) failed: %s\n", names[k], run.err.c_str());
      return 1;
    }
    peak_kb[k] = run.peak_rss_kb;
    wall_s[k] = run.wall_s;
  }
  const double budget_mb = default_picture_budget() / 1e6;
  std::printf("peak_rss_mb book: %.0f, loose files: %.0f (budget %.0f)\n", peak_kb[0] * 1024 / 1e6,
              peak_kb[1] * 1024 / 1e6, budget_mb);
  std::printf("book_over_loose_mb: %.0f\n", (peak_kb[0] - peak_kb[1]) * 1024 / 1e6);
  std::printf("end_to_end_s book: %.2f, loose files: %.2f, ratio %.3f\n", wall_s[0], wall_s[1], wall_s[0] / wall_s[1]);
  std::printf("load average: %.2f (2 cores; others' work skews the wall clock)\n", kr::bench::load_average());
  return 0;
}
