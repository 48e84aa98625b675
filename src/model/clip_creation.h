#pragma once
// The rules that join a new scene to the one before it (crossfade, camera work carried
// on), the free audio track for a movie's sound, and the audio record of a sound file.
#include <optional>
#include <string>
#include <vector>

#include "model/camera_region.h"
#include "model/clip.h"
#include "model/track_table.h"

namespace kr {

// Every new scene, caption and shape lasts this long.
inline constexpr double NEW_CLIP_SECONDS = 5.0;

// A record of the kind with a fresh id and its span; the caller adds the rest.
Json new_clip_record(const char* type, double st, double et);

// The first clip of the track whose end lies within 0.1 s of `st` (the clip a new scene
// at `st` follows).
ClipPtr preceding_clip(const std::vector<ClipPtr>& track, double st);
// The automatic crossfade joins a new scene at `st` to its preceding clip when that
// clip ends within 0.05 s of `st`.
bool crossfade_applies(bool option_on, const ClipPtr& preceding, double st);

// Camera work carried on from the preceding clip: its End region and its end time, when
// the effect is camera work and the preceding clip shows the same medium.
struct InheritedCamera {
  Region start_region{};
  double start_time = 0.0;
};
std::optional<InheritedCamera> inherited_camera(const std::string& effect, const ClipPtr& preceding,
                                                int media_index);

// Where a new scene at `st` goes on its track: its span, its Start region (the marked one,
// or the End region of the clip it carries the camera work on from), and whether it is
// joined by a crossfade to the clip before it.
struct SceneSlot {
  double st = 0.0;
  double et = 0.0;
  Region rect{};
  ClipPtr preceding;  // the clip it follows, if any
  bool inherited = false;
  bool crossfade = false;
};
// Camera work is carried on only while the marked Start region is still the one that
// continues the preceding clip: a Start box the user has drawn elsewhere wins.
SceneSlot place_scene(const std::vector<ClipPtr>& track, double st, const Region& marked_start,
                      const std::string& effect, bool crossfade_option, int media_index,
                      double seconds = NEW_CLIP_SECONDS);

// Whether both sides of the cut before `clip` (its track's clip ending within 0.05 s of
// its start) are marked for a crossfade.
bool crossfaded_from_previous(const std::vector<ClipPtr>& track, const Json& clip);
// Marks or clears the crossfade on both sides of a cut.
void set_cut_crossfade(Json& previous, Json& clip, bool on);

// "Audio 3", "Audio 2", "Audio 1": the first on which no clip overlaps [st, et); "Audio 3"
// when all three are taken.
std::string free_audio_track(const TrackTable& tracks, double st, double et);

// An audio clip of a sound file, from `st` to `et`, heard from the file's start.
struct SoundClip {
  std::string file_path;
  double media_duration = 0.0;
  std::vector<double> waveform;
  std::string text;
  double fade_in = 0.0;
  double fade_out = 0.0;
};
Json audio_record(const SoundClip& sound, double st, double et);

}  // namespace kr
