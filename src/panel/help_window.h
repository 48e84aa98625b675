#pragma once
// The help window with the built-in manual.

class KinorollGUI;

// Each call opens a new, independent window.
void show_help(KinorollGUI& gui);
