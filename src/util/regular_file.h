#pragma once
// Reading files that a user, a project or a session names. Only a regular file is ever
// opened: a pipe would block the reader forever, a device such as /dev/zero never ends,
// and a folder is no file at all. Each reader also says how large a file it accepts, so
// a hostile file cannot take all memory before anything looks at its content.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kr {

inline constexpr std::uint64_t NO_SIZE_LIMIT = std::numeric_limits<std::uint64_t>::max();

// Why `path` cannot be read as a regular file of at most `max_bytes` (a Japanese text
// that names the file); nothing when it can. Symbolic links are followed.
std::optional<std::string> regular_file_problem(const std::string& path, std::uint64_t max_bytes = NO_SIZE_LIMIT);

// The whole file. The file is checked before it is opened, opened without blocking and
// checked again on the open descriptor, so a pipe slipped in between blocks nothing.
// Throws std::runtime_error with the text of regular_file_problem, or a read error.
std::string read_regular_file(const std::string& path, std::uint64_t max_bytes);
std::vector<unsigned char> read_regular_file_bytes(const std::string& path, std::uint64_t max_bytes);
// The file opened for reading piece by piece, checked as above (any size); its size in
// `size`. The caller closes the descriptor. Throws as read_regular_file does.
int open_regular_file(const std::string& path, std::uint64_t& size);
// At most `count` bytes from the beginning of a regular file of any size.
std::string read_regular_file_head(const std::string& path, std::size_t count);

}  // namespace kr
