/*
 * Checks where a new clip is placed and what it takes over from the clip before it. The clip that
 * ends near the wanted start is looked up first, and the result decides whether a crossfade
 * applies and whether camera work is carried on. Placing a scene brings these rules together into
 * a region, a start and an end. The remaining tests mark a crossfade on both sides of a cut and
 * pick an audio track that is free for a time span.
 */
#include "model/clip_creation.h"

#include <gtest/gtest.h>

namespace {

// Extra keys are written last and may replace the defaults. Each call makes a new id, so clips
// with equal times remain distinct.
kr::ClipPtr clip(const char* type, double st, double et, kr::Json extra = kr::Json::object()) {
  kr::Json j = {{"id", kr::new_uuid4()}, {"type", type}, {"start_time", st}, {"end_time", et}};
  for (auto& [k, v] : extra.items()) j[k] = v;
  return kr::make_clip(j);
}

TEST(PrecedingClip, FirstInListEndingWithinATenthAndCrossfadeWithinAWentieth) {
  struct Case {
    double previous_end;
    bool preceding;
    bool crossfade;
  };
  // The new clip starts at 10.0, and the distance counts whether the previous one ends before or
  // after that. For 9.95 the difference in doubles comes out slightly above 0.05, so there is no
  // crossfade.
  const Case cases[] = {
      {10.04, true, true},    // 0.04 < 0.05
      {10.06, true, false},   // 0.06 < 0.1, but no crossfade
      {9.95, true, false},
      {10.0, true, true},
      {10.12, false, false},
      {12.0, false, false},
  };
  for (const auto& c : cases) {
    const auto previous = clip("video", 5.0, c.previous_end);
    const auto found = kr::preceding_clip({previous}, 10.0);
    EXPECT_EQ(found != nullptr, c.preceding) << c.previous_end;
    // In the last two rows nothing was found, so this also demands that a null clip is accepted
    // and means no crossfade.
    EXPECT_EQ(kr::crossfade_applies(true, found, 10.0), c.crossfade) << c.previous_end;
    EXPECT_FALSE(kr::crossfade_applies(false, found, 10.0));
  }
  // List order decides, not time order.
  const auto late = clip("video", 5.0, 10.05), early = clip("video", 5.0, 10.0);
  // Both end within a tenth of 10.0; the exact match loses because it comes second in the list.
  EXPECT_EQ(kr::preceding_clip({late, early}, 10.0), late);
}

TEST(InheritedCamera, CarriesTheEndRegionAndEndTimeOfTheSameMedium) {
  const kr::Json end = {100, 100, 800, 450};
  const auto previous = clip("video", 5.03, 10.03, {{"image_index", 2}, {"rect_end", end}});
  const auto inherited = kr::inherited_camera("カメラワーク", previous, 2);
  ASSERT_TRUE(inherited);
  EXPECT_EQ(inherited->start_region, (kr::Region{100, 100, 800, 450}));
  // The start is the real end of the previous clip, 10.03, and not a rounded 10.0, so the two
  // scenes meet without a gap or an overlap.
  EXPECT_DOUBLE_EQ(inherited->start_time, 10.03);

  // Each of these four calls breaks one condition: the mode, the same medium, a previous clip at
  // all, and an End region on that clip.
  EXPECT_FALSE(kr::inherited_camera("なし", previous, 2));
  EXPECT_FALSE(kr::inherited_camera("カメラワーク", previous, 1));
  EXPECT_FALSE(kr::inherited_camera("カメラワーク", nullptr, 2));
  EXPECT_FALSE(kr::inherited_camera("カメラワーク", clip("video", 0, 10, {{"image_index", 2}}), 2));
  // A movie names its medium with media_index.
  EXPECT_TRUE(kr::inherited_camera("カメラワーク", clip("movie", 0, 10, {{"media_index", 4}, {"rect_end", end}}), 4));
}

// A new scene carries the camera work on only while its Start region is still the
// preceding clip's End region (within the link tolerance); it lasts the given length.
TEST(PlaceScene, CarriesCameraWorkOnOnlyFromALinkedStartRegion) {
  // It ends at 4.97 while the scene is asked for at 5.0, so it counts as the preceding clip in
  // every row. Only the marked region differs in a way that matters.
  const auto previous = clip("video", 0.0, 4.97, {{"image_index", 1}, {"rect_end", {100, 100, 800, 450}}});
  struct Case {
    const char* what;
    kr::Region marked;
    double seconds;
    bool inherited;
    kr::Region rect;
    double st, et;
  } cases[] = {
      {"untouched linked box", {100, 100, 800, 450}, 5.0, true, {100, 100, 800, 450}, 4.97, 9.97},
      {"box off by a rounding pixel", {101, 99, 800, 451}, 3.0, true, {100, 100, 800, 450}, 4.97, 7.97},
      {"box drawn elsewhere", {300, 40, 640, 360}, 5.0, false, {300, 40, 640, 360}, 5.0, 10.0},
      {"box moved beyond the tolerance", {106, 100, 800, 450}, 2.5, false, {106, 100, 800, 450}, 5.0, 7.5},
  };
  for (const Case& c : cases) {
    const kr::SceneSlot p = kr::place_scene({previous}, 5.0, c.marked, "カメラワーク", false, 1, c.seconds);
    EXPECT_EQ(p.inherited, c.inherited) << c.what;
    // When linked, the previous End region is taken exactly and the marked one is dropped, so
    // {101, 99, 800, 451} becomes {100, 100, 800, 450} and rounding cannot add up from scene to
    // scene. With x 106, 6 pixels off, the marked region is used.
    EXPECT_EQ(p.rect, c.rect) << c.what;
    EXPECT_DOUBLE_EQ(p.st, c.st) << c.what;
    // The length counts from the start actually used: 4.97 + 5.0 = 9.97 when inherited, 5.0 + 5.0
    // = 10.0 when not.
    EXPECT_DOUBLE_EQ(p.et, c.et) << c.what;
  }
}

TEST(CutCrossfade, JoinedOnlyWhenBothSidesOfATouchingCutAreMarked) {
  // b starts 0.03 after a ends and so touches it; the last clip starts 0.2 after b ends and does
  // not.
  const auto a = clip("video", 0.0, 5.0), b = clip("video", 5.03, 9.0), far = clip("video", 9.2, 12.0);
  const std::vector<kr::ClipPtr> track = {a, b, far};
  EXPECT_FALSE(kr::crossfaded_from_previous(track, *b));
  // One call marks the outgoing side of a and the incoming side of b. Both are needed, as the next
  // steps show by clearing just one.
  kr::set_cut_crossfade(*a, *b, true);
  EXPECT_TRUE(kr::crossfaded_from_previous(track, *b));
  (*a)["transition_out"] = nullptr;
  EXPECT_FALSE(kr::crossfaded_from_previous(track, *b));  // one side alone is no dissolve
  kr::set_cut_crossfade(*a, *b, false);
  // Reading with operator[] gives null for a missing key as well as for one set to null, so both
  // ways of clearing count.
  EXPECT_TRUE((*a)["transition_out"].is_null());
  EXPECT_TRUE((*b)["transition_in"].is_null());
  (*far)["transition_in"] = "crossfade";
  EXPECT_FALSE(kr::crossfaded_from_previous(track, *far));  // nothing ends where it starts
}

TEST(FreeAudioTrack, AudioThreeThenTwoThenOneElseThree) {
  struct Case {
    std::vector<std::pair<const char*, std::pair<double, double>>> taken;
    const char* want;
  };
  // The wanted span is 5 to 10. In the third row 9 to 12 and 4 to 6 both reach into it, which
  // leaves Audio 1. When all three are taken the answer is Audio 3 again, so a caller always gets
  // a track name but may get an overlap.
  const Case cases[] = {
      {{}, "Audio 3"},
      {{{"Audio 3", {0, 7}}}, "Audio 2"},
      {{{"Audio 3", {9, 12}}, {"Audio 2", {4, 6}}}, "Audio 1"},
      {{{"Audio 3", {0, 20}}, {"Audio 2", {0, 20}}, {"Audio 1", {6, 8}}}, "Audio 3"},
      // Touching ends do not overlap.
      {{{"Audio 3", {0, 5}}, {"Audio 2", {10, 12}}}, "Audio 3"},
  };
  for (const auto& c : cases) {
    // Each case needs its own table, or the clips of earlier rows would still block the tracks.
    kr::TrackTable table = kr::TrackTable::standard();
    for (const auto& [track, span] : c.taken) table[track].push_back(clip("audio", span.first, span.second));
    EXPECT_EQ(kr::free_audio_track(table, 5.0, 10.0), c.want) << c.taken.size();
  }
}

}  // namespace
