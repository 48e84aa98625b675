#pragma once
// What a renderer needs to make the picture of one instant. Preview and export each hold
// their own RenderContext: they share the PictureCache (thread-safe) and the FontCache,
// but each has its own MovieSource, since a movie decoder keeps a position and must
// never be driven by two threads.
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
};

class PictureCache;  // picture_cache.h: media path -> one decoded cv::Mat (BGR or BGRA)
class MovieSource;   // movie_source.h: decoders and decode state per clip id; one per renderer
class FontCache;     // fonts.h

struct RenderContext {
  const Document* doc = nullptr;
  PictureCache* pictures = nullptr;
  MovieSource* movies = nullptr;
  FontCache* fonts = nullptr;
  RenderOptions options;
  // Optional per-stage timing (benchmarks); nullptr costs nothing.
  RenderStats* stats = nullptr;
  // Where a clip that cannot be drawn is named (standard error when empty), and the
  // clips named so far: each once per renderer, not once per frame.
  DiagnosticSink diagnostics;
  std::set<std::string> reported_clips;
};

}  // namespace kr
