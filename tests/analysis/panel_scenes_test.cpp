// Scene clips walking through pages: holds and moves back to back, pages joined by
// crossfades, a page without panels shown whole.
#include <gtest/gtest.h>

#include "analysis/panel_scenes.h"
#include "model/vocabulary.h"

using namespace kr;

TEST(PanelScenes, PagesBecomeHoldsAndMovesJoinedByCrossfades) {
  const std::vector<PanelPage> pages = {
      {3, {1000, 1400}, {{0, 0, 1000, 600}, {0, 700, 1000, 600}}},
      {4, {1000, 1400}, {}},
  };
  const auto records = panel_walk_records(pages, 10.0, {1920, 1080}, {2.0, 0.5}, SceneFields{}, true);
  ASSERT_EQ(records.size(), 4u);  // hold, move, hold | whole page
  const double starts[] = {10.0, 12.0, 12.5, 14.5}, ends[] = {12.0, 12.5, 14.5, 16.5};
  const char* effects[] = {vocab::EFFECT_NONE, vocab::EFFECT_CAMERA_WORK, vocab::EFFECT_NONE, vocab::EFFECT_NONE};
  const int images[] = {3, 3, 3, 4};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i]["type"], "video");
    EXPECT_DOUBLE_EQ(start_time(records[i]), starts[i]);
    EXPECT_DOUBLE_EQ(end_time(records[i]), ends[i]);
    EXPECT_EQ(records[i]["zoom_effect"], effects[i]);
    EXPECT_EQ(records[i]["image_index"], images[i]);
  }
  EXPECT_EQ(records[1]["rect"], records[0]["rect_end"]);
  EXPECT_EQ(records[1]["rect_end"], records[2]["rect"]);
  // Joined to the clip before, and page to page; nothing else fades.
  EXPECT_EQ(records[0]["transition_in"], vocab::TRANSITION_CROSSFADE);
  EXPECT_EQ(records[2]["transition_out"], vocab::TRANSITION_CROSSFADE);
  EXPECT_EQ(records[3]["transition_in"], vocab::TRANSITION_CROSSFADE);
  for (int i : {1, 2}) EXPECT_TRUE(records[i]["transition_in"].is_null()) << i;
  EXPECT_TRUE(records[3]["transition_out"].is_null());
}
