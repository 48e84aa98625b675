#pragma once
// The small per-user session file remembered between runs.
#include <optional>
#include <string>

namespace kr {

inline constexpr const char* SESSION_FILE_NAME = "kinoroll_session.json";

struct SessionSettings {
  bool auto_load_last_project = false;
  bool recursive_search = false;
  std::optional<std::string> last_project_path;
  std::optional<std::string> media_folder_path;
};

// Reads the file into `inout`, applying members in order; members read before a failure
// stay applied. Returns the error text on failure, nothing on success or when the file
// does not exist.
std::optional<std::string> read_session_file(const std::string& path, SessionSettings& inout);
// Returns the error text on failure.
std::optional<std::string> write_session_file(const std::string& path, const SessionSettings& s);

}  // namespace kr
