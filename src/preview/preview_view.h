#pragma once
// The preview: the frame at the playhead fitted into the canvas, and the editing overlays
// of the active clip drawn over it.

class KinorollGUI;

namespace kr {
struct PreviewGeometry;  // preview/preview_geometry.h
struct PreviewState;     // preview/preview_state.h
}  // namespace kr

kr::PreviewState& preview_view_state(KinorollGUI& gui);
// The frame at `t` composed anew (or the one playback rendered ahead) on the canvas.
void draw_preview_picture(KinorollGUI& gui, const kr::PreviewGeometry& g, double t);
