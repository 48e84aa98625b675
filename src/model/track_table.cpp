/*
 * Holds the tracks as a vector in display order and finds tracks and clips by walking it from the
 * front. Clips are shared handles, so a lookup gives access to the live record, while deep_copy
 * makes records of its own. The undo history builds on that: it is a bounded stack of deep copies.
 * JSON conversion goes track by track and validates the shape on the way in.
 */
#include "model/track_table.h"

#include <algorithm>
#include <stdexcept>

#include "model/vocabulary.h"

namespace kr {

// Built on the first call and kept for the whole run, so the returned reference stays valid.
const std::vector<std::string>& get_track_list() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const vocab::TrackEntry& e : vocab::TRACK_TABLE) out.emplace_back(e.name);
    return out;
  }();
  return names;
}

// Matches anywhere in the name and is case-sensitive: "My Audio 2" gives "Audio", "audio" gives
// nothing.
std::optional<std::string> get_track_category(std::string_view name) {
  for (const char* word : vocab::CATEGORY_WORDS)
    if (name.find(word) != std::string_view::npos) return std::string(word);
  return std::nullopt;
}

int default_track_height(std::string_view name) {
  // A name without a category compares unequal to the audio word and so gets 24.
  const bool audio = get_track_category(name) == vocab::category_word(vocab::TrackCategory::Audio);
  return audio ? 28 : 24;
}

TrackTable TrackTable::standard() {
  TrackTable t;
  for (const auto& name : get_track_list()) t.tracks_.push_back({name, {}});
  return t;
}

// The pointer leads into the track vector, so appending a track can invalidate it.
std::vector<ClipPtr>* TrackTable::find(std::string_view name) {
  for (auto& t : tracks_)
    if (t.name == name) return &t.clips;
  return nullptr;
}

const std::vector<ClipPtr>* TrackTable::find(std::string_view name) const {
  for (const auto& t : tracks_)
    if (t.name == name) return &t.clips;
  return nullptr;
}

const std::vector<ClipPtr>& TrackTable::at(std::string_view name) const {
  if (const auto* clips = find(name)) return *clips;
  throw std::out_of_range("no track " + std::string(name));
}

// Appending may move the tracks in memory: a reference obtained for one track must not be used
// after this call has added another.
std::vector<ClipPtr>& TrackTable::operator[](std::string_view name) {
  if (auto* clips = find(name)) return *clips;
  tracks_.push_back({std::string(name), {}});
  return tracks_.back().clips;
}

TrackTable TrackTable::deep_copy() const {
  TrackTable copy;
  copy.tracks_.reserve(tracks_.size());
  for (const auto& t : tracks_) {
    Track track{t.name, {}};
    track.clips.reserve(t.clips.size());
    // The kr:: is needed because the member function of the same name hides the free one that
    // copies a clip.
    for (const auto& c : t.clips) track.clips.push_back(kr::deep_copy(c));
    copy.tracks_.push_back(std::move(track));
  }
  return copy;
}

ClipPtr TrackTable::find_clip_by_id(std::string_view id) const {
  for (const auto& t : tracks_)
    for (const auto& c : t.clips)
      if (id_of(*c) == id) return c;
  return nullptr;
}

std::optional<std::string> TrackTable::get_track_of_clip(std::string_view id) const {
  for (const auto& t : tracks_)
    for (const auto& c : t.clips)
      if (id_of(*c) == id) return t.name;
  return std::nullopt;
}

// Compares handles, not ids: a clip from a deep copy is not found here even when its id is the
// same.
std::optional<std::string> TrackTable::track_holding(const ClipPtr& clip) const {
  for (const auto& t : tracks_)
    if (std::find(t.clips.begin(), t.clips.end(), clip) != t.clips.end()) return t.name;
  return std::nullopt;
}

double TrackTable::project_end() const {
  double end = 0.0;
  for (const auto& t : tracks_)
    for (const auto& c : t.clips) end = std::max(end, end_time(*c));
  return end;
}

size_t TrackTable::clip_count() const {
  size_t n = 0;
  for (const auto& t : tracks_) n += t.clips.size();
  return n;
}

// Missing tracks go to the end in standard order; those already present, including non-standard
// ones, keep their places.
void TrackTable::add_missing_standard_tracks() {
  for (const auto& name : get_track_list())
    if (!contains(name)) tracks_.push_back({name, {}});
}

Json TrackTable::to_json() const {
  Json out = Json::object();
  for (const auto& t : tracks_) {
    Json list = Json::array();
    for (const auto& c : t.clips) list.push_back(*c);
    out[t.name] = std::move(list);
  }
  return out;
}

// Fills a local table, so a throw part way leaves no half-read table behind. Tracks come in the
// order the JSON object yields its members.
TrackTable TrackTable::from_json(const Json& tracks) {
  if (!tracks.is_object()) throw std::runtime_error("\"tracks\" is not an object");
  TrackTable table;
  for (const auto& [name, list] : tracks.items()) {
    if (!list.is_array()) throw std::runtime_error("track \"" + name + "\" is not a list");
    Track track{name, {}};
    for (const auto& record : list) {
      if (!record.is_object())
        throw std::runtime_error("a clip of track \"" + name + "\" is not an object");
      track.clips.push_back(make_clip(record));
    }
    table.tracks_.push_back(std::move(track));
  }
  return table;
}

// The deep copy is essential: with shared clips, later edits would change the snapshot too. The
// oldest entries go once the limit is passed, so with a depth of 20 the 21st push drops the first,
// and a depth of 0 keeps nothing.
void UndoHistory::push(const TrackTable& table) {
  snapshots_.push_back(table.deep_copy());
  while (snapshots_.size() > max_depth_) snapshots_.erase(snapshots_.begin());
}

// The snapshot is moved out, so the caller becomes its owner. Its clips are other records than
// those of the table it was taken from, and handles into that table do not point into it.
std::optional<TrackTable> UndoHistory::pop() {
  if (snapshots_.empty()) return std::nullopt;
  TrackTable t = std::move(snapshots_.back());
  snapshots_.pop_back();
  return t;
}

// Does nothing on an empty history. A snapshot already dropped by the depth limit does not come
// back.
void UndoHistory::discard_newest() {
  if (!snapshots_.empty()) snapshots_.pop_back();
}

}  // namespace kr
