#pragma once
// The program under test, for tests that run it as a child process.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kr::test {

// From CTest's environment, else beside the tests folder.
inline std::string kinoroll_bin() {
  if (const char* bin = std::getenv("KINOROLL_BIN"); bin && *bin) return bin;
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "kinoroll").string();
}

}  // namespace kr::test
