/*
 * Turns the pointer's travel into new clip times, offsets and tracks for move and trim drags, and
 * finds the clips a rubber band touches. Moves and trims work from the DragOrigin records, not
 * from the clips' current times, so repeated motions never pile up earlier deltas or snaps. A move
 * goes through apply_move_step, which writes to the clips itself. A trim runs from
 * trim_snap_candidates through trim_clip_times, which only computes a result, to apply_trim, which
 * writes it.
 */
#include "timeline/drag_rules.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kr {

DragOrigin record_origin(const Json& clip, const std::string& track) {
  return {id_of(clip), start_time(clip), end_time(clip), track, num(clip, "media_offset", 0.0)};
}

const DragOrigin* TimelineDrag::origin_of(std::string_view id) const {
  for (const auto& o : orig_times)
    if (o.id == id) return &o;
  return nullptr;
}

// At 30 pixels per second the reach is 15 / 30 = 0.5 s, at 150 it is 0.1 s. A zoom of zero or less
// gives 0, which no offer can beat, so snapping is off.
double snap_threshold(double pixels_per_second) {
  return pixels_per_second > 0 ? TL_SNAP_PIXELS / pixels_per_second : 0.0;
}

void SnapSearch::offer(double candidate, double edge) {
  const double d = candidate - edge;
  // The signed distance is kept so that it can be added straight to the drag. Both comparisons are
  // strict: an edge exactly at the threshold does not snap.
  if (std::abs(d) < threshold_ && (!best_ || std::abs(d) < std::abs(*best_))) best_ = d;
}

std::vector<double> move_snap_candidates(const TrackTable& tracks, const std::vector<ClipPtr>& moving,
                                         double playhead) {
  std::unordered_set<const Json*> skip;
  // Clips are told apart by address here. If the moving ones stayed in, they would snap to the
  // place the previous motion left them and stick there.
  for (const auto& c : moving) skip.insert(c.get());
  std::vector<double> out{playhead, 0.0};
  out.reserve(2 + 2 * tracks.clip_count());
  for (const auto& t : tracks.tracks())
    for (const auto& c : t.clips)
      if (!skip.count(c.get())) {
        out.push_back(start_time(*c));
        out.push_back(end_time(*c));
      }
  return out;
}

// All edges of the selection compete for a single correction, which keeps the clips' spacing. A
// clip at 2 to 5 dragged by 2.9, with a candidate at 8 and a 0.5 s threshold, has its end at 7.9,
// so the distance becomes 3.0.
double snapped_move_delta(const std::vector<DragOrigin>& origins, const std::vector<double>& candidates,
                          double delta, double threshold) {
  SnapSearch snap(threshold);
  for (const auto& o : origins)
    for (double c : candidates) {
      snap.offer(c, o.start + delta);
      snap.offer(c, o.end + delta);
    }
  delta += snap.correction();
  if (origins.empty()) return delta;
  double earliest = origins.front().start;
  for (const auto& o : origins) earliest = std::min(earliest, o.start);
  // The stop at 0 comes after snapping and so overrides it: with the earliest start at 2, a
  // distance of -3 is cut to -2.
  return earliest + delta < 0.0 ? -earliest : delta;
}

namespace {

std::optional<int> list_position(const std::string& track) {
  const auto& list = get_track_list();
  auto it = std::find(list.begin(), list.end(), track);
  if (it == list.end()) return std::nullopt;
  return static_cast<int>(it - list.begin());
}

ClipPtr clip_with_id(const std::vector<ClipPtr>& clips, const std::string& id) {
  for (const auto& c : clips)
    if (c && id_of(*c) == id) return c;
  return nullptr;
}

// Hands each moving clip whose present track differs from its target over to the target.
std::vector<TrackChange> move_to_tracks(TrackTable& tracks, const std::vector<ClipPtr>& moving,
                                        const std::vector<DragOrigin>& origins,
                                        const std::vector<std::string>& targets) {
  std::vector<TrackChange> changes;
  for (size_t i = 0; i < origins.size(); ++i) {
    ClipPtr clip = clip_with_id(moving, origins[i].id);
    if (!clip) continue;
    const auto present = tracks.track_holding(clip);
    // The comparison is with the track held now, not the recorded one, so further motions over the
    // same row change nothing and report nothing.
    if (!present || *present == targets[i]) continue;
    auto& from = tracks[*present];
    from.erase(std::remove(from.begin(), from.end(), clip), from.end());
    tracks[targets[i]].push_back(clip);
    changes.push_back({clip, targets[i]});
  }
  return changes;
}

}  // namespace

std::optional<int> row_offset(const std::string& from_track, const std::string& to_track) {
  const auto from = list_position(from_track);
  const auto to = list_position(to_track);
  if (!from || !to) return std::nullopt;
  return *to - *from;
}

// Positions count from the recorded tracks, so rows = 0 gives back the starting tracks. With clips
// at positions 1 and 3 and rows = -2 the first would land at -1, so neither changes track.
std::optional<std::vector<std::string>> shifted_tracks(const std::vector<DragOrigin>& origins, int rows) {
  const auto& list = get_track_list();
  std::vector<std::string> out;
  out.reserve(origins.size());
  for (const auto& o : origins) {
    const auto pos = list_position(o.track);
    if (!pos) return std::nullopt;
    const int target = *pos + rows;
    if (target < 0 || target >= static_cast<int>(list.size())) return std::nullopt;
    if (get_track_category(list[target]) != get_track_category(o.track)) return std::nullopt;
    out.push_back(list[target]);
  }
  return out;
}

std::vector<TrackChange> apply_move_step(TrackTable& tracks, const std::vector<ClipPtr>& moving,
                                         const std::vector<DragOrigin>& origins,
                                         const std::optional<std::string>& start_track,
                                         const std::optional<std::string>& pointer_track, double delta,
                                         double playhead, double threshold) {
  // Stays empty when a row is unknown or the shift is refused; the times below still follow the
  // pointer.
  std::vector<TrackChange> changes;
  if (start_track && pointer_track)
    if (const auto rows = row_offset(*start_track, *pointer_track))
      if (const auto targets = shifted_tracks(origins, *rows))
        changes = move_to_tracks(tracks, moving, origins, *targets);

  const double d = snapped_move_delta(origins, move_snap_candidates(tracks, moving, playhead), delta, threshold);
  for (const auto& o : origins)
    if (ClipPtr clip = clip_with_id(moving, o.id)) {
      (*clip)["start_time"] = o.start + d;
      (*clip)["end_time"] = o.end + d;
    }
  return changes;
}

std::vector<double> trim_snap_candidates(const TrackTable& tracks, const DragOrigin& origin, double playhead) {
  std::vector<double> out{playhead, 0.0};
  if (const auto* clips = tracks.find(origin.track))
    for (const auto& c : *clips)
      if (id_of(*c) != origin.id) {
        out.push_back(start_time(*c));
        out.push_back(end_time(*c));
      }
  return out;
}

namespace {

// Movies and sounds: the start never shows media before its beginning, the end never
// runs past it, and 0.5 s always remain (that limit wins when they conflict).
TrimResult trim_media_clip(const Json& clip, const DragOrigin& o, bool left_end, double delta) {
  const double speed = clip_speed(clip);
  if (left_end) {
    // Timeline seconds times speed are media seconds: with offset 3 and speed 2 the start can go
    // back 1.5 s, which brings the offset to 0.
    delta = std::max(delta, -o.offset / speed);
    delta = std::min(delta, (o.end - TL_MIN_CLIP_SECONDS) - o.start);
    return {o.start + delta, o.end, o.offset + delta * speed};
  }
  // With 10 s of media, offset 2 and speed 2, the clip can last (10 - 2) / 2 = 4 s.
  const double longest = (num(clip, "media_duration", 5.0) - o.offset) / speed;
  delta = std::min(delta, longest - (o.end - o.start));
  delta = std::max(delta, (o.start + TL_MIN_CLIP_SECONDS) - o.end);
  return {o.start, o.end + delta, std::nullopt};
}

}  // namespace

TrimResult trim_clip_times(const Json& clip, const DragOrigin& o, bool left_end, double delta,
                           const std::vector<double>& candidates, double threshold) {
  SnapSearch snap(threshold);
  const double edge = left_end ? o.start : o.end;
  for (double c : candidates) snap.offer(c, edge + delta);
  // Snapping comes before the limits, so a limit may still pull the edge off the candidate it
  // snapped to.
  delta += snap.correction();

  const std::string kind = type_of(clip);
  if (kind == "movie" || kind == "audio") return trim_media_clip(clip, o, left_end, delta);
  // Stills, captions and shapes stretch freely; only the 0.5 s floor holds.
  if (left_end) return {std::min(o.end - TL_MIN_CLIP_SECONDS, o.start + delta), o.end, std::nullopt};
  return {o.start, std::max(o.start + TL_MIN_CLIP_SECONDS, o.end + delta), std::nullopt};
}

void apply_trim(Json& clip, const TrimResult& trim) {
  clip["start_time"] = trim.start;
  clip["end_time"] = trim.end;
  if (trim.media_offset) clip["media_offset"] = *trim.media_offset;
}

std::vector<ClipPtr> rubber_band_hits(const TrackTable& tracks, const TrackHeights& heights, double ax,
                                      double ay, double bx, double by, double pixels_per_second) {
  const double left = std::min(ax, bx), right = std::max(ax, bx);
  const double top = std::min(ay, by), bottom = std::max(ay, by);
  std::vector<ClipPtr> hits;
  for (const auto& t : tracks.tracks()) {
    auto row = std::find_if(heights.begin(), heights.end(), [&](const auto& h) { return h.first == t.name; });
    // Must come before track_row_top, which returns the bottom of all rows for a name it cannot
    // find.
    if (row == heights.end()) continue;
    const double row_top = track_row_top(heights, t.name);
    if (row_top + row->second < top || row_top > bottom) continue;
    for (const auto& c : t.clips) {
      const double x1 = start_time(*c) * pixels_per_second;
      const double x2 = end_time(*c) * pixels_per_second;
      if (x2 < left || x1 > right) continue;
      hits.push_back(c);
    }
  }
  return hits;
}

}  // namespace kr
