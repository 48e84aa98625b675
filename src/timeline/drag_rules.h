#pragma once
// The rules of mouse editing on the timeline that need no widget: the drag record,
// snapping of moves and trims, track changes within a category, trim limits and the
// rubber band's touch test. The window's handlers only feed them pointer positions.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/clip.h"
#include "model/track_table.h"
#include "timeline/timeline_layout.h"

namespace kr {

// Moves and trims snap within this many screen pixels.
constexpr double TL_SNAP_PIXELS = 15.0;
// Trims never make a clip shorter than this.
constexpr double TL_MIN_CLIP_SECONDS = 0.5;

// A selected clip as it was when the drag began.
struct DragOrigin {
  std::string id;
  double start = 0.0;
  double end = 0.0;
  std::string track;
  double offset = 0.0;  // media_offset
};
DragOrigin record_origin(const Json& clip, const std::string& track);

// A timeline gesture from its press to its release.
struct TimelineDrag {
  TimelineDrag() = default;
  explicit TimelineDrag(std::string gesture, double x = 0.0, double y = 0.0)
      : mode(std::move(gesture)), start_x(x), start_y(y) {}

  std::string mode;  // "seek", "rubberband", "move", "resize_left", "resize_right"
  double start_x = 0.0;  // canvas position of the press
  double start_y = 0.0;
  std::vector<DragOrigin> orig_times;  // every clip selected at the press, in selection order
  std::string target_clip_id;          // the clip under the press
  bool state_saved = false;            // the drag has changed the document
  std::string merge_key;               // its motions are one step of the document

  const DragOrigin* origin_of(std::string_view id) const;
  bool edits_clips() const { return mode == "move" || mode == "resize_left" || mode == "resize_right"; }
};

// 15 screen pixels in seconds at this zoom.
double snap_threshold(double pixels_per_second);

// The closest candidate to an edge: offers are compared in the order made, and a later
// one wins only when strictly closer, so the first of equally near offers stands.
class SnapSearch {
 public:
  explicit SnapSearch(double threshold) : threshold_(threshold) {}
  void offer(double candidate, double edge);
  // What to add to the drag distance; 0 when nothing lay within the threshold.
  double correction() const { return best_.value_or(0.0); }

 private:
  double threshold_;
  std::optional<double> best_;
};

// A move snaps to the playhead, time 0 and both edges of every clip that is not moving.
std::vector<double> move_snap_candidates(const TrackTable& tracks, const std::vector<ClipPtr>& moving,
                                         double playhead);
// The drag distance of a move after snapping and after stopping the earliest clip at 0.
double snapped_move_delta(const std::vector<DragOrigin>& origins, const std::vector<double>& candidates,
                          double delta, double threshold);

// Rows between two standard tracks in screen order; nothing when either is not one.
std::optional<int> row_offset(const std::string& from_track, const std::string& to_track);
// Each recorded track shifted by `rows` in screen order, or nothing when any clip would
// leave the list or its category (the whole change is refused then).
std::optional<std::vector<std::string>> shifted_tracks(const std::vector<DragOrigin>& origins, int rows);

// A clip handed to another track by a move.
struct TrackChange {
  ClipPtr clip;
  std::string track;
};
// One motion of a move. `pointer_track` is the row under the pointer and `start_track`
// the recorded track of the active clip. Back on the start row the clips return to the
// tracks they started on; over no row they stay where they are. Writes the times and
// tracks of the moving clips and returns the track changes made.
std::vector<TrackChange> apply_move_step(TrackTable& tracks, const std::vector<ClipPtr>& moving,
                                         const std::vector<DragOrigin>& origins,
                                         const std::optional<std::string>& start_track,
                                         const std::optional<std::string>& pointer_track, double delta,
                                         double playhead, double threshold);

// A trim snaps to the playhead, time 0 and the edges of the other clips on its track.
std::vector<double> trim_snap_candidates(const TrackTable& tracks, const DragOrigin& origin, double playhead);

struct TrimResult {
  double start = 0.0;
  double end = 0.0;
  std::optional<double> media_offset;  // movie and audio clips trimmed at the start
};
// New times of a clip trimmed at one end by `delta` seconds: snapped, kept at least
// 0.5 s long, and for movies and sounds kept inside their media.
TrimResult trim_clip_times(const Json& clip, const DragOrigin& origin, bool left_end, double delta,
                           const std::vector<double>& candidates, double threshold);
void apply_trim(Json& clip, const TrimResult& trim);

// Clips touched by a rubber band between two canvas points (touching an edge counts),
// tracks in table order and each track's clips in list order. Tracks without a row are
// not drawn and never hit.
std::vector<ClipPtr> rubber_band_hits(const TrackTable& tracks, const TrackHeights& heights, double ax,
                                      double ay, double bx, double by, double pixels_per_second);

}  // namespace kr
