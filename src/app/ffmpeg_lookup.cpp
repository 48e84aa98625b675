/*
 * Looks for ffmpeg on PATH first and then beside the program. When only the copy beside the
 * program is found, its folder is added to this process's PATH, so later searches by name and
 * child processes that inherit the environment can find it. PATH is shared by the whole process,
 * so locate_ffmpeg should run before other threads read the environment.
 */
#include "app/ffmpeg_lookup.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#if defined(_WIN32)
#include <stdlib.h>
#else
#include <unistd.h>
#endif

namespace kr {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
constexpr char kListSep = ';';
#else
constexpr char kListSep = ':';
#endif

std::string search_path_text() {
  const char* p = std::getenv("PATH");
  // getenv gives null for an unset variable, which is treated as an empty PATH.
  return p ? p : "";
}

void set_search_path(const std::string& value) {
#if defined(_WIN32)
  _putenv_s("PATH", value.c_str());
#else
  setenv("PATH", value.c_str(), 1);
#endif
}

// A folder named like the program does not count. On Windows being a regular file is enough;
// elsewhere this user must also be allowed to execute it.
bool is_executable_file(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
#if defined(_WIN32)
  return true;
#else
  return ::access(p.c_str(), X_OK) == 0;
#endif
}

}  // namespace

std::optional<std::string> find_on_search_path(const std::string& name) {
#if defined(_WIN32)
  const std::string file = name + ".exe";
#else
  const std::string& file = name;
#endif
  const std::string path = search_path_text();
  size_t start = 0;
  // For "/a::/b" the parts are "/a", an empty one and "/b"; the empty part is skipped, not taken
  // as the current folder. After the last part start is size + 1, which ends the loop.
  while (start <= path.size()) {
    size_t end = path.find(kListSep, start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / file;
      if (is_executable_file(candidate)) return candidate.string();
    }
    start = end + 1;
  }
  return std::nullopt;
}

bool locate_ffmpeg(const std::string& program_folder, bool is_win, bool is_mac) {
  if (find_on_search_path("ffmpeg")) return true;
  if (program_folder.empty()) return false;

  const fs::path folder(program_folder);
  std::vector<fs::path> candidates{folder / (is_win ? "ffmpeg.exe" : "ffmpeg")};
  // Inside an application bundle the program sits in Contents/MacOS.
  if (is_mac && folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
    // With the program in X.app/Contents/MacOS, this tries X.app/Contents/Resources/ffmpeg.
    candidates.push_back(folder.parent_path() / "Resources" / "ffmpeg");
    candidates.push_back(folder.parent_path() / "Frameworks" / "ffmpeg");
  }
  for (const auto& c : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(c, ec)) continue;
    const std::string dir = c.parent_path().string();
    const std::string path = search_path_text();
    // The folder goes in front so that its copy is found first. An empty PATH gets the folder
    // alone, as a trailing separator would add an empty entry.
    if (path.find(dir) == std::string::npos)
      set_search_path(path.empty() ? dir : dir + kListSep + path);
    return true;
  }
  return false;
}

}  // namespace kr
