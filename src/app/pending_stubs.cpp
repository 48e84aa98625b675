// Temporary empty definitions of operations whose owners have not landed them yet.
// An owner deletes its stub from here in the same commit that defines the real one.
#include "app/kinoroll_gui.h"


// timeline/
void KinorollGUI::add_media_scene() {}
void KinorollGUI::add_audio_clip() {}
void KinorollGUI::add_text_object() {}
void KinorollGUI::add_shape_object() {}

