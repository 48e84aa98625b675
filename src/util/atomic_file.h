#pragma once
// Replacing a file so that a crash or a power cut at any moment leaves either the old
// file or the new one, never an empty or half-written one.
#include <string>

namespace kr {

// Writes `content` to a temporary file in the target's folder, flushes it to the disk,
// renames it over `path` and flushes the folder, so the rename itself is on the disk
// too. A failure removes the temporary file, leaves the previous file untouched and
// throws std::runtime_error with a readable text.
void write_file_atomically(const std::string& path, const std::string& content);

}  // namespace kr
