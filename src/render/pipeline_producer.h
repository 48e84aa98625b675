#pragma once
// The full frame pipeline (background, video tracks, shapes, captions, waveform) as a
// frame producer with its own movie decoders; pictures, fonts and messages go through
// `engine` (shared with the preview in the editor). The export renders at the output
// size for its encoder, playback at the preview's scale for the screen.
#include <memory>
#include <thread>

#include "model/document.h"
#include "render/frames_ahead.h"
#include "render/render_context.h"

namespace kr {

class EngineContext;

// BGR 8UC3 frames at the output size (what the encoder reads).
std::unique_ptr<FrameProducer> make_pipeline_producer(const Document& snapshot, const RenderOptions& options,
                                                      EngineContext& engine);
// BGRA 8UC4 frames at `scale` of the output size (frame_size_at), as the preview shows
// them; `canvas_w`, `canvas_h` place the waveform bars as the preview does.
std::unique_ptr<FrameProducer> make_preview_producer(const Document& snapshot, const RenderOptions& options,
                                                     EngineContext& engine, double scale, int canvas_w, int canvas_h);
// The pictures of the pipeline's first frame decoded into the engine's cache on a thread
// of their own, joined when the result goes: started before anything else, they are
// ready by the time the encoder asks for its first frame (a renderer asking for one
// meanwhile waits for this decode instead of making its own).
std::jthread decode_first_pictures(const Document& snapshot, const RenderOptions& options, EngineContext& engine);

}  // namespace kr
