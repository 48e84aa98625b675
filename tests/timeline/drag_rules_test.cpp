// Moves, trims and the rubber band as rules on the track table, without a window.
#include <gtest/gtest.h>

#include "timeline/drag_rules.h"

using namespace kr;

namespace {

struct Table {
  TrackTable t = TrackTable::standard();

  ClipPtr add(const std::string& track, Json record) {
    if (!record.contains("id")) record["id"] = new_uuid4();
    auto c = make_clip(std::move(record));
    t[track].push_back(c);
    return c;
  }
  std::vector<DragOrigin> origins(const std::vector<ClipPtr>& clips) const {
    std::vector<DragOrigin> out;
    for (const auto& c : clips) out.push_back(record_origin(*c, *t.track_holding(c)));
    return out;
  }
  // One motion of a move of `clips` with the active clip last, as the window makes it.
  std::vector<TrackChange> move(const std::vector<ClipPtr>& clips, const std::vector<DragOrigin>& o,
                                std::optional<std::string> pointer_row, double delta, double pps = 20.0,
                                double playhead = 100.0) {
    return apply_move_step(t, clips, o, o.back().track, pointer_row, delta, playhead, snap_threshold(pps));
  }
  std::string track_of(const ClipPtr& c) const { return t.track_holding(c).value_or("(none)"); }
};

Json still(double start, double end) { return {{"type", "video"}, {"start_time", start}, {"end_time", end}}; }

}  // namespace

TEST(MoveSnap, FifteenPixelsAtTheZoomOfTheMove) {
  struct Case {
    double pps;
    double gap;  // distance of the moved start from the other clip's end
    bool snaps;
  } cases[] = {{20.0, 0.7, true}, {20.0, -0.7, true}, {20.0, 0.76, false},
               {200.0, 0.07, true}, {200.0, 0.08, false}};
  for (const auto& c : cases) {
    Table tb;
    tb.add("Video 2", still(0.0, 10.0));
    auto moving = tb.add("Video 1", still(20.0, 25.0));
    auto o = tb.origins({moving});
    const double delta = (10.0 + c.gap) - 20.0;
    tb.move({moving}, o, "Video 1", delta, c.pps);
    EXPECT_DOUBLE_EQ(start_time(*moving), c.snaps ? 10.0 : 10.0 + c.gap) << c.pps << " " << c.gap;
    EXPECT_DOUBLE_EQ(end_time(*moving) - start_time(*moving), 5.0);
  }
  EXPECT_DOUBLE_EQ(snap_threshold(20.0), 0.75);
}

TEST(MoveSnap, NeverToTheMovingClipsThemselvesButToThePlayheadAndZero) {
  Table tb;
  auto a = tb.add("Video 1", still(10.0, 12.0));
  auto b = tb.add("Video 2", still(12.5, 14.0));
  auto o = tb.origins({a, b});
  // Alone, a's end would come within 0.3 s of b's start; b moves too, so no snap.
  tb.move({a, b}, o, "Video 2", 0.3);
  EXPECT_DOUBLE_EQ(start_time(*a), 10.3);
  // The playhead at 8.0 pulls a's start from 8.4.
  tb.move({a, b}, o, "Video 2", -1.6, 20.0, 8.0);
  EXPECT_DOUBLE_EQ(start_time(*a), 8.0);
  EXPECT_DOUBLE_EQ(start_time(*b), 10.5);
}

TEST(MoveSnap, EqualDistancesGoToTheFirstCandidate) {
  // Playhead first, then 0, then clip edges: the playhead 0.25 s before and an edge
  // 0.25 s after the moved start are equally near; the playhead wins.
  const std::vector<DragOrigin> o{{"m", 5.0, 6.0, "Video 1", 0.0}};
  EXPECT_EQ(snapped_move_delta(o, {4.75, 0.0, 5.25}, 0.0, 0.75), -0.25);
  EXPECT_EQ(snapped_move_delta(o, {5.25, 0.0, 4.75}, 0.0, 0.75), 0.25);
  // A strictly nearer later candidate still wins, and the end edge counts too.
  EXPECT_EQ(snapped_move_delta(o, {4.75, 0.0, 5.125}, 0.0, 0.75), 0.125);
  EXPECT_EQ(snapped_move_delta(o, {4.75, 0.0, 6.125}, 0.0, 0.75), 0.125);
}

TEST(MoveSnap, EarliestClipStopsAtZeroAndTheOthersKeepTheirDistances) {
  Table tb;
  auto a = tb.add("Video 1", still(2.0, 3.0));
  auto b = tb.add("Text 1", {{"type", "text"}, {"start_time", 4.0}, {"end_time", 6.0}});
  auto o = tb.origins({a, b});
  tb.move({a, b}, o, std::nullopt, -5.0);
  EXPECT_DOUBLE_EQ(start_time(*a), 0.0);
  EXPECT_DOUBLE_EQ(end_time(*a), 1.0);
  EXPECT_DOUBLE_EQ(start_time(*b), 2.0);
  EXPECT_DOUBLE_EQ(end_time(*b), 4.0);
}

TEST(MoveTracks, StaysInItsCategoryAndReturnsToTheStartRow) {
  Table tb;
  auto scene = tb.add("Video 1", still(0.0, 2.0));
  auto o = tb.origins({scene});
  struct Step {
    std::optional<std::string> row;
    const char* expected;
  } steps[] = {
      {"Video 2", "Video 2"},  // one row up on screen
      {"Text 1", "Video 2"},   // another category: refused, stays where it was
      {std::nullopt, "Video 2"},  // over the ruler: no change
      {"Video 3", "Video 3"},
      {"Audio 3", "Video 3"},
      {"Video 1", "Video 1"},  // back on the start row: back on the start track
  };
  for (const auto& s : steps) {
    auto changes = tb.move({scene}, o, s.row, 1.0);
    EXPECT_EQ(tb.track_of(scene), s.expected) << s.row.value_or("none");
    for (const auto& ch : changes) EXPECT_EQ(ch.track, s.expected);
  }
  EXPECT_EQ(tb.t["Video 1"].size(), 1u);
  EXPECT_TRUE(tb.t["Video 2"].empty());
}

TEST(MoveTracks, MixedSelectionMovesOnlyWhenEveryClipStaysInItsCategory) {
  Table tb;
  auto sound = tb.add("Audio 3", {{"type", "audio"}, {"start_time", 0.0}, {"end_time", 2.0}});
  auto caption = tb.add("Text 2", {{"type", "text"}, {"start_time", 0.0}, {"end_time", 2.0}});
  auto o = tb.origins({sound, caption});  // the caption is active
  auto changes = tb.move({sound, caption}, o, "Text 3", 0.0);  // one row down: sound onto Video 3
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(tb.track_of(sound), "Audio 3");
  EXPECT_EQ(tb.track_of(caption), "Text 2");

  changes = tb.move({sound, caption}, o, "Text 1", 0.0);
  EXPECT_EQ(tb.track_of(sound), "Audio 2");
  EXPECT_EQ(tb.track_of(caption), "Text 1");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].clip, caption);
}

TEST(MoveTracks, RowOffsetsAndShiftsAtTheListEnds) {
  EXPECT_EQ(row_offset("Video 1", "Video 2"), -1);
  EXPECT_EQ(row_offset("Audio 1", "Shape 1"), 11);
  EXPECT_EQ(row_offset("Video 1", "Elsewhere"), std::nullopt);
  const std::vector<DragOrigin> top{{"a", 0, 1, "Audio 1", 0}};
  EXPECT_EQ(shifted_tracks(top, -1), std::nullopt);
  EXPECT_EQ(shifted_tracks(top, 2), (std::vector<std::string>{"Audio 3"}));
  const std::vector<DragOrigin> custom{{"c", 0, 1, "Video Extra", 0}};
  EXPECT_EQ(shifted_tracks(custom, 0), std::nullopt);
}

namespace {

Json movie(double start, double end, double offset, const char* speed, double media_duration) {
  return {{"type", "movie"}, {"start_time", start}, {"end_time", end}, {"media_offset", offset},
          {"speed", speed},  {"media_duration", media_duration}};
}

}  // namespace

TEST(Trim, MediaLimitsAndTheHalfSecondFloor) {
  struct Case {
    const char* what;
    Json clip;
    bool left;
    double delta;
    double start, end, offset;  // offset < 0: unchanged
  } cases[] = {
      {"movie x2 left by -3 stops at media 0", movie(10, 15, 1.0, "x2.0", 20), true, -3.0, 9.5, 15, 0.0},
      {"movie x2 left by +1 moves media 2 s", movie(10, 15, 1.0, "x2.0", 20), true, 1.0, 11, 15, 3.0},
      {"movie left stops 0.5 s before its end", movie(10, 15, 1.0, "x2.0", 20), true, 9.0, 14.5, 15, 10.0},
      {"movie x2 right ends with the media", movie(10, 15, 1.0, "x2.0", 20), false, 9.0, 10, 19.5, -1},
      {"movie right keeps 0.5 s", movie(10, 15, 1.0, "x2.0", 20), false, -9.0, 10, 10.5, -1},
      {"sound right with default length 5", {{"type", "audio"}, {"start_time", 0}, {"end_time", 2}},
       false, 9.0, 0, 5, -1},
      {"sound left before its start", {{"type", "audio"}, {"start_time", 4}, {"end_time", 6},
                                       {"media_offset", 1.0}}, true, -3.0, 3, 6, 0.0},
      {"still stretches left past 0", still(1, 3), true, -4.0, -3, 3, -1},
      {"still stretches right freely", still(1, 3), false, 100.0, 1, 103, -1},
      {"still left keeps 0.5 s", still(1, 3), true, 5.0, 2.5, 3, -1},
      {"still right keeps 0.5 s", still(1, 3), false, -5.0, 1, 1.5, -1},
  };
  for (const auto& c : cases) {
    const DragOrigin o = record_origin(c.clip, "Video 1");
    const TrimResult r = trim_clip_times(c.clip, o, c.left, c.delta, {}, 0.75);
    EXPECT_DOUBLE_EQ(r.start, c.start) << c.what;
    EXPECT_DOUBLE_EQ(r.end, c.end) << c.what;
    EXPECT_EQ(r.media_offset.has_value(), c.offset >= 0) << c.what;
    if (r.media_offset && c.offset >= 0) {
      EXPECT_DOUBLE_EQ(*r.media_offset, c.offset) << c.what;
    }
  }
}

TEST(Trim, SnapsToThePlayheadAndItsNeighboursButNotItself) {
  Table tb;
  auto clip = tb.add("Text 1", {{"type", "text"}, {"start_time", 4.0}, {"end_time", 8.0}});
  tb.add("Text 1", {{"type", "text"}, {"start_time", 9.0}, {"end_time", 10.0}});
  tb.add("Text 2", {{"type", "text"}, {"start_time", 8.5}, {"end_time", 9.6}});  // another track
  const DragOrigin o = record_origin(*clip, "Text 1");
  const auto candidates = trim_snap_candidates(tb.t, o, 6.0);
  EXPECT_EQ(candidates, (std::vector<double>{6.0, 0.0, 9.0, 10.0}));

  const double th = snap_threshold(20.0);
  EXPECT_DOUBLE_EQ(trim_clip_times(*clip, o, false, 0.6, candidates, th).end, 9.0);  // neighbour
  EXPECT_DOUBLE_EQ(trim_clip_times(*clip, o, true, 1.5, candidates, th).start, 6.0);  // playhead
  // Its own other edge (8.0) is no candidate: the left end moves to 7.4 unsnapped...
  EXPECT_DOUBLE_EQ(trim_clip_times(*clip, o, true, 3.4, candidates, th).start, 7.4);
  // ...and the floor still holds when a snap pulls further.
  EXPECT_DOUBLE_EQ(trim_clip_times(*clip, o, true, 3.8, {7.9}, th).start, 7.5);

  Json& j = *clip;
  apply_trim(j, trim_clip_times(j, o, false, 0.6, candidates, th));
  EXPECT_DOUBLE_EQ(end_time(j), 9.0);
  EXPECT_FALSE(j.contains("media_offset"));
}

TEST(RubberBand, TouchingAnEdgeOrARowCounts) {
  Table tb;
  const TrackHeights heights = standard_track_heights();
  // At 20 px/s: clip x spans 40..80 and 100..140; Video 1's row is 157..181.
  auto left = tb.add("Video 1", still(2.0, 4.0));
  auto right = tb.add("Video 1", still(5.0, 7.0));
  auto above = tb.add("Video 2", still(2.0, 4.0));  // row 133..157
  auto below = tb.add("Text 1", still(2.0, 4.0));   // row 181..205
  tb.t["Hidden"].push_back(make_clip(still(0.0, 100.0)));

  auto hits = [&](double ax, double ay, double bx, double by) {
    return rubber_band_hits(tb.t, heights, ax, ay, bx, by, 20.0);
  };
  using Clips = std::vector<ClipPtr>;
  EXPECT_EQ(hits(80, 165, 100, 170), (Clips{left, right}));  // touches both boxes' edges
  EXPECT_EQ(hits(100, 170, 80, 165), (Clips{left, right}));  // corners in any order
  EXPECT_EQ(hits(81, 165, 99, 170), Clips{});                // the gap between them
  EXPECT_EQ(hits(50, 157, 60, 157), (Clips{above, left}));   // a line on the row border
  EXPECT_EQ(hits(50, 181, 60, 230), (Clips{left, below}));
  EXPECT_EQ(hits(0, 0, 20, 24), Clips{});  // the ruler
}
