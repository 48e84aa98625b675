#pragma once
// Autosave and recovery. Autosave writes this editor's recovery file in `folder` a few
// seconds after a change and removes it once the document matches its file again.
#include <functional>
#include <string>

class KinorollGUI;

void start_autosave(KinorollGUI& gui, const std::string& folder);
bool write_recovery_file(KinorollGUI& gui);  // now; false when autosave is off or the write failed
void remove_recovery_file(KinorollGUI& gui);
// The start-up question for the work kept by editors that did not end normally; the
// start-up load waits for the answer, and a restore takes its place.
void offer_recovery(KinorollGUI& gui, const std::string& folder);
// The start-up load (the last project, the remembered folder, the demo or the project
// named on the command line): one at a time, `ms` after now.
void schedule_start_load(KinorollGUI& gui, int ms, std::function<void()> load);
