#pragma once
// Which panel variable shows which field of each clip kind. Reading copies the variables
// into the kind's field values; showing writes them back (the variables then repaint
// their widgets). The caption box, the layer lists and the swatch buttons are the
// window's to handle.
#include "model/clip_fields.h"
#include "panel/panel_room.h"

namespace kr {

SceneFields read_scene_fields(const PanelRoom& panel);
TextFields read_text_fields(const PanelRoom& panel);  // all but the caption text
ShapeFields read_shape_fields(const PanelRoom& panel);
AudioFields read_audio_fields(const PanelRoom& panel);

void show_scene_fields(PanelRoom& panel, const SceneFields& f);
void show_text_fields(PanelRoom& panel, const TextFields& f);
void show_shape_fields(PanelRoom& panel, const ShapeFields& f);
void show_audio_fields(PanelRoom& panel, const AudioFields& f);

}  // namespace kr
