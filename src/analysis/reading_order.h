#pragma once
// The order a reader takes the panels of a page in.
#include <optional>
#include <string>
#include <vector>

#include "analysis/pixel_box.h"

namespace kr {

// Manga read right to left; western comics left to right.
enum class ReadingOrder { RightToLeft, LeftToRight };

inline constexpr ReadingOrder DEFAULT_READING_ORDER = ReadingOrder::RightToLeft;

// "rtl" / "ltr", as the command line and the project file write them.
const char* reading_order_name(ReadingOrder order);
std::optional<ReadingOrder> reading_order_from_name(const std::string& name);

// The panels in reading order. The page is cut along the gutters that cross it whole:
// first into rows, top to bottom; a row that cannot be cut so is cut into columns, taken
// from the side the reader starts at; and each part is read the same way. So beside a
// tall panel, a stack of smaller ones is read through before moving on.
std::vector<PixelBox> order_panels(std::vector<PixelBox> boxes, ReadingOrder order);

}  // namespace kr
