// Temporary empty definitions of operations whose owners have not landed them yet.
// An owner deletes its stub from here in the same commit that defines the real one.
#include "app/kinoroll_gui.h"

// panel/ (binding and tools)
void KinorollGUI::update_selected_clip(bool) {}
void KinorollGUI::toggle_motion_ui() {}
void KinorollGUI::toggle_fade_ui() {}
void KinorollGUI::toggle_chroma_ui() {}
void KinorollGUI::toggle_audio_fade_ui() {}
void KinorollGUI::toggle_text_fade_ui() {}
void KinorollGUI::toggle_shape_fade_ui() {}
void KinorollGUI::toggle_shape_fields() {}
void KinorollGUI::start_eyedropper() {}
void KinorollGUI::choose_bg_color_start() {}
void KinorollGUI::choose_bg_color_end() {}
void KinorollGUI::choose_waveform_color() {}
void KinorollGUI::choose_chroma_color() {}
void KinorollGUI::choose_text_color() {}
void KinorollGUI::choose_outline_color() {}
void KinorollGUI::choose_bg_box_color() {}
void KinorollGUI::choose_shape_fill_color() {}
void KinorollGUI::choose_shape_outline_color() {}
void KinorollGUI::apply_text_preset(const std::string&) {}
void KinorollGUI::reflect_clip_to_ui(const kr::ClipPtr&) {}

// audio, playback, export
void KinorollGUI::refresh_audio_devices() {}
void KinorollGUI::toggle_recording() {}

// timeline/
void KinorollGUI::add_media_scene() {}
void KinorollGUI::add_audio_clip() {}
void KinorollGUI::add_text_object() {}
void KinorollGUI::add_shape_object() {}
void KinorollGUI::copy_clip() {}
void KinorollGUI::paste_clip() {}

// source/
void KinorollGUI::clear_movie_readers() {}
void KinorollGUI::select_media_folder() {}
void KinorollGUI::_scan_media_folder(bool) {}
void KinorollGUI::change_active_image() {}
void KinorollGUI::change_effect() {}
void KinorollGUI::rebuild_roi_managers() {}
void KinorollGUI::on_canvas_press_normal(const kr::CanvasEvent&) {}
void KinorollGUI::on_canvas_press_ctrl(const kr::CanvasEvent&) {}
void KinorollGUI::on_canvas_drag(const kr::CanvasEvent&) {}
void KinorollGUI::on_canvas_release(const kr::CanvasEvent&) {}
void KinorollGUI::show_canvas_context_menu(const kr::CanvasEvent&) {}
