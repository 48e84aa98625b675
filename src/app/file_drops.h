#pragma once
// What a file or folder dropped onto the window is taken for.
#include <string>
#include <vector>

class KinorollGUI;

namespace kr {

enum class DropKind { Folder, Project, Media, Sound, Other };

// A folder opens as the media folder, a .json file as a project, pictures and movies
// join the media list, sound files go onto an audio track; anything else is refused.
// Decided by what exists at `path` and by its extension (any case).
DropKind classify_dropped_path(const std::string& path);

}  // namespace kr

// Files and folders dropped onto the window, each taken for what it is.
void open_dropped_files(KinorollGUI& gui, const std::vector<std::string>& paths);
void open_dropped_project(KinorollGUI& gui, const std::string& path);
