/*
 * Checks that a path names a regular file within a size limit, then opens or reads it, wording
 * each refusal in Japanese with the path. The openers and readers go through open_regular, which
 * applies the rules of kind_problem twice: by path before opening, and on the open descriptor.
 * read_bounded then does the reading for the string, byte and head variants, which differ in
 * buffer type and in whether a longer file is refused or cut short. Problems leave as
 * std::runtime_error, except from regular_file_problem, which returns the text.
 */
#include "util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kr {

namespace {

std::string size_text(std::uint64_t bytes) {
  char buf[48];
  // Exact below 1024 * 1024 bytes, one decimal from there on: 1572864 gives "1.5 MB".
  if (bytes < 1024 * 1024) std::snprintf(buf, sizeof buf, "%llu バイト", static_cast<unsigned long long>(bytes));
  else std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buf;
}

std::string stat_error_text(const std::string& path, int err) {
  // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
  if (err == ENOENT || err == ENOTDIR) return "ファイルが見つかりません: " + path;
  return "ファイルを開けません: " + path + " (" + std::strerror(err) + ")";
}

std::optional<std::string> kind_problem(const struct stat& st, const std::string& path, std::uint64_t max_bytes) {
  if (S_ISDIR(st.st_mode)) return "フォルダです。ファイルではありません: " + path;
  if (S_ISFIFO(st.st_mode)) return "名前付きパイプ (FIFO) は読み込めません: " + path;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "デバイスは読み込めません: " + path;
  if (S_ISSOCK(st.st_mode)) return "ソケットは読み込めません: " + path;
  if (!S_ISREG(st.st_mode)) return "通常のファイルではありません: " + path;
  // Read only after the kind checks, since st_size is a content length only for a regular file. A
  // size equal to max_bytes passes.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes)
    return "ファイルが大きすぎます (" + size_text(size) + "、上限 " + size_text(max_bytes) + "): " + path;
  return std::nullopt;
}

// Closes the descriptor on every way out of read_bounded, including its throws; copying is barred
// so that it is closed once.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A pipe opened for reading with O_NONBLOCK returns at once instead of waiting for a
// writer; the second look, on the descriptor itself, catches a file swapped for one
// after the first.
int open_regular(const std::string& path, std::uint64_t max_bytes, std::uint64_t& size) {
  if (auto problem = regular_file_problem(path, max_bytes)) throw std::runtime_error(*problem);
  // O_NOCTTY keeps a terminal from becoming our controlling one, and O_CLOEXEC keeps the
  // descriptor out of programs we start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(stat_error_text(path, errno));
  struct stat st {};
  std::optional<std::string> problem =
      ::fstat(fd, &st) != 0 ? stat_error_text(path, errno) : kind_problem(st, path, max_bytes);
  // No Descriptor owns fd yet, so it must be closed by hand before throwing.
  if (problem) {
    ::close(fd);
    throw std::runtime_error(*problem);
  }
  // Only a pipe or a device would ever wait; reads from here on may block as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

// Reads until the end of the file or `limit` bytes. With `refuse_more`, a file that
// grew past `limit` since it was looked at is refused rather than cut short.
template <class Buffer>
Buffer read_bounded(const std::string& path, std::uint64_t limit, bool refuse_more) {
  std::uint64_t size = 0;
  // A head read passes no size limit here, or a file longer than `limit` would be refused instead
  // of cut.
  const Descriptor fd(open_regular(path, refuse_more ? limit : NO_SIZE_LIMIT, size));
  Buffer out;
  out.resize(static_cast<std::size_t>(std::min(size, limit)));
  std::size_t got = 0;
  for (;;) {
    // The reported size is only a first guess. A 100-byte file with limit 1000 fills its buffer,
    // grows it to 1000, then reads 0 and ends. Growing first also keeps the request non-empty, so
    // a result of 0 can only mean end of file.
    if (got == out.size()) {
      if (got >= limit) break;
      const std::uint64_t grown = std::max<std::uint64_t>(out.size() * 2, 64 * 1024);
      out.resize(static_cast<std::size_t>(std::min(grown, limit)));
    }
    const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("ファイルを読み込めません: " + path + " (" + std::strerror(errno) + ")");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  // A full buffer does not tell whether the file ends there, so one more byte is tried: with limit
  // 10, a 10-byte file passes and an 11th byte throws.
  if (refuse_more && got >= limit) {
    char extra = 0;
    ssize_t n;
    while ((n = ::read(fd.get(), &extra, 1)) < 0 && errno == EINTR) {
    }
    if (n > 0) throw std::runtime_error("ファイルが大きすぎます (上限 " + size_text(limit) + "): " + path);
  }
  return out;
}

}  // namespace

std::optional<std::string> regular_file_problem(const std::string& path, std::uint64_t max_bytes) {
  if (path.empty()) return "ファイルが指定されていません";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return stat_error_text(path, errno);
  return kind_problem(st, path, max_bytes);
}

int open_regular_file(const std::string& path, std::uint64_t& size) { return open_regular(path, NO_SIZE_LIMIT, size); }

std::string read_regular_file(const std::string& path, std::uint64_t max_bytes) {
  return read_bounded<std::string>(path, max_bytes, true);
}

std::vector<unsigned char> read_regular_file_bytes(const std::string& path, std::uint64_t max_bytes) {
  return read_bounded<std::vector<unsigned char>>(path, max_bytes, true);
}

std::string read_regular_file_head(const std::string& path, std::size_t count) {
  return read_bounded<std::string>(path, count, false);
}

}  // namespace kr
