#pragma once
// The window's layout, menu and keys, made once by the constructor.

class KinorollGUI;

// The application's style and fonts (Japanese from Noto CJK where UI_FONT lacks glyphs).
void setup_styles();
// Menu, control column, source and preview canvases, timeline and status line.
void create_widgets(KinorollGUI& gui);
// The split between the top and the timeline once the window has its size.
void set_initial_sash_pos(KinorollGUI& gui);
// Copy, paste, undo, redo and Escape anywhere in the window.
void bind_keys(KinorollGUI& gui);
