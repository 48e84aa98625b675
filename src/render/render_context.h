#pragma once
// What a renderer needs to make the picture of one instant. Preview and export each hold
// their own RenderContext: they share an EngineContext (decoded pictures, fonts, layer
// pictures, thread-safe), but each has its own MovieSource, since a movie decoder keeps
// a position and must never be driven by two threads.
#include <set>
#include <string>

#include "util/diagnostics.h"

namespace kr {

struct Document;
struct RenderStats;

struct RenderOptions {  // panel settings that are not in the project file
  bool show_waveform = false;
  std::string waveform_color_hex = "#ffffff";
  double crossfade_sec = 0.5;  // CROSSFADE_SEC

  // Colour keying is switched off for every clip while a timeline drag is in progress
  // (is_dragging_timeline), and for the clip with this id while the keying eyedropper
  // waits for a click (is_eyedropper_active with the active clip's id; empty: none).
  bool keying_suspended = false;
  std::string unkeyed_clip_id;

  // A picture too large for the budget is held shrunk; a clip showing a small region of
  // it large gets that part read at the detail it is shown at. The preview goes without
  // and draws from the shrunk copy: no wait for a decode on a click.
  bool full_detail = true;
};

class EngineContext;  // engine_context.h: caches, fonts, random generator, diagnostics
class MovieSource;    // movie_source.h: decoders and decode state per clip id; one per renderer

struct RenderContext {
  const Document* doc = nullptr;
  // Without an engine no scene picture and no layer is drawn: only the background.
  EngineContext* engine = nullptr;
  MovieSource* movies = nullptr;
  RenderOptions options;
  // Optional per-stage timing (benchmarks); nullptr costs nothing.
  RenderStats* stats = nullptr;
  // A clip that cannot be drawn is named in the engine's diagnostics, once per renderer:
  // as a warning where the gap would otherwise go unseen (a video being written), as
  // detail where it is in plain view (the preview shows the empty clip).
  Level clip_failure_level = Level::Warning;
  std::set<std::string> reported_clips;  // the clips named so far
};

}  // namespace kr
