#pragma once
// The window's media library: choosing the folder, the media menu, making a medium active
// and showing it on the source canvas, and the effect choice.
#include <memory>
#include <string>
#include <vector>

class KinorollGUI;

namespace kr {
struct DecodedPicture;  // render/picture_cache.h
using PicturePtr = std::shared_ptr<const DecodedPicture>;
}  // namespace kr

void select_media_folder(KinorollGUI& gui);
void open_media_folder(KinorollGUI& gui, const std::string& folder);
// Pictures and movies appended to the media list (files already listed stay where they
// are); the first of them becomes the active medium.
void add_media_files(KinorollGUI& gui, const std::vector<std::string>& paths);
void scan_media_folder(KinorollGUI& gui, bool append);
// The media menu made anew from the document's list; the chosen entry stays while the
// list still holds it at its place.
void show_media_list(KinorollGUI& gui);
// "サブフォルダも含める" ticked or unticked: rescans without renumbering media that clips
// refer to.
void on_recursive_search_toggled(KinorollGUI& gui);
void change_active_image(KinorollGUI& gui);
void change_effect(KinorollGUI& gui);
void display_src_image(KinorollGUI& gui);
// After the canvas changed size: the medium is fitted again and the boxes keep their
// picture regions.
void refit_source_canvas(KinorollGUI& gui);
// The active medium's picture (a movie's first frame): cached, or decoded again while the
// canvas shows it; nullptr when neither.
kr::PicturePtr source_picture(KinorollGUI& gui);
