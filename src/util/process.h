#pragma once
// Child processes, always started from an argument vector (never through a shell), so
// file names and other outside text can never change what the command does. Every
// child is killed when this process ends, even by SIGKILL, so none outlives us.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kr {

// Full path of an executable found on PATH (like `which`); a name containing '/' is
// checked as given.
std::optional<std::string> find_executable(const std::string& name);

struct ProcessResult {
  int exit_code = -1;      // exit status; 128 + signal when killed by a signal
  std::string out;         // standard output
  std::string err;         // standard error
};

// Runs to completion with standard input closed and both outputs captured. When
// `cancel` becomes true the child is killed at once (its exit code is then 137). The
// child has our environment plus `extra_env` ("NAME=value" entries, replacing ours of
// the same names). Throws std::runtime_error when the program cannot be started at all.
ProcessResult run_process(const std::vector<std::string>& argv, const std::atomic<bool>* cancel = nullptr,
                          const std::vector<std::string>& extra_env = {});

// A path as a file argument of a media tool such as ffmpeg: absolute, with the "file:"
// protocol, so a name that begins with '-' or holds a colon is never read as an option
// or a protocol.
std::string media_file_argument(const std::string& path);

// Lowers the scheduling priority of thread `id` (a process id names its first thread) by
// `steps` of niceness, down to the lowest; Linux gives each thread a niceness of its own,
// and threads take their creator's. Failing leaves it as it was.
void lower_priority(pid_t id, int steps);

// A child that reads from a pipe we write to. Its standard output is discarded and its
// standard error is drained on a thread of its own into memory, so a chatty child can
// never block on a full pipe while we wait for it to read.
class PipeProcess {
 public:
  // Throws std::runtime_error when the program cannot be started. `extra_env` as for
  // run_process.
  explicit PipeProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
  ~PipeProcess();  // kills a child still running and reaps it
  PipeProcess(const PipeProcess&) = delete;
  PipeProcess& operator=(const PipeProcess&) = delete;

  // Writes everything; throws std::runtime_error (e.g. "Broken pipe") when the child
  // stopped reading. Never raises SIGPIPE.
  void write_all(const void* data, size_t size);
  // Like write_all, but the pipe takes references to our pages instead of copies
  // (vmsplice): the bytes must stay unchanged until `pipe_capacity()` more bytes have
  // been handed over after them, by when the child has read them.
  void hand_over_all(const void* data, size_t size);
  // Bytes the pipe holds at most.
  size_t pipe_capacity() const;
  // Closes our end of the pipe: the child sees end of input.
  void close_stdin();
  // Waits for the child and returns its exit status (128 + signal when killed).
  int wait();
  // Waits at most `timeout` for the child to end; its exit status, or nothing when it
  // is still running.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  // Ends the child at once (safe from another thread while a write is blocked).
  void kill();
  pid_t pid() const { return pid_; }
  // Everything the child wrote to standard error so far.
  std::string error_log() const;
  // What it wrote from byte `from` on; `from` moves past it, ready for the next call.
  std::string error_log_since(size_t& from) const;

 private:
  pid_t pid_ = -1;
  std::atomic<int> stdin_fd_{-1};
  int stderr_fd_ = -1;
  std::thread drain_;
  mutable std::mutex log_mutex_;
  std::string log_;
  std::optional<int> status_;
  std::mutex wait_mutex_;
};

}  // namespace kr
