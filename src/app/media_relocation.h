#pragma once
// Media that a project names but that are not where it says: told once after opening, and
// looked for by file name in a folder the user points at.
#include <string>

class KinorollGUI;

// Media of the list that are nowhere to be found, named in one message that offers to look
// for them in a folder. False when none are missing.
bool tell_missing_media(KinorollGUI& gui);
// 「素材の場所を指定…」: asks for a folder and points every missing medium (and clip file)
// found there by file name at it, as one step; their positions stay.
void locate_missing_media(KinorollGUI& gui);
void locate_missing_media_in(KinorollGUI& gui, const std::string& folder);
