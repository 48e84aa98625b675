#pragma once
// The caption presets of the text tab ("標準", "叫び", "モノローグ", "YouTuber風"): each sets
// a few caption fields and leaves the rest (text, layer, fades) as they are.
#include <string>
#include <string_view>

#include "model/clip_fields.h"

namespace kr {

// False for an unknown preset name (then nothing changes). `ui_font` is the font the
// "shout" preset uses.
bool apply_text_preset_to(TextFields& fields, std::string_view preset, const std::string& ui_font);

}  // namespace kr
