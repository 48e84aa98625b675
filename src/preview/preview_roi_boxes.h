#pragma once
// Placement boxes of the preview: where the active clip stands at its start and, for a
// clip that moves, at its end.
#include <optional>
#include <utility>

#include "model/clip.h"

class KinorollGUI;

void rebuild_preview_roi_managers(KinorollGUI& gui);
// Places the placement boxes for the active clip.
void sync_preview_roi_boxes(KinorollGUI& gui);
void on_preview_roi_changed(KinorollGUI& gui);
// Width and height of the loaded picture of a scene clip's medium; nothing when it is not
// loaded (or the clip has no medium).
std::optional<std::pair<int, int>> clip_source_size(const KinorollGUI& gui, const kr::Json& clip);
