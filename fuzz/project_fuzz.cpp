// libFuzzer target: a project file's text is parsed as the editor and the command line
// read it, and, when it loads, a few frames of it are rendered at a small scale. Any
// crash, sanitizer report or endless loop here is a fault a user's file could trigger.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "model/document.h"
#include "model/project_file.h"
#include "render/engine_context.h"
#include "render/frame_pipeline.h"
#include "render/movie_source.h"
#include "render/picture_cache.h"
#include "render/render_context.h"

namespace {

// Where the fuzzed project pretends to live; seeds refer to media beside it.
std::string project_path() {
  const char* dir = std::getenv("KINOROLL_FUZZ_DIR");
  return std::string(dir ? dir : "/tmp") + "/project.json";
}

// The instants worth rendering: the start, and the middle of the first few clips.
std::vector<double> probe_times(const kr::Document& doc) {
  std::vector<double> times = {0.0};
  for (const auto& track : doc.tracks.tracks())
    for (const auto& clip : track.clips) {
      if (times.size() >= 4) return times;
      const double mid = (kr::start_time(*clip) + kr::end_time(*clip)) / 2;
      if (mid >= 0 && mid < 1e6) times.push_back(mid);
    }
  return times;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = project_path();
  kr::Document doc;
  try {
    kr::LoadedProject loaded = kr::parse_project(std::string(reinterpret_cast<const char*>(data), size), path);
    if (loaded.tracks) doc.tracks = std::move(*loaded.tracks);
    doc.settings = std::move(loaded.settings);
  } catch (const std::exception&) {
    return 0;  // refused with a message: that is the right outcome
  }
  // The renderer draws at the project's size before scaling; keep the pictures small
  // enough that a run spends its time on logic, not on memory.
  if (static_cast<long long>(doc.settings.out_w) * doc.settings.out_h > 640LL * 480) return 0;

  // One context for the whole run, as one editor session keeps its fonts and caches.
  static kr::EngineContext engine;
  engine.pictures().clear();
  kr::MovieSource movies;
  kr::RenderContext ctx = engine.render_context(&doc, &movies);
  ctx.options.show_waveform = true;
  for (double t : probe_times(doc)) {
    try {
      kr::render_frame(ctx, t, 0.5, nullptr);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
