#pragma once
// The preview as an editing surface: pick, move and resize clips, draw new shapes, and
// size the active clip with the wheel.

class KinorollGUI;

namespace kr {
struct CanvasEvent;
}  // namespace kr

void on_preview_press(KinorollGUI& gui, const kr::CanvasEvent& e);
void on_preview_drag(KinorollGUI& gui, const kr::CanvasEvent& e);
void on_preview_release(KinorollGUI& gui, const kr::CanvasEvent& e);
void on_preview_wheel(KinorollGUI& gui, const kr::CanvasEvent& e);
