#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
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

fs::path with_folder(const std::string& path) {
  fs::path target = fs::path(resolve_output_link(path));
  if (target.parent_path().empty()) target = fs::path(".") / target;
  return target;
}

void write_all(int fd, const std::string& content, const std::string& name) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write " + name + ": " + errno_text());
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// The whole content on the disk, not only in the page cache.
void sync_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string() + ": " + errno_text());
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw std::runtime_error("cannot write " + file.string() + " to the disk: " + std::strerror(err));
}

// The folder's entry for the renamed file on the disk. Some file systems cannot sync a
// folder; the file's own data is already safe then, so that is not an error.
void sync_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Renaming over a device would turn it into a plain file; over a folder it fails
// anyway, with a less helpful text.
void refuse_special_target(const fs::path& target, const std::string& path) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return;  // a new name
  if (S_ISDIR(st.st_mode)) throw std::runtime_error(path + " is a folder");
  if (!S_ISREG(st.st_mode)) throw std::runtime_error(path + " is not a regular file (a device, a pipe or a socket)");
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

std::string resolve_output_link(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  if (!fs::is_symlink(p, ec)) return path;
  const fs::path target = fs::weakly_canonical(p, ec);
  return ec ? path : target.string();
}

std::string temporary_path_beside(const std::string& path) {
  const fs::path target = with_folder(path);
  std::random_device rd;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp-%08x%08x", rd(), rd());
  return (target.parent_path() / (target.stem().string() + suffix + target.extension().string())).string();
}

void replace_with_temporary(const std::string& temporary, const std::string& path) {
  const fs::path target = with_folder(path);
  try {
    refuse_special_target(target, path);
    sync_file(temporary);
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) throw std::runtime_error("cannot replace " + path + ": " + ec.message());
  } catch (...) {
    remove_quietly(temporary);
    throw;
  }
  sync_folder(target.parent_path());
}

void write_file_atomically(const std::string& path, const std::string& content) {
  refuse_special_target(with_folder(path), path);
  const std::string tmp = temporary_path_beside(path);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot open " + tmp + " for writing: " + errno_text());
  try {
    write_all(fd, content, tmp);
  } catch (...) {
    ::close(fd);
    remove_quietly(tmp);
    throw;
  }
  if (::close(fd) != 0) {
    remove_quietly(tmp);
    throw std::runtime_error("cannot write " + tmp + ": " + errno_text());
  }
  replace_with_temporary(tmp, path);
}

}  // namespace kr
