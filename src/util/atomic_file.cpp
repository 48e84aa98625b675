#include "util/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace kr {

namespace {

std::string errno_text() { return std::strerror(errno); }

// A name no other writer in the folder uses at the same time.
fs::path temporary_beside(const fs::path& target) {
  std::random_device rd;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", rd());
  return target.parent_path() / (target.filename().string() + ".tmp-" + suffix);
}

// The whole content on the disk, not only in the page cache.
void write_and_sync(int fd, const std::string& content, const std::string& name) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write " + name + ": " + errno_text());
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) throw std::runtime_error("cannot write " + name + " to the disk: " + errno_text());
}

// The folder's entry for the renamed file on the disk. Some file systems cannot sync a
// folder; the file's own data is already safe then, so that is not an error.
void sync_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void write_file_atomically(const std::string& path, const std::string& content) {
  fs::path target = fs::path(path);
  if (target.parent_path().empty()) target = fs::path(".") / target;
  const fs::path tmp = temporary_beside(target);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot open " + tmp.string() + " for writing: " + errno_text());
  try {
    write_and_sync(fd, content, tmp.string());
  } catch (...) {
    ::close(fd);
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
  if (::close(fd) != 0) {
    std::error_code ec;
    fs::remove(tmp, ec);
    throw std::runtime_error("cannot write " + tmp.string() + ": " + errno_text());
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(tmp, ignore);
    throw std::runtime_error("cannot replace " + path + ": " + ec.message());
  }
  sync_folder(target.parent_path());
}

}  // namespace kr
