#pragma once
// The panel's small tools: colour choosers behind the swatches, caption presets, the rows
// their check boxes show and hide, and the eyedropper for the keying colour.
#include <string>

class KinorollGUI;

namespace kr {
struct CanvasEvent;
}  // namespace kr

void choose_bg_color_start(KinorollGUI& gui);
void choose_bg_color_end(KinorollGUI& gui);
void choose_waveform_color(KinorollGUI& gui);
void choose_chroma_color(KinorollGUI& gui);
void choose_text_color(KinorollGUI& gui);
void choose_outline_color(KinorollGUI& gui);
void choose_bg_box_color(KinorollGUI& gui);
void choose_shape_fill_color(KinorollGUI& gui);
void choose_shape_outline_color(KinorollGUI& gui);
void apply_text_preset(KinorollGUI& gui, const std::string& name);

// Each shows or hides its row as its check box says.
void toggle_motion_ui(KinorollGUI& gui);
void toggle_fade_ui(KinorollGUI& gui);
void toggle_chroma_ui(KinorollGUI& gui);
void toggle_audio_fade_ui(KinorollGUI& gui);
void toggle_text_fade_ui(KinorollGUI& gui);
void toggle_shape_fade_ui(KinorollGUI& gui);
// The area or the line fields by the shape type; the arrow size only with an arrow cap.
void toggle_shape_fields(KinorollGUI& gui);
// Shows the option row of a video effect, if it has one, and hides the others.
void show_effect_row(KinorollGUI& gui, const std::string& effect);

void start_eyedropper(KinorollGUI& gui);
void pick_color_from_canvas(KinorollGUI& gui, const kr::CanvasEvent& e);
