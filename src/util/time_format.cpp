/*
 * Formats seconds as minute and second texts, flooring the minutes so that the seconds part is
 * never negative.
 */
#include "util/time_format.h"

#include <cmath>
#include <cstdio>

namespace kr {

std::string format_time_label(double seconds) {
  // Converting NaN or infinity to long long below would be undefined.
  if (!std::isfinite(seconds)) seconds = 0.0;
  double minutes = std::floor(seconds / 60.0);
  // Floored remainder, so a negative time still yields 0 <= rest < 60.
  double rest = std::fmod(seconds, 60.0);
  if (rest < 0) rest += 60.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%04.1f", static_cast<long long>(minutes), rest);
  return buf;
}

std::string format_ruler_label(long long second) {
  long long m = second / 60;
  long long s = second % 60;
  // Division truncates toward zero: -5 gives m = 0, s = -5, corrected to -1 and 55, shown as
  // "-1:55".
  if (s < 0) {
    s += 60;
    m -= 1;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", m, s);
  return buf;
}

}  // namespace kr
