#pragma once
// Reading and writing project files, and relocating media paths stored on another
// machine.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/document.h"
#include "util/atomic_file.h"  // write_file_atomically, for saving
#include "util/diagnostics.h"

namespace kr {

// The document written to disk: "version", "tracks", "config". Given the path the file
// is written to, the media folder and the media list are also stored relative to it, so
// a project moved together with its media finds them again.
Json build_project_json(const TrackTable& tracks, const ProjectSettings& settings,
                        const std::string& project_path = "");
// 4-space indentation, one member per line, non-ASCII written as is, no trailing
// newline: the same bytes every time, so saving an unchanged project changes no byte.
std::string dump_project_text(const Json& doc);

// The largest project file opened; real ones are a few megabytes at most.
inline constexpr std::uint64_t MAX_PROJECT_FILE_BYTES = 200ull * 1024 * 1024;
// Reads a whole regular file of at most `max_bytes`; throws std::runtime_error with a
// Japanese text when it cannot be read (a pipe, a device, a folder, too large...).
std::string read_text_file(const std::string& path, std::uint64_t max_bytes = MAX_PROJECT_FILE_BYTES);

// Where relocation looks for a file that no longer exists where it was stored.
struct RelocationContext {
  std::optional<std::string> last_project_path;
  std::optional<std::string> media_folder_path;
  bool is_mac = false;
  // Told about a path that is found nowhere and looks like another system's.
  DiagnosticSink diagnostics;
};
// The stored path relocated to this machine (see `to_local_path` in the editor).
std::string to_local_path(const std::string& path, const RelocationContext& ctx);

// `path` relative to `project_folder`, with forward slashes ("../media/a.png"); nothing
// when there is no such spelling (an empty or relative path, another drive). A page of a
// book keeps its page number.
std::optional<std::string> relative_media_path(const std::string& path, const std::string& project_folder);
// The medium a relative path names from `project_folder`, when it exists.
std::optional<std::string> existing_relative_media(const std::string& relative, const std::string& project_folder);
// Whether the file holding a medium (the book of a page) exists.
bool media_exists(const std::string& media_path);

// Positions of the media list whose files do not exist.
std::vector<size_t> missing_media(const std::vector<std::string>& media_paths);
// The files of `folder` and its sub-folders by file name (the first found of each name).
std::unordered_map<std::string, std::string> files_by_name(const std::string& folder);
// The media path that stands for `media_path` among `files` (found by file name; a page
// of a book finds its book), or nothing.
std::optional<std::string> found_by_name(const std::string& media_path,
                                         const std::unordered_map<std::string, std::string>& files);

// A parsed project: what the file says, with legacy keys resolved and media paths
// relocated. `tracks` is empty when the file has no "tracks" member.
struct LoadedProject {
  ProjectSettings settings;
  std::optional<TrackTable> tracks;
};

// Deepest nesting of lists and objects a project file may have (a real one needs
// fewer than ten levels; far deeper ones would exhaust the stack of anything that walks them).
inline constexpr size_t MAX_PROJECT_NESTING = 32;
// Widest and tallest output libx264 encodes.
inline constexpr int MAX_OUTPUT_SIDE = 16384;
// Frame rates a project may ask for.
inline constexpr int MIN_PROJECT_FPS = 1;
inline constexpr int MAX_PROJECT_FPS = 120;

// Deepest nesting of lists and objects in a JSON text (strings skipped), counted without
// parsing, so a hostile file is refused before anything recursive walks it.
size_t json_nesting_depth(const std::string& text);

// `s` with every byte that is not part of valid UTF-8, and every control character
// other than tab and newline, written as \xNN: safe to print in a message.
std::string printable_text(const std::string& s);

// Parses the text of a project file. `project_path` is the file's own path (used as the
// project folder for relocation and for a media folder that no longer exists).
// Throws std::runtime_error (parse errors, members of the wrong kind) with a readable
// text; nothing is changed by a failure since nothing outside is touched.
LoadedProject parse_project(const std::string& text, const std::string& project_path,
                            bool is_mac = false, const DiagnosticSink& diagnostics = {});

// Replaces every clip's `file_path` by its relocated form.
void relocate_clip_paths(TrackTable& tracks, const RelocationContext& ctx);

// Reads the project file at `path` into a document: its settings, and its track table
// or, when the file holds none, a copy of `current_tracks` with relocated paths; the
// twelve standard tracks are always present. Throws std::runtime_error with a readable
// text when the file cannot be read or parsed; nothing outside is touched.
Document load_project_file(const std::string& path, const TrackTable& current_tracks = TrackTable::standard(),
                           bool is_mac = false, const DiagnosticSink& diagnostics = {});

// Default file name offered when saving: local time as "%y%m%d-%H%M.json".
std::string default_project_file_name();

}  // namespace kr
