// Cost of reading a scan-sized comic page (2480 x 3508): panel detection on one core
// after decoding, and `kinoroll --panels` from start to exit on the page as a JPEG file.
// Best of the rounds; the number of panels found shows the figures are of a real reading.
//   panels_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "analysis/panel_detection.h"
#include "util/process.h"
#include "bench_clock.h"
#include "bench_export.h"
#include "bench_media.h"

using namespace kr;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const cv::Mat page = bench::comic_page(2480, 3508, 11);

  cv::setNumThreads(1);
  double best_detect = 1e9;
  std::size_t found = 0;
  for (int i = 0; i < rounds; ++i) {
    const double t0 = bench::thread_cpu_seconds();
    found = detect_panels(page).size();
    best_detect = std::min(best_detect, bench::thread_cpu_seconds() - t0);
  }

  const std::filesystem::path file = std::filesystem::temp_directory_path() / "kinoroll-panels-bench.jpg";
  cv::imwrite(file.string(), page, {cv::IMWRITE_JPEG_QUALITY, 92});
  double best_cli = 1e9;
  bool cli_ok = true;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    const ProcessResult r = run_process({bench::kinoroll_program(), "--panels", file.string()});
    best_cli = std::min(best_cli, std::chrono::duration<double>(Clock::now() - t0).count());
    cli_ok = cli_ok && r.exit_code == 0;
  }
  std::filesystem::remove(file);

  std::printf("page 2480x3508, %zu panels found (8 drawn), best of %d rounds\n", found, rounds);
  std::printf("detect_panels, one core, decoded page: %7.1f ms  (target < 150 ms)\n", best_detect * 1e3);
  std::printf("kinoroll --panels PAGE.jpg, end to end: %7.1f ms  (target < 500 ms)%s\n", best_cli * 1e3,
              cli_ok ? "" : "  [the program failed]");
  return cli_ok ? 0 : 1;
}
