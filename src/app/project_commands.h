#pragma once
// The project's settings on the panel and the session file.
#include <string>

class KinorollGUI;

// The settings tab shows the document's project settings; its edits go back as one step
// per field.
void show_project_settings(KinorollGUI& gui);
void commit_panel_settings(KinorollGUI& gui, const std::string& field);
void load_session_settings(KinorollGUI& gui);
void save_session_settings(KinorollGUI& gui);
