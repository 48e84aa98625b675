/*
 * Checks how values are read from clip records that may be incomplete, edited by hand or of the
 * wrong kind. The readers take a key and a fallback and return the fallback for what they cannot
 * use, so callers need no checks of their own. Speed, media index and rectangle have further
 * rules, covered in their own tests, as is the form of new ids.
 */
#include <gtest/gtest.h>

#include <set>

#include "model/clip.h"

using namespace kr;

// Null and unusable text count as missing, but text that holds a number is read as one: "12.5"
// gives 12.5 while "oops" gives the fallback. Whole numbers are cut, not rounded (80.9 becomes
// 80), and `text` does not turn a number into a string.
TEST(ClipAccessors, DefaultsForMissingNullAndWrongKinds) {
  Json c = {{"scale", 2},          {"pos_x", 0.25},   {"flip_x", true}, {"font", "Arial"},
            {"fade_in", nullptr},  {"size", "oops"},  {"volume", 80.9}, {"shake_amp", "12.5"}};
  EXPECT_DOUBLE_EQ(num(c, "scale", 1.0), 2.0);
  EXPECT_DOUBLE_EQ(num(c, "pos_x", 0.5), 0.25);
  EXPECT_DOUBLE_EQ(num(c, "pos_y", 0.5), 0.5);
  EXPECT_DOUBLE_EQ(num(c, "fade_in", 0.0), 0.0);
  EXPECT_DOUBLE_EQ(num(c, "size", 40), 40);
  EXPECT_DOUBLE_EQ(num(c, "shake_amp", 20), 12.5);
  EXPECT_EQ(integer(c, "volume", 100), 80);
  EXPECT_TRUE(flag(c, "flip_x", false));
  EXPECT_FALSE(flag(c, "reverse", false));
  EXPECT_EQ(text(c, "font"), "Arial");
  EXPECT_EQ(text(c, "scale", "none"), "none");
  EXPECT_FALSE(has(c, "fade_in"));
  EXPECT_TRUE(has(c, "font"));
}

// Every "x" is dropped before the number is read, so "xx3" is 3. Anything unreadable or not
// positive, such as "x-2", counts as normal speed.
TEST(ClipAccessors, SpeedText) {
  struct Case {
    const char* text;
    double speed;
  } cases[] = {{"x1.0", 1.0}, {"x2.0", 2.0}, {"x0.5", 0.5}, {"1.5", 1.5},
               {"xx3", 3.0},  {"fast", 1.0}, {"", 1.0},     {"x-2", 1.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parse_speed(c.text), c.speed) << c.text;
  // Audio plays at normal speed even when a speed is stored.
  EXPECT_DOUBLE_EQ(clip_speed(Json{{"type", "audio"}, {"speed", "x2.0"}}), 1.0);
  EXPECT_DOUBLE_EQ(clip_speed(Json{{"type", "movie"}, {"speed", "x2.0"}}), 2.0);
  EXPECT_DOUBLE_EQ(clip_speed(Json{{"type", "movie"}}), 1.0);
}

TEST(ClipAccessors, MediaIndexFallsBackFromImageToMediaIndex) {
  EXPECT_EQ(media_index_of(Json{{"image_index", 3}, {"media_index", 5}}, 0), 3);
  EXPECT_EQ(media_index_of(Json{{"media_index", 5}}, 0), 5);
  EXPECT_EQ(media_index_of(Json::object(), 0), 0);
  EXPECT_EQ(media_index_of(Json::object(), -1), -1);
}

TEST(ClipAccessors, RectNeedsFourNumbers) {
  EXPECT_EQ(rect_of(Json{{"rect", {1, 2, 30, 40}}}, "rect"), (std::array<int, 4>{1, 2, 30, 40}));
  // Fractions are cut towards zero, 1.9 to 1. One missing or non-numeric entry rejects the whole
  // rectangle.
  EXPECT_EQ(rect_of(Json{{"rect", {1.9, 2, 30, 40}}}, "rect"), (std::array<int, 4>{1, 2, 30, 40}));
  EXPECT_EQ(rect_of(Json{{"rect", {1, 2, 3}}}, "rect"), std::nullopt);
  EXPECT_EQ(rect_of(Json{{"rect", {1, 2, "a", 4}}}, "rect"), std::nullopt);
  EXPECT_EQ(rect_of(Json::object(), "rect_end"), std::nullopt);
}

TEST(ClipAccessors, Uuid4FormAndUniqueness) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_uuid4();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[8], '-');
    // Position 14 holds the UUID version, 4, and position 19 the variant, which is limited to 8,
    // 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(ClipAccessors, NonFiniteAndOutOfRangeNumbersAreNotNumbers) {
  // A hand-edited "inf" or an overflowing literal must not become an endless clip, and
  // a huge whole number must not wrap into a valid index.
  const Json c = Json::parse(R"({"a": "inf", "b": "-inf", "c": "nan", "d": "1e999", "e": 1e308,
                                 "f": 1e300, "g": 4294967296, "h": [1e300, 0, 10, 10], "i": "  12"})");
  EXPECT_DOUBLE_EQ(num(c, "a", 7.0), 7.0);
  EXPECT_DOUBLE_EQ(num(c, "b", 7.0), 7.0);
  EXPECT_DOUBLE_EQ(num(c, "c", 7.0), 7.0);
  EXPECT_DOUBLE_EQ(num(c, "d", 7.0), 7.0);
  EXPECT_DOUBLE_EQ(num(c, "e", 7.0), 1e308) << "large but finite is a number";
  EXPECT_EQ(integer(c, "f", 3), 3);
  EXPECT_EQ(integer(c, "a", 3), 3);
  // 4294967296 is 2 to the power 32. Cut to 32 bits it would become 0 and point at the first
  // medium, so the fallback -1 is required.
  EXPECT_EQ(media_index_of(Json{{"image_index", c["g"]}}, -1), -1);
  // A single entry beyond the int range makes the whole rectangle unusable.
  EXPECT_FALSE(rect_of(c, "h"));
  EXPECT_DOUBLE_EQ(num(c, "i", 7.0), 12.0);
}
