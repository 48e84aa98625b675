#pragma once
// Mouse editing on the timeline: seek on the ruler, select, move and trim clips, the
// rubber band.

class KinorollGUI;

namespace kr {
struct CanvasEvent;
}  // namespace kr

void on_tl_press(KinorollGUI& gui, const kr::CanvasEvent& e);
void on_tl_drag(KinorollGUI& gui, const kr::CanvasEvent& e);
void on_tl_release(KinorollGUI& gui, const kr::CanvasEvent& e);
