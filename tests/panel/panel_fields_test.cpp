// Each field of each clip kind has a panel variable of its own: whatever is shown comes
// back when the panel is read.
#include <gtest/gtest.h>

#include "panel/panel_fields.h"

TEST(PanelFields, ShownValuesReadBackForEveryKind) {
  kr::PanelRoom panel;
  // Values unlike the defaults and unlike each other, so two fields sharing one variable
  // or a field left out would show.
  kr::SceneFields s{"集中線", 11, 12, 1.3, true, "14.0", "15.0", 1.6, true, "ブルー", "#171717", 18, 19, 20,
                    true, true, 2.1, 2.2, "x2.3", true, 24, 25, 26, 27, 28, 0.29, "赤", 30};
  kr::show_scene_fields(panel, s);
  EXPECT_EQ(kr::read_scene_fields(panel), s);

  kr::TextFields t{"", "Font 1", 2, "#030303", true, false, "#040404", 5, true, true, "#060606", 7.5, "振動",
                   true, 8.5, 9.5};
  kr::show_text_fields(panel, t);
  EXPECT_EQ(kr::read_text_fields(panel), t);

  kr::ShapeFields p{"楕円", "#010101", 2, true, "#030303", 4, 5.5, 6.5, 7.5, "振動", true, 8.5, 9.5, "矢印", "なし"};
  kr::show_shape_fields(panel, p);
  EXPECT_EQ(kr::read_shape_fields(panel), p);

  kr::AudioFields a{123, true, 4.5, 6.5};
  kr::show_audio_fields(panel, a);
  EXPECT_EQ(kr::read_audio_fields(panel), a);

  // Showing one kind leaves the other tabs alone.
  EXPECT_EQ(kr::read_scene_fields(panel), s);
  EXPECT_EQ(kr::read_text_fields(panel), t);
}
