#pragma once
// The export as the editor runs it: the generate button, the worker, progress and cancel.

class KinorollGUI;

// While an export runs the generate button reads "キャンセル" and a click on it cancels.
void start_generation_thread(KinorollGUI& gui);
void create_animation(KinorollGUI& gui, double total_time);  // snapshot, then the worker thread
void cancel_generation(KinorollGUI& gui);
bool is_exporting(const KinorollGUI& gui);
