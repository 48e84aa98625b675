#pragma once
// Finding the ffmpeg program: on the search path, else a copy shipped beside the editor.
#include <optional>
#include <string>

namespace kr {

// Full path of an executable `name` found on PATH (".exe" added on Windows), if any.
std::optional<std::string> find_on_search_path(const std::string& name);

// The FFmpeg search of the editor's start-up: true when ffmpeg is on PATH, or when a
// copy stands in `program_folder` (or, for a macOS bundle, in its Resources or
// Frameworks folder); the copy's folder is then put in front of PATH unless the PATH
// text already contains it.
bool locate_ffmpeg(const std::string& program_folder, bool is_win, bool is_mac);

}  // namespace kr
