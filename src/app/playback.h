#pragma once
// Playback's tick, for those who drive it themselves (tests). Play, pause, frame steps
// and the playhead are the window's own (KinorollGUI).
class KinorollGUI;

// One tick while playing: moves the playhead by the clock, keeps the sound going, shows
// the frame due and schedules the next tick; stops at the project's end.
void periodic_update(KinorollGUI& gui);
