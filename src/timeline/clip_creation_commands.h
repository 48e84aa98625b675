#pragma once
// The commands that put new clips on the timeline at the playhead: a scene from the
// medium and the regions on the source canvas, a caption, a shape and a sound file.
#include <string>

class KinorollGUI;

void add_media_scene(KinorollGUI& gui);
void add_audio_clip(KinorollGUI& gui);
void add_text_object(KinorollGUI& gui);
void add_shape_object(KinorollGUI& gui);
// "ファイル追加" without its dialog: the sound file at the playhead on the audio tab's
// track (also what a dropped sound file does).
void add_audio_file(KinorollGUI& gui, const std::string& path);
