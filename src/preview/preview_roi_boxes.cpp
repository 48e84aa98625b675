// Placement boxes of the preview (the Start and End boxes of moving clips).
#include "app/kinoroll_gui.h"

// No placement boxes exist yet, so there is nothing to bring up to date.
void KinorollGUI::sync_preview_roi_boxes() {}
