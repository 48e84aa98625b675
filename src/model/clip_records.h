#pragma once
// The records that the clip creation commands put on the timeline, made from what the
// panel's fields hold. No widgets here.
#include <string>
#include <vector>

#include "model/camera_region.h"
#include "model/clip_creation.h"
#include "model/clip_fields.h"

namespace kr {

// The medium a scene shows. A movie names its file and its length; a still only its index.
struct SceneMedium {
  int index = 0;
  bool movie = false;
  std::string file_path;
  double media_duration = NEW_CLIP_SECONDS;
};

// A still ("video") or "movie" scene from `st` to `et`. Positions come in percent as the
// fields show them; the key colour only when keying is switched on.
Json scene_record(const SceneMedium& medium, double st, double et, const Region& rect, const Region& rect_end,
                  const SceneFields& f, bool crossfade_in);
// A caption of `f.text` (already trimmed), five seconds from `st`; fades are left to
// later edits.
Json caption_record(const TextFields& f, double st);
// A centred box of 30 % of the frame, or for a line the middle 30 % of the centre line;
// five seconds from `st`.
Json shape_record(const ShapeFields& f, double st);

// A drawn shape: the tab's fields and the geometry the drag gave, from `st` for five
// seconds.
Json drawn_shape_record(const ShapeFields& f, double st, const Json& geometry);
// A recorded take from `st`, with the audio tab's volume and fades.
Json recording_record(const std::string& path, double st, double duration, const AudioFields& f,
                      std::vector<double> waveform, const std::string& name);

}  // namespace kr
