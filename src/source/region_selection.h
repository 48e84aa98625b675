#pragma once
// The region boxes on the source canvas: the Start and End boxes of the active clip (or of
// the next one), what they mark, and the canvas mouse that moves them.
#include <optional>
#include <string>

#include "model/camera_region.h"

class KinorollGUI;

namespace kr {
class ResizableRectangle;
struct CanvasEvent;
}  // namespace kr

void rebuild_roi_managers(KinorollGUI& gui);
// The region a box marks, in whole pixels of the shown medium; nothing without a box
// rectangle or a shown medium.
std::optional<kr::Region> roi_region(KinorollGUI& gui, const kr::ResizableRectangle* box);
// The regions the boxes mark now; nothing without a drawn Start (or normal) box.
std::optional<kr::MarkedRegions> marked_regions(KinorollGUI& gui);
void on_roi_changed(KinorollGUI& gui);
void on_canvas_press_normal(KinorollGUI& gui, const kr::CanvasEvent& e);
void on_canvas_press_ctrl(KinorollGUI& gui, const kr::CanvasEvent& e);
void on_canvas_drag(KinorollGUI& gui, const kr::CanvasEvent& e);
void on_canvas_release(KinorollGUI& gui, const kr::CanvasEvent& e);
void show_canvas_context_menu(KinorollGUI& gui, const kr::CanvasEvent& e);
// roi_type: "start", "end" or "both".
void maximize_roi(KinorollGUI& gui, const std::string& roi_type = "start");
