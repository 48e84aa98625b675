#include <gtest/gtest.h>

#include <cmath>

#include "util/time_format.h"

using namespace kr;

TEST(TimeFormat, PlayheadLabel) {
  struct Case {
    double t;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "00:00.0"},
      {65.3, "01:05.3"},
      {59.96, "00:60.0"},  // seconds round up without carrying into the minutes
      {65.25, "01:05.2"},  // an exact tie rounds to even
      {65.35, "01:05.3"},  // 65.35 is stored slightly below the tie
      {9.95, "00:09.9"},
      {600.0, "10:00.0"},
      {6000.04, "100:00.0"},  // minutes grow past two digits
      {0.04, "00:00.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_time_label(c.t), c.text) << c.t;
}

TEST(TimeFormat, NonFiniteTimeShowsZero) {
  EXPECT_EQ(format_time_label(std::nan("")), "00:00.0");
}

TEST(TimeFormat, RulerLabel) {
  EXPECT_EQ(format_ruler_label(0), "00:00");
  EXPECT_EQ(format_ruler_label(65), "01:05");
  EXPECT_EQ(format_ruler_label(600), "10:00");
  EXPECT_EQ(format_ruler_label(7200), "120:00");
}
