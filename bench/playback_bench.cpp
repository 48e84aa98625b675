// Playback as the editor runs it: the real window (1400x900, its preview at the size the
// layout gives it) plays 10 s of a project with 1920x1080 output at 30 fps, the frames
// rendered ahead on their own thread, the window's thread only showing them. Prints the
// counts playback itself writes when it stops (frames due, shown, late, skipped), for
// the demo project and for a comic page walk (large pages, a new one every 2 s), with
// the machine's load at the time: the figures only mean something on an idle machine.
//
// Usage: playback_bench [seconds] (default 10). Run with QT_QPA_PLATFORM=offscreen and
// SDL_AUDIODRIVER=dummy (set here when unset).
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "app/demo_project.h"
#include "app/kinoroll_gui.h"
#include "bench_clock.h"
#include "bench_export.h"
#include "bench_media.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

void set_default_env(const char* name, const char* value) {
  if (qgetenv(name).isEmpty()) qputenv(name, value);
}

// The project as a user opens it, then made 1920x1080.
void open_at_1080p(KinorollGUI& gui, const std::string& project) {
  gui.load_project(project);
  Document doc = gui.document.snapshot();
  doc.settings.out_w = 1920;
  doc.settings.out_h = 1080;
  gui.document.replace(std::move(doc));
}

std::string comic_walk_project(const fs::path& dir) {
  std::vector<std::string> pages;
  for (unsigned i = 0; i < 6; ++i) {
    const fs::path path = dir / ("comic" + std::to_string(i) + ".jpg");
    if (!fs::exists(path)) cv::imwrite(path.string(), kr::bench::comic_page(3000, 4200, 11 + i));
    pages.push_back(path.string());
  }
  Document doc = kr::bench::page_walk_project(pages, 2.0);
  return kr::bench::write_project(doc, dir / "comic_walk.json");
}

// Plays `seconds` from the start through the window's own event loop.
void play(QApplication& app, KinorollGUI& gui, const char* name, double seconds) {
  gui.set_playhead(0.0);
  gui.update_preview();
  app.processEvents();
  const double load_before = kr::bench::load_average();
  const double cpu0 = kr::bench::process_cpu_seconds();
  gui.toggle_playback();
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, [&] {
    if (gui.playback.is_playing) gui.toggle_playback();
    loop.quit();
  });
  loop.exec();
  const double cpu = kr::bench::process_cpu_seconds() - cpu0;
  const auto& c = gui.playback.last_counts;
  std::printf("%-12s preview %dx%d of 1920x1080: ", name, gui.preview.preview_w_curr, gui.preview.preview_h_curr);
  if (c)
    std::printf("due %lld, shown %lld, late %lld, skipped %lld (%.1f %% late)", c->due, c->shown, c->late, c->skipped,
                c->shown ? 100.0 * c->late / c->shown : 0.0);
  std::printf("  processor %.0f %% of one core; load average %.2f before, %.2f after\n", 100.0 * cpu / seconds,
              load_before, kr::bench::load_average());
}

}  // namespace

int main(int argc, char** argv) {
  set_default_env("QT_QPA_PLATFORM", "offscreen");
  set_default_env("SDL_AUDIODRIVER", "dummy");
  QApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const fs::path dir = fs::temp_directory_path() / "kinoroll_playback_bench";
  fs::create_directories(dir);

  KinorollGUI gui(nullptr, false);
  gui.resize(1400, 900);
  gui.show();
  app.processEvents();
  gui.panel.fps_var.set(30);

  open_at_1080p(gui, write_demo_project((dir / "demo").string()));
  app.processEvents();
  play(app, gui, "demo", seconds);

  open_at_1080p(gui, comic_walk_project(dir));
  app.processEvents();
  play(app, gui, "comic walk", seconds);
  return 0;
}
