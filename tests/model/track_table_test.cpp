/*
 * Exercises the timeline's track table and the undo history that stores whole tables. Tracks hold
 * clips through shared pointers, so copying a table must also copy the records behind them.
 * Several tests therefore edit a record in place after a copy or a push and check that the stored
 * table keeps the old value.
 */
#include <gtest/gtest.h>

#include "model/track_table.h"

using namespace kr;

namespace {

ClipPtr clip(const std::string& id, double start, double end) {
  return make_clip(Json{{"id", id}, {"type", "video"}, {"start_time", start}, {"end_time", end}});
}

}  // namespace

TEST(TrackTable, StandardTracksInTimelineOrderWithHeights) {
  auto t = TrackTable::standard();
  ASSERT_EQ(t.tracks().size(), 12u);
  std::vector<std::string> names;
  for (const auto& track : t.tracks()) names.push_back(track.name);
  EXPECT_EQ(names, get_track_list());
  EXPECT_EQ(names[3], "Video 3");
  EXPECT_EQ(names[11], "Shape 1");
  EXPECT_EQ(default_track_height("Audio 2"), 28);
  EXPECT_EQ(default_track_height("Video 1"), 24);
}

// The word is found anywhere in the name, and a name without one has no category. A name holding
// both words, as in the last row, counts as Audio.
TEST(TrackTable, CategoryByWordInName) {
  struct Case {
    const char* name;
    std::optional<std::string> category;
  } cases[] = {{"Video 2", "Video"}, {"Audio 1", "Audio"}, {"Text 3", "Text"},
               {"Shape 1", "Shape"}, {"", std::nullopt},   {"Extra", std::nullopt},
               {"My Audio Video", "Audio"}};
  for (const auto& c : cases) EXPECT_EQ(get_track_category(c.name), c.category) << c.name;
}

TEST(TrackTable, LookupsFindEarliestTrackForDuplicateIds) {
  auto t = TrackTable::standard();
  auto later = clip("dup", 0, 1);
  auto earlier = clip("dup", 2, 3);
  // The clip on the lower track is added first, so a lookup by insertion order would return the
  // wrong one.
  t["Video 1"].push_back(later);
  t["Video 3"].push_back(earlier);  // Video 3 comes before Video 1 in table order
  EXPECT_EQ(t.find_clip_by_id("dup"), earlier);
  EXPECT_EQ(t.get_track_of_clip("dup"), std::optional<std::string>("Video 3"));
  EXPECT_EQ(t.find_clip_by_id("missing"), nullptr);
  EXPECT_EQ(t.get_track_of_clip("missing"), std::nullopt);
  // The latest end over all tracks counts: the clips end at 1 and 3.
  EXPECT_DOUBLE_EQ(t.project_end(), 3.0);
}

TEST(TrackTable, DeepCopySharesNoRecords) {
  auto t = TrackTable::standard();
  t["Video 1"].push_back(clip("a", 0, 2));
  auto copy = t.deep_copy();
  (*t["Video 1"][0])["end_time"] = 9.0;
  EXPECT_DOUBLE_EQ(end_time(*copy["Video 1"][0]), 2.0);
}

TEST(TrackTable, FromJsonRejectsWrongShapesWithReadableText) {
  // One wrong shape per level: the table is no object, a track is no array, a clip is no object.
  for (const char* text : {R"([1,2])", R"({"Video 1": 5})", R"({"Video 1": [3]})"}) {
    try {
      TrackTable::from_json(Json::parse(text));
      ADD_FAILURE() << "accepted " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
}

TEST(UndoHistory, KeepsTwentyNewestSnapshots) {
  UndoHistory undo;
  auto t = TrackTable::standard();
  // Snapshot i holds i + 1 clips. With 25 pushes and room for 20, snapshots 0 to 4 drop out and
  // the oldest left is i = 5, with 6 clips.
  for (int i = 0; i < 25; ++i) {
    t["Video 1"].push_back(clip("c" + std::to_string(i), i, i + 1));
    undo.push(t);
  }
  EXPECT_EQ(undo.size(), 20u);
  std::optional<TrackTable> last;
  int restored = 0;
  // Popping runs from newest to oldest, so the value left in `last` when the history is empty is
  // the oldest snapshot.
  while (auto s = undo.pop()) {
    last = std::move(s);
    ++restored;
  }
  EXPECT_EQ(restored, 20);
  // The oldest kept snapshot was taken after the 6th clip was added.
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["Video 1"].size(), 6u);
}

TEST(UndoHistory, SnapshotIsIndependentOfLaterEdits) {
  UndoHistory undo;
  auto t = TrackTable::standard();
  t["Video 1"].push_back(clip("a", 0, 4));
  undo.push(t);
  (*t["Video 1"][0])["end_time"] = 2.0;  // e.g. a split shortens the clip in place
  t["Video 1"].push_back(clip("b", 2, 4));
  auto restored = undo.pop();
  ASSERT_TRUE(restored);
  // The size shows that the list was copied; the end time below shows that the record was copied
  // too.
  ASSERT_EQ((*restored)["Video 1"].size(), 1u);
  EXPECT_DOUBLE_EQ(end_time(*(*restored)["Video 1"][0]), 4.0);
}
