#pragma once
// The document's track table: track names in a fixed order, each holding its clips in
// the order they were added. Clips are held by shared handles so the selection can
// point at records; a deep copy (undo snapshot, export snapshot) copies every record.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/clip.h"

namespace kr {

struct Track {
  std::string name;
  std::vector<ClipPtr> clips;
};

// The twelve standard tracks, top to bottom as the timeline lists them.
const std::vector<std::string>& get_track_list();
// "Audio", "Video", "Text" or "Shape" by the word the name contains (tested in that
// order); nothing for other names.
std::optional<std::string> get_track_category(std::string_view name);
// Row height of a track on the timeline (28 for audio, 24 for the rest).
int default_track_height(std::string_view name);

class TrackTable {
 public:
  // The twelve standard tracks, all empty.
  static TrackTable standard();

  std::vector<Track>& tracks() { return tracks_; }
  const std::vector<Track>& tracks() const { return tracks_; }

  // Clips of a track, or nullptr when the table has no such track.
  std::vector<ClipPtr>* find(std::string_view name);
  const std::vector<ClipPtr>* find(std::string_view name) const;
  // Clips of a track; the track is appended (empty) when missing.
  std::vector<ClipPtr>& operator[](std::string_view name);
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // Clips of a track that must exist (throws std::out_of_range otherwise).
  const std::vector<ClipPtr>& at(std::string_view name) const;

  // Copies every record, so the copy shares nothing with this table.
  TrackTable deep_copy() const;

  // First match in table order, each track from first to last.
  ClipPtr find_clip_by_id(std::string_view id) const;
  std::optional<std::string> get_track_of_clip(std::string_view id) const;
  // Track that holds this very record (by identity), if any.
  std::optional<std::string> track_holding(const ClipPtr& clip) const;

  // True when any of the named tracks holds a clip.
  template <class Names>
  bool any_clips_on(const Names& names) const {
    for (const auto& name : names)
      if (const auto* clips = find(name); clips && !clips->empty()) return true;
    return false;
  }

  // Latest `end_time` over all clips; 0 when the table is empty.
  double project_end() const;
  size_t clip_count() const;

  // Appends each standard track that is missing, with an empty list.
  void add_missing_standard_tracks();

  Json to_json() const;
  // Throws std::runtime_error (with a readable text) when the value is not an object of
  // lists of objects.
  static TrackTable from_json(const Json& tracks);

 private:
  std::vector<Track> tracks_;
};

// Undo snapshots: whole deep copies of the table, oldest first, at most `max_depth`.
class UndoHistory {
 public:
  static constexpr size_t MAX_UNDO = 20;
  explicit UndoHistory(size_t max_depth = MAX_UNDO) : max_depth_(max_depth) {}

  void push(const TrackTable& table);
  // Newest snapshot, removed from the history; nothing when it is empty.
  std::optional<TrackTable> pop();
  // Drops the newest snapshot without restoring it (an operation that changed nothing).
  void discard_newest();
  void clear() { snapshots_.clear(); }
  size_t size() const { return snapshots_.size(); }
  bool empty() const { return snapshots_.empty(); }

 private:
  size_t max_depth_;
  std::vector<TrackTable> snapshots_;
};

}  // namespace kr
