#pragma once
// The panel and the selected clip kept in step: the commands of the panel's fields that
// edit the selected clip beyond writing the tab back into it.

class KinorollGUI;

// Lets the panel write back into the clip again once the showing of a clip is over.
void reset_updating_flag(KinorollGUI& gui);
// The video tab's 「クロスディゾルブ」 box on a selected scene: joins it to the clip before
// it by a crossfade, or parts them (both sides of the cut, one step).
void set_selected_crossfade(KinorollGUI& gui);
// The 「長さ(秒)」 field on a selected scene: its end moves (`commit` closes the step).
void set_selected_scene_length(KinorollGUI& gui, bool commit);
void end_live_edit(KinorollGUI& gui);
