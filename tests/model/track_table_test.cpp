#include <gtest/gtest.h>

#include "model/track_table.h"

using namespace kr;

TEST(TrackTable, StandardTracksInOrder) {
  auto t = TrackTable::standard();
  ASSERT_EQ(t.tracks().size(), 12u);
  EXPECT_EQ(t.tracks().front().name, "Audio 1");
  EXPECT_EQ(t.tracks().back().name, "Shape 1");
}
