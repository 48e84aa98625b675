/*
 * Looks a caption preset up by exact name in a constant table and copies its values over the
 * caller's fields. The optional and nullptr entries of a row mark what the preset leaves alone, so
 * the result can depend on what the fields held before.
 */
#include "panel/text_presets.h"

#include <optional>

namespace kr {

namespace {

// Where a preset names no value, the field keeps its own.
struct TextPreset {
  const char* name;
  int size;
  const char* color;
  const char* outline_color;
  std::optional<int> outline_width;
  bool bold;
  bool shadow;
  std::optional<bool> bg_box;
  const char* bg_box_color;  // nullptr: unchanged
  double angle;
  const char* font;  // nullptr: unchanged, unless the preset takes the window's own font
  bool ui_font;
  const char* animation;
};

const TextPreset kPresets[] = {
    {"standard", 40, "#ffffff", "#000000", std::nullopt, false, false, std::nullopt, nullptr, 0.0, "Yu Gothic", false,
     vocab::ANIM_NONE},
    {"shout", 80, "#ff0000", "#ffffff", 5, true, false, std::nullopt, nullptr, 15.0, nullptr, true,
     vocab::ANIM_VIBRATE},
    {"monologue", 30, "#333333", "#ffffff", 2, false, false, std::nullopt, nullptr, 0.0, nullptr, false,
     vocab::ANIM_FADE_IN},
    {"youtuber", 60, "#ffffff", "#000000", 4, true, true, true, "#ff0000", 0.0, "Yu Gothic UI", false,
     vocab::ANIM_POPUP},
};

}  // namespace

bool apply_text_preset_to(TextFields& f, std::string_view preset, const std::string& ui_font) {
  for (const TextPreset& p : kPresets) {
    if (preset != p.name) continue;
    f.size = p.size;
    f.color = p.color;
    f.outline_color = p.outline_color;
    // "standard" names no width: a caption with width 7 keeps 7, though its outline is switched on
    // below.
    if (p.outline_width) f.outline_width = *p.outline_width;
    f.outline = true;  // every preset draws an outline
    f.bold = p.bold;
    f.shadow = p.shadow;
    if (p.bg_box) f.bg_box = *p.bg_box;
    if (p.bg_box_color) f.bg_box_color = p.bg_box_color;
    f.angle = p.angle;
    // The window font goes first: "shout" takes it, while "monologue", with neither the flag nor a
    // font, keeps the caption's own.
    if (p.ui_font) f.font = ui_font;
    else if (p.font) f.font = p.font;
    f.animation = p.animation;
    return true;
  }
  return false;
}

}  // namespace kr
