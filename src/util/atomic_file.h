#pragma once
// Replacing a file so that a crash or a power cut at any moment leaves either the old
// file or the new one, never an empty or half-written one.
#include <string>

namespace kr {

// Writes `content` to a temporary file in the target's folder, flushes it to the disk,
// renames it over `path` and flushes the folder, so the rename itself is on the disk
// too. A failure removes the temporary file, leaves the previous file untouched and
// throws std::runtime_error with a readable text.
// Only a regular file (or a new name) is ever replaced: a device, a pipe, a socket or a
// folder at `path` (or where a symbolic link at `path` points) is refused.
void write_file_atomically(const std::string& path, const std::string& content);

// For writers that fill the temporary file themselves (another program, say): a new
// name in the same folder as `path`, keeping its extension, that nothing else uses.
std::string temporary_path_beside(const std::string& path);
// Flushes the finished temporary file to the disk and renames it over `path` (what a
// symbolic link at `path` points to is replaced, the link stays). Throws
// std::runtime_error on failure, and the temporary file is removed then.
void replace_with_temporary(const std::string& temporary, const std::string& path);
// Where `path` really leads: the target of a symbolic link, else `path` itself.
std::string resolve_output_link(const std::string& path);

}  // namespace kr
