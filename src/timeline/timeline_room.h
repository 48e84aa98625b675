#pragma once
// The timeline's room: zoom, row heights, the drawn length, the selection, the gesture
// in progress, the clipboard and the canvas with the items kept between redraws.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/clip.h"
#include "timeline/drag_rules.h"

namespace kr {

class TimelineCanvas;
struct TimelineState;  // timeline/timeline_state.h

struct TimelineRoom {
  TimelineCanvas* tl_canvas = nullptr;
  std::shared_ptr<TimelineState> timeline_state;  // items kept between redraws

  std::vector<std::pair<std::string, int>> track_heights;  // name, row height; table order
  double timeline_duration = 60.0;
  double pixels_per_second = 20.0;

  std::vector<ClipPtr> selected_clips;
  ClipPtr active_clip;
  std::vector<ClipPtr> clipboard;

  std::optional<TimelineDrag> drag_info;  // a gesture from its press to its release
  unsigned drag_serial = 0;               // tells one drag's edits from the next one's
  bool is_dragging_timeline = false;
};

}  // namespace kr
