/*
 * Decides where a new scene goes and how it joins the clip before it, and builds the records for
 * new clips. place_scene combines the rules: it finds the preceding clip, settles the crossfade
 * from the requested start, and then may move the scene to carry on a camera move. The remaining
 * functions read or set the marks on a cut, pick an audio track and fill in an audio record.
 */
#include "model/clip_creation.h"

#include <cmath>

#include "model/vocabulary.h"

namespace kr {

namespace {

// Spans that only touch do not overlap: a clip from 0 to 5 leaves 5 to 10 free.
bool overlaps(const Json& clip, double st, double et) {
  return !(et <= start_time(clip) || st >= end_time(clip));
}

}  // namespace

Json new_clip_record(const char* type, double st, double et) {
  return Json{{"id", new_uuid4()}, {"type", type}, {"start_time", st}, {"end_time", et}};
}

ClipPtr preceding_clip(const std::vector<ClipPtr>& track, double st) {
  // This tolerance is wider than the crossfade's: for a scene at 10.0, a clip ending at 9.93
  // precedes it but gets no automatic crossfade.
  for (const auto& c : track)
    if (c && std::abs(end_time(*c) - st) < 0.1) return c;
  return nullptr;
}

bool crossfade_applies(bool option_on, const ClipPtr& preceding, double st) {
  return option_on && preceding && std::abs(st - end_time(*preceding)) < 0.05;
}

std::optional<InheritedCamera> inherited_camera(const std::string& effect, const ClipPtr& preceding,
                                                int media_index) {
  if (effect != vocab::EFFECT_CAMERA_WORK || !preceding) return std::nullopt;
  const auto end_region = rect_of(*preceding, "rect_end");
  if (!end_region || media_index_of(*preceding, -1) != media_index) return std::nullopt;
  return InheritedCamera{*end_region, end_time(*preceding)};
}

std::string free_audio_track(const TrackTable& tracks, double st, double et) {
  for (const char* name : {vocab::AUDIO_TRACKS[2], vocab::AUDIO_TRACKS[1], vocab::AUDIO_TRACKS[0]}) {
    // A track absent from the table counts as free.
    const auto* clips = tracks.find(name);
    bool taken = false;
    if (clips)
      for (const auto& c : *clips) taken = taken || (c && overlaps(*c, st, et));
    if (!taken) return name;
  }
  return vocab::AUDIO_TRACKS[2];
}

SceneSlot place_scene(const std::vector<ClipPtr>& track, double st, const Region& marked_start,
                      const std::string& effect, bool crossfade_option, int media_index, double seconds) {
  SceneSlot p{st, st + seconds, marked_start};
  p.preceding = preceding_clip(track, st);
  p.crossfade = crossfade_applies(crossfade_option, p.preceding, st);
  const auto inherited = inherited_camera(effect, p.preceding, media_index);
  // The scene takes over the exact End region and end time, not merely close ones, so the move
  // runs on without a jump or gap. With a clip ending at 9.93 and 5 seconds asked at 10.0, the
  // span becomes 9.93 to 14.93.
  if (inherited && regions_linked(inherited->start_region, marked_start)) {
    p.inherited = true;
    p.rect = inherited->start_region;
    p.st = inherited->start_time;
    p.et = p.st + seconds;
  }
  return p;
}

bool crossfaded_from_previous(const std::vector<ClipPtr>& track, const Json& clip) {
  const ClipPtr previous = clip_ending_at_start_of(track, clip);
  return previous && text(clip, "transition_in") == vocab::TRANSITION_CROSSFADE &&
         text(*previous, "transition_out") == vocab::TRANSITION_CROSSFADE;
}

void set_cut_crossfade(Json& previous, Json& clip, bool on) {
  // Clearing writes null and keeps the key; the accessors read null as missing.
  const Json mark = on ? Json(vocab::TRANSITION_CROSSFADE) : Json(nullptr);
  previous["transition_out"] = mark;
  clip["transition_in"] = mark;
}

Json audio_record(const SoundClip& sound, double st, double et) {
  Json r = new_clip_record("audio", st, et);
  r["file_path"] = sound.file_path;
  r["media_offset"] = 0.0;
  r["media_duration"] = sound.media_duration;
  r["volume"] = 100;
  r["fade_in"] = sound.fade_in;
  r["fade_out"] = sound.fade_out;
  r["waveform"] = sound.waveform;
  r["text"] = sound.text;
  return r;
}

}  // namespace kr
