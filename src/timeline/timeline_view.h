#pragma once
// The timeline pane: toolbar, canvas, ruler, rows, clip boxes and the playhead.
#include <optional>
#include <string>
#include <vector>

#include "model/clip.h"

class KinorollGUI;
class QWidget;

namespace kr {
struct TimelineState;  // timeline/timeline_state.h
}  // namespace kr

void create_timeline_panel(KinorollGUI& gui, QWidget* parent);
kr::TimelineState& timeline_view_state(KinorollGUI& gui);
// Redraws only these clips (a drag step); the whole canvas when the length changed.
void redraw_timeline_clips(KinorollGUI& gui, const std::vector<kr::ClipPtr>& clips);
void set_zoom(KinorollGUI& gui, double factor);
// x in window coordinates of the canvas; never below 0.
double get_time_from_x(const KinorollGUI& gui, double x);
double get_track_y(const KinorollGUI& gui, const std::string& track_name);
std::optional<std::string> get_track_from_y(const KinorollGUI& gui, double y);
std::optional<std::string> get_track_at_y(const KinorollGUI& gui, double cy);
double get_snapped_time(const KinorollGUI& gui, double raw_t);
