#pragma once
// Time texts shown by the timeline: the playhead label and the ruler marks.
#include <string>

namespace kr {

// Playhead label "MM:SS.s": whole minutes with at least two digits, then the remaining
// seconds with one decimal, zero-padded to four characters. The seconds are rounded by
// the formatting itself (ties to even on the stored binary value), so 59.96 s reads
// "00:60.0" and 65.25 s reads "01:05.2".
std::string format_time_label(double seconds);

// Ruler mark "MM:SS" for a whole second.
std::string format_ruler_label(long long second);

}  // namespace kr
