#pragma once
// Voice-over recording as the window does it (app/recording_commands.cpp).
#include <string>
#include <vector>

#include "audio/voice_recorder.h"

class KinorollGUI;

// Lists the capture devices again into the microphone choice.
void refresh_audio_devices(KinorollGUI& gui);
void show_audio_devices(KinorollGUI& gui, std::vector<kr::CaptureDevice> devices);
// 「🔴アフレコ録音」 / 「■ 停止」: starts playback and the recorder, or stops both and adds
// the take as a clip where its first sample belongs.
void toggle_recording(KinorollGUI& gui);
// Asks the recorder to finish (3 s, then it is killed) and lets it go; the take stays.
// Returns what it printed to its error output.
std::string finish_recorder(KinorollGUI& gui);
