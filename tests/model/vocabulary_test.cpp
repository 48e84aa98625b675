// The track table, the default shape geometry and the fade rule every layer shares.
#include <gtest/gtest.h>

#include <string>

#include "model/track_table.h"
#include "model/vocabulary.h"

using namespace kr;
using namespace kr::vocab;

// The table states each category separately from the name, while get_track_category works from the
// name alone. The two must agree, or a renamed track would change its kind.
TEST(Vocabulary, EveryTrackNameCarriesItsCategoryWord) {
  for (const TrackEntry& e : TRACK_TABLE)
    EXPECT_EQ(get_track_category(e.name), std::string(category_word(e.category))) << e.name;
}

// Numbers always rise from 1 to 3, but the table lists Video and Shape tracks from 3 down to 1.
// Code that needs a given track must pick the matching order.
TEST(Vocabulary, TracksByNumberAndInTableOrder) {
  struct Case {
    TrackCategory category;
    TrackNames by_number, table_order;
  } cases[] = {
      {TrackCategory::Audio, {"Audio 1", "Audio 2", "Audio 3"}, {"Audio 1", "Audio 2", "Audio 3"}},
      {TrackCategory::Video, {"Video 1", "Video 2", "Video 3"}, {"Video 3", "Video 2", "Video 1"}},
      {TrackCategory::Text, {"Text 1", "Text 2", "Text 3"}, {"Text 1", "Text 2", "Text 3"}},
      {TrackCategory::Shape, {"Shape 1", "Shape 2", "Shape 3"}, {"Shape 3", "Shape 2", "Shape 1"}},
  };
  for (const auto& c : cases) {
    const TrackNames by_number = tracks_by_number(c.category), table = tracks_in_table_order(c.category);
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_NE(by_number[i], nullptr);
      ASSERT_NE(table[i], nullptr);
      EXPECT_STREQ(by_number[i], c.by_number[i]);
      EXPECT_STREQ(table[i], c.table_order[i]);
    }
  }
}

// Each missing key takes its own default, so a record with some of the keys mixes stored and
// default values.
TEST(Vocabulary, ShapeGeometryFallsBackPerKey) {
  const PointGeometry none = point_geometry_of(Json::object());
  EXPECT_DOUBLE_EQ(none.x1_ratio, 0.35);
  EXPECT_DOUBLE_EQ(none.y1_ratio, 0.5);
  EXPECT_DOUBLE_EQ(none.x2_ratio, 0.65);
  EXPECT_DOUBLE_EQ(none.y2_ratio, 0.5);

  const PointGeometry half = point_geometry_of(Json{{"x1_ratio", 0.1}, {"y2_ratio", 0.9}});
  EXPECT_DOUBLE_EQ(half.x1_ratio, 0.1);
  EXPECT_DOUBLE_EQ(half.y1_ratio, 0.5);
  EXPECT_DOUBLE_EQ(half.x2_ratio, 0.65);
  EXPECT_DOUBLE_EQ(half.y2_ratio, 0.9);

  const BoxGeometry box = box_geometry_of(Json{{"width_ratio", 0.6}});
  EXPECT_DOUBLE_EQ(box.x_ratio, 0.5);
  EXPECT_DOUBLE_EQ(box.y_ratio, 0.5);
  EXPECT_DOUBLE_EQ(box.width_ratio, 0.6);
  EXPECT_DOUBLE_EQ(box.height_ratio, 0.3);
}

TEST(Vocabulary, FadeFactor) {
  struct Case {
    const char* what;
    double elapsed, length, fade_in, fade_out, expected;
  } cases[] = {
      {"no fades", 1.0, 4.0, 0.0, 0.0, 1.0},
      {"fade-in at a quarter", 0.25, 4.0, 1.0, 0.0, 0.25},
      {"before the start (crossfade lead-in)", -0.25, 4.0, 1.0, 0.0, 0.0},
      {"fade-in over", 1.0, 4.0, 1.0, 0.0, 1.0},
      {"fade-out half way", 3.0, 4.0, 0.0, 2.0, 0.5},
      {"fade-out at the very end", 4.0, 4.0, 0.0, 2.0, 0.0},
      {"past the end (crossfade tail)", 4.25, 4.0, 0.0, 2.0, 0.0},
      {"fade-in is tested first in a short clip", 0.9, 1.5, 1.0, 1.0, 0.9},
      {"fade-out takes over when the fade-in ends", 1.0, 1.5, 1.0, 1.0, 0.5},
      {"negative lengths mean no fade", 0.5, 4.0, -1.0, -1.0, 1.0},
      {"fade longer than the clip", 0.0, 2.0, 0.0, 4.0, 0.5},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(fade_factor(c.elapsed, c.length, c.fade_in, c.fade_out), c.expected) << c.what;
}

TEST(Vocabulary, ClipFadeFactorReadsTheRecord) {
  // The second argument is timeline time, not time within the clip: 2.5 is 0.5 s into a 1 s
  // fade-in, and 5.0 is 1 s before the end of a 2 s fade-out. Both give 0.5.
  const Json clip{{"start_time", 2.0}, {"end_time", 6.0}, {"fade_in", 1.0}, {"fade_out", "2"}};
  EXPECT_DOUBLE_EQ(clip_fade_factor(clip, 2.5), 0.5);
  EXPECT_DOUBLE_EQ(clip_fade_factor(clip, 5.0), 0.5);  // a number stored as text still counts
  // Without fade keys the clip is fully visible.
  EXPECT_DOUBLE_EQ(clip_fade_factor(Json{{"start_time", 0.0}, {"end_time", 1.0}}, 0.5), 1.0);
}
