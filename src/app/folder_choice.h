#pragma once
// Asking the user for a folder: the dialog, or the tests' stand-in for it.
#include <optional>
#include <string>

class KinorollGUI;

// The chosen folder; nothing when the dialog was cancelled.
std::optional<std::string> choose_folder(KinorollGUI& gui, const char* title);
