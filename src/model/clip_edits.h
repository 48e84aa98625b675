#pragma once
// Deleting, splitting, copying and pasting clips on the track table. The window's
// commands add the undo snapshot, the selection and the messages around these.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/clip.h"
#include "model/track_table.h"

namespace kr {

struct DeleteOutcome {
  int removed = 0;  // selected clips found in the table
  bool audio_changed = false;
};
// Removes, for every given clip, each clip of its track that has the same id.
DeleteOutcome delete_clips(TrackTable& tracks, const std::vector<ClipPtr>& clips);

// A cut closer than this to either end of a clip is refused.
constexpr double SPLIT_MARGIN = 0.1;

// Shortens `clip` to end at t and returns the right-hand piece (a copy with a new id
// that runs on to the former end), or nothing when t is within the margin of an end.
// Movies and sounds keep their media continuous across the cut and lose their
// transitions there; sounds also lose their fades at the cut.
ClipPtr split_clip(Json& clip, double t);

struct SplitOutcome {
  // For each selected clip in order: the clip itself when it was not split, otherwise
  // its right-hand piece.
  std::vector<ClipPtr> selection;
  int split = 0;
  bool audio_changed = false;
};
// Splits every selected clip at t; each right-hand piece goes to the end of its clip's
// track. Clips no longer in the table are left out.
SplitOutcome split_clips(TrackTable& tracks, const std::vector<ClipPtr>& selected, double t);

// Key that names, on a clipboard copy only, the track its clip came from.
inline constexpr const char* ORIG_TRACK_KEY = "_orig_track";

// Deep copies of the selected clips in selection order, each marked with its track.
// Clips no longer in the table are left out.
std::vector<ClipPtr> copy_clips(const TrackTable& tracks, const std::vector<ClipPtr>& selected);

// Pasting keeps clips of a kind among the three tracks of their category.
std::string paste_category(const Json& clip);  // "Video", "Audio", "Text" or "Shape"
// The category's tracks by ascending number ("Video 1", "Video 2", "Video 3").
std::vector<std::string> category_tracks(const std::string& category);

struct PasteOutcome {
  std::vector<ClipPtr> pasted;  // in clipboard order
  bool audio_changed = false;
};
// Pastes copies of the clipboard at the playhead, keeping the copies' time distances
// and their arrangement over each category's tracks. A target row moves its own
// category there; every other category follows `layer_choices` (category -> track).
PasteOutcome paste_clips(TrackTable& tracks, const std::vector<ClipPtr>& clipboard, double playhead,
                         const std::optional<std::string>& target_track,
                         const std::map<std::string, std::string>& layer_choices);

}  // namespace kr
