#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <set>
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

// A long file name stays a legal one: the stem gives way to the mark, never the user's
// extension (unless that alone is too long), and it is cut between UTF-8 characters.
std::string temporary_name(std::string stem, const std::string& mark, std::string extension) {
  if (mark.size() + extension.size() + 1 > NAME_MAX) extension.clear();
  const size_t room = NAME_MAX - mark.size() - extension.size();
  if (stem.size() > room) {
    size_t cut = room;
    while (cut > 1 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem + mark + extension;
}

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct Candidate {
  fs::path path;
  dev_t dev;
  ino_t ino;
};

// Every file some process has open, as far as /proc shows it (another user's processes
// are hidden from us, but they cannot hold our files open without our say). Nothing
// when /proc cannot be read at all.
std::optional<std::set<FileId>> files_open_anywhere() {
  std::error_code ec;
  if (!fs::is_directory("/proc/self/fd", ec)) return std::nullopt;
  std::set<FileId> open;
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid = proc->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fd_ec;
    for (fs::directory_iterator fd(proc->path() / "fd", fd_ec); !fd_ec && fd != end; fd.increment(fd_ec)) {
      struct stat st {};
      if (::stat(fd->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) open.insert({st.st_dev, st.st_ino});
    }
  }
  return open;
}

// The new file keeps the old one's permissions: a file the user made private stays
// private, one made read-only by another program stays read-only.
void keep_permissions(const fs::path& target, const std::string& temporary) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::chmod(temporary.c_str(), st.st_mode & 0777) != 0)
    throw std::runtime_error("cannot set the permissions of " + temporary + ": " + errno_text());
  // Owner and group as far as we may give them (root may; a user keeps the group at most).
  if (::chown(temporary.c_str(), st.st_uid, st.st_gid) == 0) return;
  [[maybe_unused]] const bool group_kept = ::chown(temporary.c_str(), static_cast<uid_t>(-1), st.st_gid) == 0;
}

}  // namespace

bool is_write_protected(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;  // a new name
  // Root may write anything, yet a file without a single write bit was made read-only on
  // purpose; for everyone else access() also knows group rights and ACLs.
  return (st.st_mode & 0222) == 0 || (::geteuid() != 0 && ::access(path.c_str(), W_OK) != 0 && errno != EROFS);
}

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
  std::snprintf(suffix, sizeof suffix, "%s%08x%08x", TEMPORARY_MARK, rd(), rd());
  return (target.parent_path() / temporary_name(target.stem().string(), suffix, target.extension().string())).string();
}

bool is_temporary_name(const std::string& name) {
  static const std::regex PATTERN(R"(.+\.tmp-[0-9a-f]{16}(\.[^.]*)?)");
  return name.find(TEMPORARY_MARK) != std::string::npos && std::regex_match(name, PATTERN);
}

std::vector<std::string> remove_stale_temporaries(const std::string& folder, std::chrono::seconds min_age) {
  std::vector<Candidate> stale;
  std::error_code ec;
  const auto now = std::chrono::system_clock::now();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_temporary_name(name)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
    if (now - modified < min_age) continue;
    stale.push_back({it->path(), st.st_dev, st.st_ino});
  }
  std::vector<std::string> removed;
  if (stale.empty()) return removed;
  const std::optional<std::set<FileId>> open = files_open_anywhere();
  if (!open) return removed;  // who holds what cannot be told: nothing is touched
  for (const Candidate& c : stale) {
    if (open->count({c.dev, c.ino})) continue;
    if (fs::remove(c.path, ec)) removed.push_back(c.path.string());
  }
  return removed;
}

void replace_with_temporary(const std::string& temporary, const std::string& path) {
  const fs::path target = with_folder(path);
  try {
    refuse_special_target(target, path);
    keep_permissions(target, temporary);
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
  // What a save cut short by a kill left here goes before a new one is made.
  remove_stale_temporaries(with_folder(path).parent_path().string());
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
