/*
 * Deletes, splits, copies and pastes selected clips on a track table. Copying notes each clip's
 * track inside the copy under ORIG_TRACK_KEY; pasting reads that note to choose a track, then
 * removes it before the record joins the table. The track choice moves all copies of one category
 * by the same number of rows, worked out once before the first copy is placed. The outcomes also
 * tell the caller whether audio clips were touched.
 */
#include "model/clip_edits.h"

#include <algorithm>

namespace kr {

namespace {

bool plays_media(const std::string& kind) { return kind == "movie" || kind == "audio"; }
bool is_scene(const std::string& kind) { return kind == "video" || kind == "movie"; }

}  // namespace

// The count goes up once per selected clip found on a track, even if several records there share
// its id and are erased together.
DeleteOutcome delete_clips(TrackTable& tracks, const std::vector<ClipPtr>& clips) {
  DeleteOutcome out;
  for (const auto& sel : clips) {
    if (!sel) continue;
    const std::string id = id_of(*sel);
    // A record without an id (hand-edited file) is removed alone, not with every other one.
    const auto track = id.empty() ? tracks.track_holding(sel) : tracks.get_track_of_clip(id);
    if (!track) continue;
    auto& list = tracks[*track];
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const ClipPtr& c) { return id.empty() ? c == sel : id_of(*c) == id; }),
               list.end());
    if (type_of(*sel) == "audio") out.audio_changed = true;
    ++out.removed;
  }
  return out;
}

// Shortens the given clip in place to the left part and returns the right part, which the caller
// must put on a track. Returns null and leaves the clip untouched unless the cut lies more than
// SPLIT_MARGIN inside both ends.
ClipPtr split_clip(Json& clip, double t) {
  const double start = start_time(clip), end = end_time(clip);
  if (!(t > start + SPLIT_MARGIN && t < end - SPLIT_MARGIN)) return nullptr;
  // Copied before the left part is changed, so the right part keeps the original transition out
  // and fade-out.
  ClipPtr right = make_clip(clip);
  (*right)["id"] = new_uuid4();
  clip["end_time"] = t;
  (*right)["start_time"] = t;
  (*right)["end_time"] = end;

  const std::string kind = type_of(clip);
  // The right part starts further into the medium, by timeline seconds times speed: a clip from 10
  // to 20 at x2 with offset 1, cut at 13, gives 1 + 3 × 2 = 7.
  if (plays_media(kind)) {
    (*right)["media_offset"] = num(clip, "media_offset", 0.0) + (t - start) * clip_speed(clip);
    clip["transition_out"] = nullptr;
    (*right)["transition_in"] = nullptr;
  }
  // The fades at the cut go to zero so the sound does not dip there; the outer fades stay.
  if (kind == "audio") {
    clip["fade_out"] = 0.0;
    (*right)["fade_in"] = 0.0;
  }
  return right;
}

SplitOutcome split_clips(TrackTable& tracks, const std::vector<ClipPtr>& selected, double t) {
  SplitOutcome out;
  for (const auto& sel : selected) {
    if (!sel) continue;
    const auto track = tracks.track_holding(sel);
    if (!track) continue;
    ClipPtr right = split_clip(*sel, t);
    if (!right) {
      // A clip that cannot be cut at this time stays selected as it was; for a cut one, the right
      // part takes its place in the selection.
      out.selection.push_back(sel);
      continue;
    }
    tracks[*track].push_back(right);
    out.selection.push_back(right);
    ++out.split;
    if (type_of(*sel) == "audio") out.audio_changed = true;
  }
  return out;
}

// The copies are deep, so later edits on the tracks do not reach them. Clips that are on no track
// are left out.
std::vector<ClipPtr> copy_clips(const TrackTable& tracks, const std::vector<ClipPtr>& selected) {
  std::vector<ClipPtr> out;
  for (const auto& sel : selected) {
    if (!sel) continue;
    const auto track = tracks.track_holding(sel);
    if (!track) continue;
    ClipPtr copy = deep_copy(sel);
    (*copy)[ORIG_TRACK_KEY] = *track;
    out.push_back(std::move(copy));
  }
  return out;
}

std::string paste_category(const Json& clip) {
  const std::string kind = type_of(clip);
  if (kind == "audio") return "Audio";
  if (kind == "text") return "Text";
  if (kind == "shape") return "Shape";
  // Movies, and records with a missing or unknown type, land here as well.
  return "Video";
}

std::vector<std::string> category_tracks(const std::string& category) {
  return {category + " 1", category + " 2", category + " 3"};
}

namespace {

std::optional<int> category_position(const std::string& category, const std::string& track) {
  const auto list = category_tracks(category);
  auto it = std::find(list.begin(), list.end(), track);
  if (it == list.end()) return std::nullopt;
  return static_cast<int>(it - list.begin());
}

// The lowest-numbered track each category's copies came from (the first copy's track
// when it is not one of the category's three).
std::map<std::string, std::string> base_tracks(const std::vector<ClipPtr>& clipboard) {
  std::map<std::string, std::string> base;
  for (const auto& c : clipboard) {
    const std::string category = paste_category(*c);
    const std::string orig = text(*c, ORIG_TRACK_KEY);
    // emplace inserts only for the first copy of a category; later copies can only lower the row.
    // Copies from "Video 3" and then "Video 1" give the base "Video 1".
    auto [it, first] = base.emplace(category, orig);
    if (first) continue;
    const auto now = category_position(category, it->second);
    const auto candidate = category_position(category, orig);
    if (now && candidate && *candidate < *now) it->second = orig;
  }
  return base;
}

// Rows each category moves by: to the target row for its own category, to the panel's
// layer choice for the others.
std::map<std::string, int> category_shifts(const std::map<std::string, std::string>& base,
                                           const std::optional<std::string>& target_track,
                                           const std::map<std::string, std::string>& layer_choices) {
  std::map<std::string, int> shift;
  for (const auto& [category, base_track] : base) {
    std::string goal;
    if (target_track && category_position(category, *target_track))
      goal = *target_track;
    else if (auto it = layer_choices.find(category); it != layer_choices.end())
      goal = it->second;
    // Base "Video 2" with goal "Video 3" gives 2 - 1 = 1. A goal or base outside the three tracks
    // counts as the first row, so without a target or layer choice the category moves up to its
    // first track.
    shift[category] = category_position(category, goal).value_or(0) -
                      category_position(category, base_track).value_or(0);
  }
  return shift;
}

std::string paste_track(const TrackTable& tracks, const Json& copy, int shift) {
  const std::string category = paste_category(copy);
  const auto list = category_tracks(category);
  const std::string orig = text(copy, ORIG_TRACK_KEY);
  // Clamping keeps the copies on the three tracks, but can bring rows together: with a shift of 1,
  // copies from "Video 2" and "Video 3" both go to "Video 3".
  if (const auto pos = category_position(category, orig)) return list[std::clamp(*pos + shift, 0, 2)];
  // A track the table no longer has would hold the copy out of sight.
  if (!orig.empty() && tracks.contains(orig)) return orig;
  return list.front();
}

}  // namespace

// Entries of the clipboard must not be null, as they are dereferenced unchecked. The clipboard
// itself is left unchanged, so it can be pasted again, with fresh ids each time.
PasteOutcome paste_clips(TrackTable& tracks, const std::vector<ClipPtr>& clipboard, double playhead,
                         const std::optional<std::string>& target_track,
                         const std::map<std::string, std::string>& layer_choices) {
  PasteOutcome out;
  if (clipboard.empty()) return out;
  double earliest = start_time(*clipboard.front());
  // The earliest start lands on the playhead and the gaps between copies are kept: starts of 4 and
  // 7 pasted at 20 become 20 and 23.
  for (const auto& c : clipboard) earliest = std::min(earliest, start_time(*c));
  const auto shifts = category_shifts(base_tracks(clipboard), target_track, layer_choices);

  for (const auto& c : clipboard) {
    ClipPtr copy = deep_copy(c);
    Json& j = *copy;
    const double start = playhead + (start_time(*c) - earliest);
    j["id"] = new_uuid4();
    j["start_time"] = start;
    j["end_time"] = start + (end_time(*c) - start_time(*c));
    const std::string kind = type_of(j);
    if (is_scene(kind)) {
      j["transition_in"] = nullptr;
      j["transition_out"] = nullptr;
    }
    // Must come before the erase below, since paste_track reads the noted track from the copy.
    const std::string track = paste_track(tracks, j, shifts.at(paste_category(j)));
    j.erase(ORIG_TRACK_KEY);
    tracks[track].push_back(copy);
    out.pasted.push_back(copy);
    if (kind == "audio") out.audio_changed = true;
  }
  return out;
}

}  // namespace kr
