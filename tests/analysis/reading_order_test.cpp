// Reading order on boxes alone: rows top to bottom, a stack beside a tall panel read
// through first, right to left or left to right.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/reading_order.h"

using namespace kr;

namespace {

// Labelled boxes so that a wrong order reads as letters.
struct Named {
  char name;
  PixelBox box;
};

std::string read(const std::vector<Named>& page, ReadingOrder order) {
  std::vector<PixelBox> boxes;
  for (const Named& n : page) boxes.push_back(n.box);
  std::string out;
  for (const PixelBox& b : order_panels(boxes, order))
    for (const Named& n : page)
      if (n.box == b) out += n.name;
  return out;
}

}  // namespace

TEST(ReadingOrder, LayoutsReadInBothDirections) {
  struct Case {
    const char* name;
    std::vector<Named> page;  // given in a scrambled order
    const char* rtl;
    const char* ltr;
  } cases[] = {
      {"grid", {{'d', {500, 400, 400, 300}}, {'a', {0, 0, 400, 300}}, {'c', {0, 400, 400, 300}}, {'b', {500, 0, 400, 300}}},
       "badc", "abcd"},
      {"tall panel beside a stack",
       {{'s', {500, 350, 400, 300}}, {'t', {0, 0, 400, 650}}, {'u', {500, 0, 400, 300}}, {'w', {0, 700, 900, 300}}},
       "ustw", "tusw"},
      {"rows drawn askew", {{'b', {0, 310, 900, 300}}, {'a', {0, 0, 900, 330}}}, "ab", "ab"},
      {"centred last panel", {{'c', {230, 700, 430, 300}}, {'a', {0, 0, 430, 300}}, {'b', {470, 0, 430, 300}}},
       "bac", "abc"},
      {"stack inside a column inside a row",
       {{'a', {0, 0, 300, 600}}, {'b', {350, 0, 300, 280}}, {'c', {350, 320, 140, 280}}, {'d', {510, 320, 140, 280}}},
       "bdca", "abcd"},
      {"one panel", {{'a', {10, 10, 50, 50}}}, "a", "a"},
      {"none", {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.page, ReadingOrder::RightToLeft), c.rtl);
    EXPECT_EQ(read(c.page, ReadingOrder::LeftToRight), c.ltr);
  }
}

TEST(ReadingOrder, PinwheelWithoutAWholeGutterKeepsEveryPanel) {
  // Four panels around a centre: no gutter crosses the page.
  const std::vector<Named> page = {{'a', {0, 0, 600, 300}}, {'b', {650, 0, 250, 600}},
                                   {'c', {300, 650, 600, 250}}, {'d', {0, 350, 250, 550}}};
  EXPECT_EQ(read(page, ReadingOrder::LeftToRight), "abdc");
  EXPECT_EQ(read(page, ReadingOrder::RightToLeft), "badc");
}

TEST(ReadingOrder, NamesRoundTrip) {
  for (ReadingOrder o : {ReadingOrder::RightToLeft, ReadingOrder::LeftToRight})
    EXPECT_EQ(reading_order_from_name(reading_order_name(o)), o);
  EXPECT_EQ(reading_order_name(DEFAULT_READING_ORDER), std::string("rtl"));
  EXPECT_FALSE(reading_order_from_name("RTL"));
  EXPECT_FALSE(reading_order_from_name(""));
}
