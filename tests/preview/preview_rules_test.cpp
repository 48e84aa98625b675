// The rules of direct manipulation in the preview, without a window: what a press picks,
// what a drag, a drawn band or a wheel step writes, and where the placement boxes stand.
// All in a 960 x 540 preview of a 1920 x 1080 output (S = 0.5, no offsets) unless a case
// says otherwise.
#include <gtest/gtest.h>

#include <cmath>

#include "preview/placement_boxes.h"
#include "preview/preview_edits.h"
#include "preview/preview_hit_test.h"
#include "source/resizable_rectangle.h"

using namespace kr;

namespace {

// Checks the preview's arithmetic on plain records and points, with no window: hit tests find a
// clip and a drag mode, drag and wheel functions write new values, and placement boxes convert
// between screen corners and stored placements. In this geometry a ratio times 960 or 540 gives
// preview pixels directly, so expected numbers can be worked out by hand. Caption sizes and scene
// picture sizes come from callbacks, which lets the tests fix them or make them fail. Drags run in
// two steps: a record made at the press, then a change computed from it for a pointer position.
PreviewGeometry hd_half() { return *compute_preview_geometry(960, 540, 1920, 1080); }

// Fills in the span 0 to 10 where the record gives none, so a test can set its own times. The clip
// goes to the end of its track, which makes it the topmost there.
ClipPtr add(TrackTable& tracks, const std::string& track, Json record) {
  if (!record.contains("start_time")) record["start_time"] = 0.0;
  if (!record.contains("end_time")) record["end_time"] = 10.0;
  auto clip = make_clip(std::move(record));
  tracks[track].push_back(clip);
  return clip;
}

Json caption_at(double x_ratio, double y_ratio) {
  return {{"type", "text"}, {"text", "abc"}, {"x_ratio", x_ratio}, {"y_ratio", y_ratio}};
}

Json box_shape(double x, double y, double w, double h, double angle = 0.0) {
  return {{"type", "shape"},       {"x_ratio", x},        {"y_ratio", y},
          {"width_ratio", w},      {"height_ratio", h},   {"angle", angle}};
}

// Takes the two ends as ratios; `use_points` is what tells a line from a box shape.
Json line_shape(double x1, double y1, double x2, double y2) {
  return {{"type", "shape"},  {"use_points", true}, {"x1_ratio", x1},
          {"y1_ratio", y1},   {"x2_ratio", x2},     {"y2_ratio", y2}};
}

// Every caption measures 200 x 40 preview pixels.
const CaptionMeasure fixed_measure = [](const Json&) { return std::optional(CaptionBox{200.0, 40.0, 0}); };

// Gives the hit for a playhead at 1.0 unless told otherwise. The result is optional, so a test
// that reads `->clip` expects a hit.
std::optional<PreviewHit> pick(const TrackTable& t, QPointF p, const ClipPtr& active = nullptr, double at = 1.0) {
  return find_overlay_hit(t, at, hd_half(), p, active, fixed_measure);
}

void expect_near(QPointF a, QPointF b, const char* what) {
  EXPECT_NEAR(a.x(), b.x(), 1e-6) << what;
  EXPECT_NEAR(a.y(), b.y(), 1e-6) << what;
}

}  // namespace

// ---- what a press picks ------------------------------------------------------------------

TEST(PreviewHitOrder, TopTrackAndLaterClipWinCaptionsBeatShapes) {
  TrackTable t = TrackTable::standard();
  // All of these cover (500, 300): captions with their top-left at (480, 290).
  auto text1 = add(t, "Text 1", caption_at(0.5, 290.0 / 540));
  // Covers (336, 216)-(624, 378), so it lies under the same pointer as the captions.
  auto shape3 = add(t, "Shape 3", box_shape(0.5, 0.55, 0.3, 0.3));
  EXPECT_EQ(pick(t, {500, 300})->clip, text1) << "captions are searched before every shape track";

  auto text3 = add(t, "Text 3", caption_at(0.5, 290.0 / 540));
  EXPECT_EQ(pick(t, {500, 300})->clip, text3) << "Text 3 lies over Text 1";

  auto text3_later = add(t, "Text 3", caption_at(0.5, 290.0 / 540));
  EXPECT_EQ(pick(t, {500, 300})->clip, text3_later) << "the later clip of a track lies on top";

  // A clip that ends at the playhead is no longer drawn and cannot be picked.
  (*text3)["end_time"] = 1.0;
  (*text3_later)["end_time"] = 1.0;
  (*text1)["end_time"] = 1.0;
  // Start 0 and end 1.0 with the playhead at 1.0: all three captions are over, which uncovers the
  // shape.
  EXPECT_EQ(pick(t, {500, 300})->clip, shape3);
  (*shape3)["start_time"] = 1.5;
  // The shape now starts after the playhead, so nothing is left to hit.
  EXPECT_FALSE(pick(t, {500, 300}));
}

TEST(PreviewHitOrder, CaptionBoxTurnsWithTheCaptionAndReachesTenPixelsOut) {
  // Top-left at (400, 200), 200 x 40: centre (500, 220).
  struct Case {
    double angle;
    QPointF p;
    bool hit;
  };
  // Half of 200 x 40 is 100 x 20, and the margin of 10 makes it 110 x 30. At 45 degrees the point
  // (70, 70) lies about 99 px along the long side and hits; (70, -70) lies 99 px across it, beyond
  // 30, and misses.
  const Case cases[] = {
      {0, {500 + 110, 220}, true},    // right edge + 10
      {0, {500 + 111, 220}, false},
      {0, {500, 220 - 30}, true},     // top edge + 10
      {0, {500, 220 - 31}, false},
      {90, {500, 220 + 100}, true},   // a quarter turn stands the long side upright
      {90, {500 + 100, 220}, false},
      {45, {500 + 70, 220 + 70}, true},
      {45, {500 + 70, 220 - 70}, false},
  };
  for (const auto& c : cases) {
    Json clip = caption_at(400.0 / 960, 200.0 / 540);
    clip["angle"] = c.angle;
    EXPECT_EQ(caption_hit(hd_half(), clip, 200, 40, c.p), c.hit) << c.angle << " " << c.p.x() << "," << c.p.y();
  }
}

TEST(PreviewHitOrder, UnmeasurableCaptionIsTakenAsHundredByForty) {
  TrackTable t = TrackTable::standard();
  add(t, "Text 1", caption_at(400.0 / 960, 200.0 / 540));
  // The measure gives no size, and yet the caption must remain pickable.
  const CaptionMeasure fails = [](const Json&) { return std::nullopt; };
  // Centre (450, 220); half-width 50 + 10.
  EXPECT_TRUE(find_overlay_hit(t, 1.0, hd_half(), {510, 220}, nullptr, fails));
  // With the usual 200 px the box would reach to 610, so a miss at 511 shows that the width of 100
  // was used.
  EXPECT_FALSE(find_overlay_hit(t, 1.0, hd_half(), {511, 220}, nullptr, fails));
}

TEST(PreviewHitOrder, LineEndsAndBodyWithinFifteenPixels) {
  // From (192, 270) to (576, 270).
  const Json line = line_shape(0.2, 0.5, 0.6, 0.5);
  // `mode` says what the drag will move: "p1" or "p2" for one end, an empty string for the whole
  // line, no value for a miss.
  struct Case {
    QPointF p;
    std::optional<std::string> mode;
  };
  // The limit itself is outside: 14.9 px hits and 15 px does not. For ends the true distance
  // counts, so 10 px left and 10 px down is about 14.1 and still takes "p1".
  const Case cases[] = {
      {{192 + 14, 270}, "p1"},
      {{576, 270 + 14.9}, "p2"},
      {{380, 270 + 14.9}, ""},   // the body
      {{380, 270 + 15}, std::nullopt},
      {{192 - 15, 270}, std::nullopt},  // beyond the end, 15 away from it
      {{192 - 10, 270 + 10}, "p1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(point_shape_hit(hd_half(), line, c.p), c.mode) << c.p.x() << "," << c.p.y();

  // A line of no length is hit only near its ends.
  const Json dot = line_shape(0.5, 0.5, 0.5, 0.5);
  // A line of no length has no direction to project the pointer on, so this also covers the
  // division by its length.
  EXPECT_EQ(point_shape_hit(hd_half(), dot, {480 + 14, 270}), "p1");
  EXPECT_EQ(point_shape_hit(hd_half(), dot, {480 + 16, 270}), std::nullopt);
}

TEST(PreviewHitOrder, CornerZonesOnlyForTheActiveShapeFirstZoneWins) {
  struct Case {
    double angle, w_px, h_px;
    QPointF local;  // pointer in the shape's own axes, from its centre
    bool active;
    std::optional<std::string> mode;
  };
  // The half-size is 100 x 50 with a margin of 10, so 109 px from the centre is still the body and
  // 111 is a miss. On the 40 x 40 shape the zones overlap, and the results show the order nw, ne,
  // sw, se: (0, 0) is in reach of all four and gives "nw".
  const Case cases[] = {
      {0, 200, 100, {-90, -40}, true, "nw"},
      {0, 200, 100, {90, -40}, true, "ne"},
      {0, 200, 100, {-90, 40}, true, "sw"},
      {0, 200, 100, {90, 40}, true, "se"},
      {0, 200, 100, {0, 0}, true, ""},
      {0, 200, 100, {90, 40}, false, ""},         // not active: only moved
      {0, 200, 100, {109, 0}, true, ""},          // 9 px outside the right edge, no corner
      {0, 200, 100, {111, 0}, true, std::nullopt},
      {30, 200, 100, {90, 40}, true, "se"},       // zones turn with the shape
      {30, 200, 100, {0, 59}, true, ""},
      // 40 x 40: every zone reaches past the middle; the first tested wins.
      {0, 40, 40, {0, 0}, true, "nw"},
      {0, 40, 40, {10, 3}, true, "ne"},
      {0, 40, 40, {3, 10}, true, "sw"},
      {0, 40, 40, {10, 10}, true, "se"},
  };
  const PreviewGeometry g = hd_half();
  for (const auto& c : cases) {
    const Json shape = box_shape(0.5, 0.5, c.w_px / 960, c.h_px / 540, c.angle);
    // turned_box takes half-sizes, so passing the local offset as the half-size makes its corner 2
    // the pointer, turned with the shape into screen coordinates.
    const auto screen = turned_box({480, 270}, c.local.x(), c.local.y(), c.angle)[2];  // +x, +y corner
    EXPECT_EQ(box_shape_hit(g, shape, screen, c.active), c.mode)
        << c.angle << " " << c.w_px << "x" << c.h_px << " at " << c.local.x() << "," << c.local.y();
  }
}

TEST(PreviewHitOrder, SceneClipsByTheirStartPlacementTopTrackFirst) {
  TrackTable t = TrackTable::standard();
  // A 1920 x 1080 picture at half scale, centred: (240, 135)-(720, 405).
  auto lower = add(t, "Video 1", {{"type", "video"}, {"scale", 0.5}});
  // Moving elsewhere over its time; still hit where it starts.
  auto upper = add(t, "Video 2", {{"type", "video"}, {"scale", 0.5}, {"pos_x", 0.25}, {"pos_x_end", 0.9},
                                  {"use_motion", true}});
  // Counts the size requests, because getting a scene's picture size can mean rendering it.
  int rendered = 0;
  bool upper_renders = true;
  const SceneSize size_of = [&](const Json& clip) -> std::optional<std::pair<int, int>> {
    ++rendered;
    // Recognises the clip by its address, so find_scene_hit has to pass on the stored record and
    // not a copy.
    if (&clip == upper.get() && !upper_renders) return std::nullopt;
    return std::pair{1920, 1080};
  };
  const PreviewGeometry g = hd_half();
  // This point lies in the upper clip alone; the lower one begins at x = 240. If the end position
  // 0.9 were used, the upper clip would be centred at 864 and missed.
  EXPECT_EQ(find_scene_hit(t, 1.0, g, {130, 270}, size_of), upper);  // upper spans 0..480
  EXPECT_EQ(rendered, 1) << "the search stops at the first hit";
  EXPECT_EQ(find_scene_hit(t, 1.0, g, {600, 270}, size_of), lower);
  EXPECT_EQ(find_scene_hit(t, 1.0, g, {720, 405}, size_of), lower) << "borders included";
  EXPECT_EQ(find_scene_hit(t, 1.0, g, {721, 405}, size_of), nullptr);
  upper_renders = false;
  // Both clips cover this point, so the upper one would win if it had a picture.
  EXPECT_EQ(find_scene_hit(t, 1.0, g, {300, 270}, size_of), lower) << "a clip that renders nothing is skipped";
}

// ---- what a drag writes -------------------------------------------------------------------

TEST(PreviewDragRules, MovesKeepTheMotionPathAndAreNotBounded) {
  const PreviewGeometry g = hd_half();
  auto scene = make_clip({{"type", "video"}, {"pos_x", 0.2}, {"pos_y", 0.5}, {"pos_x_end", 0.7}});
  // The record keeps the placement at the press. Each later call works from it and not from the
  // clip's current values, so one record serves a whole drag.
  PreviewDrag d = clip_drag_record(scene, "", {100, 100});
  apply_clip_drag(*scene, d, {196, 100}, g);
  // 96 / 960 = 0.1 goes to the start and the end alike, which keeps the path's length and
  // direction.
  EXPECT_NEAR(num(*scene, "pos_x", 0), 0.3, 1e-12);
  EXPECT_NEAR(num(*scene, "pos_x_end", 0), 0.8, 1e-12);
  EXPECT_NEAR(num(*scene, "pos_y_end", 0), 0.5, 1e-12) << "the missing end takes the start value";
  // Far out of the frame.
  apply_clip_drag(*scene, d, {100 + 960 * 2, 100 - 540}, g);
  // The clip stood at 0.3 after the first call, yet the result is 0.2 + 2 = 2.2: moves do not add
  // up.
  EXPECT_NEAR(num(*scene, "pos_x", 0), 2.2, 1e-12);
  EXPECT_NEAR(num(*scene, "pos_y", 0), -0.5, 1e-12);

  auto still = make_clip({{"type", "movie"}, {"pos_x", 0.2}});
  apply_clip_drag(*still, clip_drag_record(still, "", {0, 0}), {96, 54}, g);
  EXPECT_FALSE(still->contains("pos_x_end")) << "a clip without an end position gets none";
  // `pos_y` was missing and counts as 0.5, so 54 px down gives 0.6.
  EXPECT_NEAR(num(*still, "pos_y", 0), 0.6, 1e-12);

  auto caption = make_clip(caption_at(0.1, 0.2));
  apply_clip_drag(*caption, clip_drag_record(caption, "", {0, 0}), {-96, 54}, g);
  EXPECT_NEAR(num(*caption, "x_ratio", 0), 0.0, 1e-12);
  EXPECT_NEAR(num(*caption, "y_ratio", 0), 0.3, 1e-12);

  auto line = make_clip(line_shape(0.2, 0.5, 0.6, 0.5));
  apply_clip_drag(*line, clip_drag_record(line, "", {0, 0}), {96, 0}, g);
  EXPECT_NEAR(num(*line, "x1_ratio", 0), 0.3, 1e-12);
  EXPECT_NEAR(num(*line, "x2_ratio", 0), 0.7, 1e-12);
  auto end_moved = make_clip(line_shape(0.2, 0.5, 0.6, 0.5));
  // With mode "p2" the first end stays where it is; the empty mode used above moves both.
  apply_clip_drag(*end_moved, clip_drag_record(end_moved, "p2", {0, 0}), {0, 54}, g);
  EXPECT_NEAR(num(*end_moved, "y2_ratio", 0), 0.6, 1e-12);
  EXPECT_NEAR(num(*end_moved, "y1_ratio", 0), 0.5, 1e-12);
}

TEST(PreviewDragRules, CornerResizeKeepsTheOppositeCornerOnScreen) {
  const PreviewGeometry g = hd_half();
  // Corner index in turned_box order: nw 0, ne 1, se 2, sw 3.
  struct Case {
    const char* corner;
    int dragged, opposite;
  };
  const Case corners[] = {{"se", 2, 0}, {"nw", 0, 2}, {"ne", 1, 3}, {"sw", 3, 1}};
  // The turned cases matter most: the size changes along the shape's own axes, so its centre must
  // be shifted in turned coordinates to hold the opposite corner.
  for (double angle : {0.0, 30.0, -75.0}) {
    for (const auto& c : corners) {
      auto shape = make_clip(box_shape(0.5, 0.5, 0.3, 0.3, angle));
      const auto before = box_shape_outline(g, *shape);
      // Pressing exactly on the corner makes the pointer's offset the corner's offset.
      const QPointF press = before[c.dragged];
      apply_clip_drag(*shape, clip_drag_record(shape, c.corner, press), press + QPointF(23, -17), g);
      const auto after = box_shape_outline(g, *shape);
      expect_near(after[c.opposite], before[c.opposite], c.corner);
      // Without this check, a resize that did nothing would also keep the opposite corner in
      // place.
      EXPECT_NE(num(*shape, "width_ratio", 0), 0.3) << c.corner << " " << angle;
    }
  }
}

TEST(PreviewDragRules, CornerResizeStopsAtFivePixelsThenMovesTheShape) {
  const PreviewGeometry g = hd_half();
  // In preview pixels this is a shape of 100 x 50 centred at (480, 270).
  const BoxShapeFrame at_press{0.5, 0.5, 100.0 / 960, 50.0 / 540};
  // The se corner dragged 300 px left: the width would be -200.
  const BoxShapeFrame r = corner_resized(at_press, "se", 0.0, {-300, 0}, g);
  // 100 - 300 would be -200, so the width stops at 5 px. A negative width would turn the shape
  // inside out.
  EXPECT_NEAR(r.width_ratio * 960, 5.0, 1e-9);
  EXPECT_NEAR(r.height_ratio * 540, 50.0, 1e-9);
  // Half of the full 300 px goes to the centre even though the width stopped early, so the shape
  // follows the pointer once it is at its smallest.
  EXPECT_NEAR(r.x_ratio * 960, 480 - 150, 1e-9) << "the centre shift is not reduced";
}

TEST(PreviewDragRules, WaveformFollowsThePointerInPercent) {
  // Position in percent first, then the pointer at the press. 96 px right adds 10 to 50, and 54 px
  // up takes 10 from 85.
  const PreviewDrag d = waveform_drag_record(50.0, 85.0, {300, 470});
  const auto [x, y] = dragged_waveform(d, {396, 470 - 54}, hd_half());
  EXPECT_NEAR(x, 60.0, 1e-12);
  EXPECT_NEAR(y, 75.0, 1e-12);
  // Unbounded.
  EXPECT_NEAR(dragged_waveform(d, {300 + 960, 470}, hd_half()).first, 150.0, 1e-12);
}

TEST(PreviewDragRules, DrawnShapeNeedsFivePixelsInOneDirection) {
  const PreviewGeometry g = hd_half();
  struct Case {
    QPointF a, b;
    bool made;
  };
  // The distance is taken without its sign, and exactly 5 px is enough. The last case has 4.5 and
  // 4 px, so neither direction reaches the limit.
  const Case cases[] = {
      {{100, 100}, {200, 103}, true},
      {{100, 100}, {103, 200}, true},
      {{100, 100}, {104, 104}, false},
      {{200, 100}, {195, 100}, true},  // drawn leftwards, 5 px
      {{200, 100}, {195.5, 96}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(drawn_shape_geometry(g, c.a, c.b, false).has_value(), c.made) << c.b.x() << "," << c.b.y();

  // A box drawn from bottom-right to top-left: centre between the points, positive size.
  const Json box = *drawn_shape_geometry(g, {576, 324}, {384, 216}, false);
  EXPECT_NEAR(box["x_ratio"].get<double>(), 0.5, 1e-12);
  EXPECT_NEAR(box["width_ratio"].get<double>(), 0.2, 1e-12);
  EXPECT_NEAR(box["height_ratio"].get<double>(), 0.2, 1e-12);
  EXPECT_FALSE(box["use_points"].get<bool>());
  // A shape holds one kind of geometry, either centre and size or two ends, so that `use_points`
  // cannot contradict the other keys.
  EXPECT_FALSE(box.contains("x1_ratio"));
  // A line keeps the direction it was drawn in.
  const Json line = *drawn_shape_geometry(g, {576, 324}, {384, 216}, true);
  // 576 / 960 = 0.6 is the press, although it lies to the right of the release.
  EXPECT_NEAR(line["x1_ratio"].get<double>(), 0.6, 1e-12);
  EXPECT_NEAR(line["y2_ratio"].get<double>(), 0.4, 1e-12);
  EXPECT_TRUE(line["use_points"].get<bool>());
  EXPECT_FALSE(line.contains("width_ratio"));
}

TEST(PreviewWheelRules, StepsAndLimitsPerKind) {
  struct Case {
    Json clip;
    int delta;
    const char* key;
    double expected;
  };
  // The sign of the delta sets the direction, while its amount is ignored: 1 and 120 both add one
  // step. Size 41.9 is cut to 41 and becomes 46, unreadable text counts as 40 and gives 45, and
  // 1e300 ends at 500 without overflowing an int. The missing scale counts as 1.0 and the missing
  // height as 0.3.
  const Case cases[] = {
      {{{"type", "video"}, {"scale", 0.02}}, -120, "scale", 0.01},
      {{{"type", "video"}, {"scale", 9.98}}, 120, "scale", 10.0},
      {{{"type", "movie"}}, 0, "scale", 0.95},  // a zero delta shrinks
      {{{"type", "text"}, {"size", 498}}, 120, "size", 500},
      {{{"type", "text"}, {"size", 7}}, -120, "size", 5},
      {{{"type", "text"}, {"size", 41.9}}, 1, "size", 46},  // truncated first
      {{{"type", "text"}, {"size", "big"}}, 1, "size", 45},
      {{{"type", "text"}, {"size", 1e300}}, 1, "size", 500},
      {{{"type", "shape"}, {"width_ratio", 0.07}}, -1, "width_ratio", 0.05},
      {{{"type", "shape"}, {"width_ratio", 3.0}}, 1, "width_ratio", 3.05},  // no upper limit
      {{{"type", "shape"}}, 1, "height_ratio", 0.35},
  };
  // Works on a copy, because apply_wheel changes the record in place and the table is const.
  for (auto c : cases) {
    apply_wheel(c.clip, c.delta);
    // The default of -1 lies outside the expected values, so a key that was not written fails the
    // check.
    EXPECT_NEAR(num(c.clip, c.key, -1), c.expected, 1e-12) << c.clip.dump();
  }
  Json scene{{"type", "video"}, {"scale", 9.98}};
  EXPECT_EQ(apply_wheel(scene, 120).scale, 10.0) << "what the panel shows";
  Json caption{{"type", "text"}, {"size", 7}};
  EXPECT_EQ(apply_wheel(caption, -120).size, 5);
  Json sound{{"type", "audio"}, {"volume", 100}};
  const Json before = sound;
  // An audio clip has nothing to size. The empty result tells the caller that there is no panel
  // value to update.
  const WheelResult r = apply_wheel(sound, 120);
  EXPECT_EQ(sound, before);
  EXPECT_FALSE(r.scale || r.size);
}

// ---- placement boxes ---------------------------------------------------------------------

TEST(PlacementBoxRules, BoxCoversWhereTheRegionIsLaidAndReadsBack) {
  const PreviewGeometry g = hd_half();
  Json clip{{"type", "video"}, {"rect", {100, 100, 800, 450}}, {"pos_x", 0.5}, {"pos_y", 0.5}, {"scale", 1.0}};
  // The clip's own `rect` wins over the source size, so the region is 800 x 450 and not 4000 x
  // 3000.
  const auto [w, h] = clip_region_size(clip, std::pair{4000, 3000}, 1920, 1080);
  EXPECT_EQ(placement_box(g, w, h, start_placement(clip)), (BoxCorners{0, 0, 960, 540}));

  clip["scale"] = 0.5;
  clip["pos_x"] = clip["pos_y"] = 0.25;
  // Half of 960 x 540 is 480 x 270; centred at (240, 135) it touches the top-left corner.
  const BoxCorners box = placement_box(g, w, h, start_placement(clip));
  EXPECT_EQ(box, (BoxCorners{0, 0, 480, 270}));
  // The se handle dragged 48 px right (and some down, which a locked box ignores).
  const BoxCorners resized = resized_box(box, "se", 48, 30, true, region_aspect(w, h));
  EXPECT_NEAR(resized.width(), 528, 1e-9);
  EXPECT_NEAR(resized.height(), 297, 1e-9);
  // The way back from screen to record: 528 / 960 = 0.55 for the scale, and the new centre (264,
  // 148.5) gives 0.275 on both axes.
  const Placement p = placement_from_box(g, w, h, resized);
  EXPECT_NEAR(p.sc, 0.55, 1e-12);
  EXPECT_NEAR(p.px, 0.275, 1e-12);
  EXPECT_NEAR(p.py, 0.275, 1e-12);
}

TEST(PlacementBoxRules, RegionSizeAndAspect) {
  struct Case {
    Json clip;
    std::optional<std::pair<int, int>> source;
    double w, h;
  };
  // The size is looked for in the `rect`, then in the source, then in the output frame. A `rect`
  // of the wrong type is passed over and not reported.
  const Case cases[] = {
      {{{"rect", {1, 2, 300, 200}}}, std::pair{4000, 3000}, 300, 200},
      {Json::object(), std::pair{4000, 3000}, 4000, 3000},
      {Json::object(), std::nullopt, 1920, 1080},
      {{{"rect", "broken"}}, std::nullopt, 1920, 1080},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clip_region_size(c.clip, c.source, 1920, 1080), std::pair(c.w, c.h)) << c.clip.dump();
  }
  EXPECT_DOUBLE_EQ(region_aspect(0, 0), 1.0);
  // A height of 0 counts as 1, so the aspect is large but finite and can still be used to lock a
  // box.
  EXPECT_DOUBLE_EQ(region_aspect(800, 0), 800.0);
  // A zero-sized region reads back a finite placement.
  const Placement p = placement_from_box(hd_half(), 0, 0, {10, 10, 20, 20});
  // The scale is found by dividing by the region's size, which is 0 here. An infinite or undefined
  // value would otherwise end up in the clip's record.
  EXPECT_TRUE(std::isfinite(p.sc));
}

TEST(PlacementBoxRules, LineBoxMovesTheWholeLineAndIgnoresItsScale) {
  const PreviewGeometry g = hd_half();
  Json line = line_shape(0.2, 0.5, 0.6, 0.5);
  // A line has neither region nor source, so its box takes the output's 1920 x 1080.
  const auto [w, h] = clip_region_size(line, std::nullopt, 1920, 1080);
  const BoxCorners box = placement_box(g, w, h, start_placement(line));
  EXPECT_EQ(box, (BoxCorners{384 - 480, 0, 384 + 480, 540}));

  BoxCorners moved{box.x1 + 96, box.y1, box.x2 + 96, box.y2};
  // The box's centre went from 384 to 480, which is 0.1. Both ends get that same shift, so length
  // and slope stay.
  write_start_placement(line, placement_from_box(g, w, h, moved));
  EXPECT_NEAR(num(line, "x1_ratio", 0), 0.3, 1e-12);
  EXPECT_NEAR(num(line, "x2_ratio", 0), 0.7, 1e-12);
  EXPECT_FALSE(line.contains("scale"));
  EXPECT_FALSE(line.contains("pos_x"));

  // The end box starts where the line is and writes the `_end` ends.
  const Placement end = end_placement(line);
  EXPECT_NEAR(end.px, 0.5, 1e-12);
  // Only the height differs from the current middle: 0.6 - 0.5 shifts both ends down by 0.1 and
  // leaves x alone. The scale of 3.0 has no effect on a line.
  write_end_placement(line, {0.5, 0.6, 3.0});
  EXPECT_NEAR(num(line, "y1_ratio_end", 0), 0.6, 1e-12);
  EXPECT_NEAR(num(line, "x2_ratio_end", 0), 0.7, 1e-12);
  EXPECT_NEAR(num(line, "y1_ratio", 0), 0.5, 1e-12) << "the start stays";
}

TEST(PlacementBoxRules, EndPlacementDefaultsToTheStart) {
  // Gives one end value and leaves out the others, so the fallback has to work for each value by
  // itself and not for the end as a whole.
  Json scene{{"type", "video"}, {"pos_x", 0.3}, {"scale", 0.7}, {"pos_y_end", 0.9}};
  const Placement e = end_placement(scene);
  EXPECT_DOUBLE_EQ(e.px, 0.3);
  EXPECT_DOUBLE_EQ(e.py, 0.9);
  EXPECT_DOUBLE_EQ(e.sc, 0.7);
  write_end_placement(scene, {0.1, 0.2, 0.3});
  EXPECT_DOUBLE_EQ(num(scene, "scale_end", 0), 0.3);
  // Writing the end must not touch the start, or the motion would lose the place it begins from.
  EXPECT_DOUBLE_EQ(num(scene, "scale", 0), 0.7);
}
