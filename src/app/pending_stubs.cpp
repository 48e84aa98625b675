// Temporary empty definitions of operations whose owners have not landed them yet.
// An owner deletes its stub from here in the same commit that defines the real one.
#include "app/kinoroll_gui.h"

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
