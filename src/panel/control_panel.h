#pragma once
// The property panel: project row, the five tabs and the output row, with every field, its
// panel variable and what a change of it triggers.
#include <string>

class KinorollGUI;
class QPushButton;
class QWidget;

void create_control_panel(KinorollGUI& gui, QWidget* parent);
void on_preset_changed(KinorollGUI& gui);
void set_entry_state(KinorollGUI& gui, const std::string& state);  // "normal" or "disabled"
// Repaints a swatch button with a #rrggbb colour.
void paint_swatch(QPushButton* button, const std::string& hex);
// Repaints every swatch from its `_hex` attribute.
void refresh_color_buttons(KinorollGUI& gui);
// W/H entry left or Enter: rebuild region boxes, warn about odd sizes.
void on_output_size_committed(KinorollGUI& gui);
