#pragma once
// The first start: with no session file yet, the editor makes the demo project and opens
// it, so a new user sees at once what comes out.

class KinorollGUI;

// Makes the demo project in "kinoroll-demo" of the working folder (or of the home folder)
// and opens it shortly after. False when it is not a first start or KINOROLL_NO_DEMO is
// set.
bool open_demo_on_first_start(KinorollGUI& gui);
