#pragma once
// The small per-user session file remembered between runs.
#include <cstdint>
#include <optional>
#include <string>

namespace kr {

inline constexpr const char* SESSION_FILE_NAME = "kinoroll_session.json";
// A session file holds four members; anything near this size is not one.
inline constexpr std::uint64_t MAX_SESSION_FILE_BYTES = 1024 * 1024;

struct SessionSettings {
  bool auto_load_last_project = false;
  bool recursive_search = false;
  std::optional<std::string> last_project_path;
  std::optional<std::string> media_folder_path;
};

// Reads the file into `inout`, applying members in order; members read before a failure
// stay applied. Returns the error text on failure (also for a pipe, a device, a folder or
// a file over MAX_SESSION_FILE_BYTES, which are never read), nothing on success or when
// the file does not exist.
std::optional<std::string> read_session_file(const std::string& path, SessionSettings& inout);
// Returns the error text on failure.
std::optional<std::string> write_session_file(const std::string& path, const SessionSettings& s);

}  // namespace kr
