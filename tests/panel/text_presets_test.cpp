// The caption presets set the fields they name and leave every other field alone.
#include <gtest/gtest.h>

#include "panel/text_presets.h"

namespace {

// A panel whose every caption field differs from what any preset sets.
kr::TextFields odd_fields() {
  // The text, font, size, colours and angle are values no preset uses, so a field that was skipped
  // can be told from one that was written.
  kr::TextFields f;
  f.text = "そのまま";
  f.font = "Odd Font";
  f.size = 7;
  f.color = "#010101";
  f.bold = true;
  // Starts off, so the outline check in the table test proves that each preset switches it on.
  f.outline = false;
  f.outline_color = "#020202";
  f.outline_width = 11;
  f.shadow = true;
  f.bg_box = false;
  f.bg_box_color = "#030303";
  f.angle = 99.0;
  f.animation = "タイプライター";
  f.use_fade = true;
  f.fade_in = 2.5;
  f.fade_out = 3.5;
  return f;
}

}  // namespace

// Where a preset leaves a field alone, its row repeats the value from odd_fields: width 11 for
// "standard", plate colour "#030303" for three of the rows and "Odd Font" for "monologue".
// Changing a value in odd_fields means changing those cells as well.
TEST(TextPresets, EachSetsItsFieldsAndKeepsTheRest) {
  struct Case {
    const char* name;
    int size;
    const char* color;
    const char* outline_color;
    int outline_width;
    bool bold, shadow, bg_box;
    const char* bg_box_color;
    double angle;
    // "UI Font" is the name passed as the third argument. Just the "shout" row expects it; the
    // other rows expect a fixed font or the old one.
    const char* font;
    const char* animation;
  } cases[] = {
      {"standard", 40, "#ffffff", "#000000", 11, false, false, false, "#030303", 0.0, "Yu Gothic", "なし"},
      {"shout", 80, "#ff0000", "#ffffff", 5, true, false, false, "#030303", 15.0, "UI Font", "振動"},
      {"monologue", 30, "#333333", "#ffffff", 2, false, false, false, "#030303", 0.0, "Odd Font", "フェードイン"},
      {"youtuber", 60, "#ffffff", "#000000", 4, true, true, true, "#ff0000", 0.0, "Yu Gothic UI", "ポップアップ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kr::TextFields f = odd_fields();
    // Stops the test at a name that is not known, since the checks below would then compare
    // untouched fields.
    ASSERT_TRUE(kr::apply_text_preset_to(f, c.name, "UI Font"));
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(f.color, c.color);
    EXPECT_EQ(f.outline_color, c.outline_color);
    EXPECT_EQ(f.outline_width, c.outline_width);
    EXPECT_TRUE(f.outline);
    EXPECT_EQ(f.bold, c.bold);
    EXPECT_EQ(f.shadow, c.shadow);
    EXPECT_EQ(f.bg_box, c.bg_box);
    EXPECT_EQ(f.bg_box_color, c.bg_box_color);
    EXPECT_DOUBLE_EQ(f.angle, c.angle);
    EXPECT_EQ(f.font, c.font);
    EXPECT_EQ(f.animation, c.animation);
    // Never touched: the caption, the fades.
    EXPECT_EQ(f.text, "そのまま");
    EXPECT_TRUE(f.use_fade);
    EXPECT_DOUBLE_EQ(f.fade_in, 2.5);
    EXPECT_DOUBLE_EQ(f.fade_out, 3.5);
  }
}

// The table test starts with the plate off, so it cannot tell "left alone" from "switched off".
// Here the plate starts on and must survive all four presets.
TEST(TextPresets, NoPresetTurnsThePlateOff) {
  for (const char* name : {"standard", "shout", "monologue", "youtuber"}) {
    kr::TextFields f = odd_fields();
    f.bg_box = true;
    kr::apply_text_preset_to(f, name, "UI Font");
    EXPECT_TRUE(f.bg_box) << name;
  }
}

TEST(TextPresets, UnknownNameChangesNothing) {
  kr::TextFields f = odd_fields();
  // Names are matched with their case: "Standard" is not "standard", so the call returns false.
  EXPECT_FALSE(kr::apply_text_preset_to(f, "Standard", "UI Font"));
  EXPECT_EQ(f.size, 7);
  EXPECT_EQ(f.font, "Odd Font");
}
