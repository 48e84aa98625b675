#pragma once
// The output sizes the panel offers by name, and the choice that frees the size fields.
#include <array>
#include <string>

namespace kr {

struct OutputPreset {
  const char* name;
  int w, h;
};

inline constexpr std::array<OutputPreset, 3> OUTPUT_PRESETS = {{
    {"1920x1080 (横長HD)", 1920, 1080},
    {"1080x1920 (縦長HD)", 1080, 1920},
    {"1080x1080 (正方形)", 1080, 1080},
}};
inline constexpr const char OUTPUT_PRESET_CUSTOM[] = "任意設定";

// What the preset list shows, in order.
inline constexpr std::array<const char*, 4> OUTPUT_PRESET_NAMES = {OUTPUT_PRESETS[0].name, OUTPUT_PRESETS[1].name,
                                                                   OUTPUT_PRESETS[2].name, OUTPUT_PRESET_CUSTOM};

// The preset of this size, else the custom choice.
inline std::string output_preset_for(int w, int h) {
  for (const OutputPreset& p : OUTPUT_PRESETS)
    if (p.w == w && p.h == h) return p.name;
  return OUTPUT_PRESET_CUSTOM;
}

}  // namespace kr
