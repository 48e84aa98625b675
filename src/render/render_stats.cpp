/*
 * Looks up a timing stage's label by its enum value.
 */
#include "render/render_stats.h"

namespace kr {

const char* render_stage_name(RenderStage stage) {
  // Keep in RenderStage's order; Count (7) falls past the end and gives "?".
  static const char* names[] = {"background", "source", "crop",  "effect",
                                "resize",     "key",    "blend"};
  auto i = static_cast<size_t>(stage);
  return i < sizeof(names) / sizeof(names[0]) ? names[i] : "?";
}

}  // namespace kr
