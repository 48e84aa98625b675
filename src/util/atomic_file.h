#pragma once
// Replacing a file so that a crash or a power cut at any moment leaves either the old
// file or the new one, never an empty or half-written one.
#include <chrono>
#include <string>
#include <vector>

namespace kr {

// Writes `content` to a temporary file in the target's folder, flushes it to the disk,
// renames it over `path` and flushes the folder, so the rename itself is on the disk
// too. A failure removes the temporary file, leaves the previous file untouched and
// throws std::runtime_error with a readable text.
// Only a regular file (or a new name) is ever replaced: a device, a pipe, a socket or a
// folder at `path` (or where a symbolic link at `path` points) is refused. The new file
// keeps the replaced one's permission bits (and group, where allowed).
void write_file_atomically(const std::string& path, const std::string& content);

// For writers that fill the temporary file themselves (another program, say): a new
// name in the same folder as `path`, keeping its extension, that nothing else uses:
// "{stem}.tmp-{16 hex digits}{extension}", the stem shortened when the whole name
// would pass the system's limit of NAME_MAX bytes.
std::string temporary_path_beside(const std::string& path);
inline constexpr const char* TEMPORARY_MARK = ".tmp-";
// Whether a file name has exactly the form temporary_path_beside gives.
bool is_temporary_name(const std::string& name);
// Removes the temporary files of this kind in `folder` that a writer killed mid-way
// left: ours (same owner), regular, unchanged for `min_age` and open in no process.
// Returns the removed paths. Nothing is removed when open files cannot be listed.
// write_file_atomically does this for its target's folder before every write.
std::vector<std::string> remove_stale_temporaries(const std::string& folder,
                                                  std::chrono::seconds min_age = std::chrono::seconds(60));
// Flushes the finished temporary file to the disk and renames it over `path` (what a
// symbolic link at `path` points to is replaced, the link stays). Throws
// std::runtime_error on failure, and the temporary file is removed then.
void replace_with_temporary(const std::string& temporary, const std::string& path);
// Whether the existing file at `path` may not be written by us: it has no write bit at
// all (which counts even for root), or access() says so. False for a new name.
bool is_write_protected(const std::string& path);
// Where `path` really leads: the target of a symbolic link, else `path` itself.
std::string resolve_output_link(const std::string& path);

}  // namespace kr
