#pragma once
// Files that are not regular files, and a regular one too large, made in a test folder:
// what a hostile or mistaken path may name instead of a project, a session or a medium.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kr::test {

inline std::string make_fifo(const std::filesystem::path& path) {
  ::mkfifo(path.c_str(), 0600);
  return path.string();
}

// A file of `size` bytes that takes no room on the disk.
inline std::string make_sparse(const std::filesystem::path& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    [[maybe_unused]] const int rc = ::ftruncate(fd, static_cast<off_t>(size));
    ::close(fd);
  }
  return path.string();
}

// Whether some process has the pipe open for reading (a writer may open it then).
inline bool fifo_has_reader(const std::string& fifo) {
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

struct SpecialFile {
  const char* name;
  std::string path;
  const char* problem;  // part of the refusal's text
};

// A pipe (first), a link to /dev/zero (endless), a folder and, with `max_bytes`, a
// regular file one byte over it, all in `dir`, with `suffix` on their names.
inline std::vector<SpecialFile> special_files(const std::filesystem::path& dir, const std::string& suffix,
                                              std::optional<std::uint64_t> max_bytes = std::nullopt) {
  std::filesystem::create_directories(dir / ("folder" + suffix));
  std::error_code ec;
  std::filesystem::create_symlink("/dev/zero", dir / ("zero" + suffix), ec);
  std::vector<SpecialFile> files = {
      {"a pipe (FIFO)", make_fifo(dir / ("pipe" + suffix)), "名前付きパイプ"},
      {"a link to /dev/zero", (dir / ("zero" + suffix)).string(), "デバイス"},
      {"a folder", (dir / ("folder" + suffix)).string(), "フォルダ"},
  };
  if (max_bytes)
    files.push_back({"a file over the size limit", make_sparse(dir / ("huge" + suffix), *max_bytes + 1), "大きすぎます"});
  return files;
}

// Runs `work`, which must not block on the pipe `fifo`. Should it block all the same,
// the pipe is opened for writing after a generous wait, which ends the blocked open with
// an empty read, and the result says so: the test then fails instead of hanging.
inline bool finishes_without_blocking_on(const std::string& fifo, const std::function<void()>& work) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::atomic<bool> released{false};
  std::thread guard([&] {
    std::unique_lock lock(m);
    if (cv.wait_for(lock, std::chrono::seconds(120), [&] { return done; })) return;
    released = true;
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  });
  work();
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  guard.join();
  return !released && !fifo_has_reader(fifo);
}

}  // namespace kr::test
