#pragma once
// Commands on the selected clips: delete, split at the playhead, copy and paste, and the
// timeline's context menu that offers them.
#include <optional>
#include <string>

class KinorollGUI;
class QKeyEvent;

namespace kr {
struct CanvasEvent;
}  // namespace kr

// `from_key`: Ctrl+C / Ctrl+V (ignored while a text field has the focus); `target_track`:
// the row the context menu was opened on.
void delete_selected_clip(KinorollGUI& gui);
void split_selected_clip(KinorollGUI& gui);
void copy_clip(KinorollGUI& gui, bool from_key = false);
void paste_clip(KinorollGUI& gui, bool from_key = false,
                const std::optional<std::string>& target_track = std::nullopt);
void show_context_menu(KinorollGUI& gui, const kr::CanvasEvent& e);
// Delete, BackSpace and S while the timeline has the focus; true when handled.
bool on_timeline_key(KinorollGUI& gui, QKeyEvent* e);
