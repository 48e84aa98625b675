// Stand-in until the audio tab's "ファイル追加" gains its dialog-free half; removed then.
#include "app/kinoroll_gui.h"

void KinorollGUI::add_audio_file(const std::string&) {}
