#include "util/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace kr {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// A write into a pipe whose reader has gone must come back as EPIPE, not end the
// program. Children get the default action back (see spawn_child). Setting it again
// on every start changes nothing.
void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + errno_text(errno));
    read = fds[0];
    write = fds[1];
  }
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// In the child between its start and exec: only async-signal-safe calls. Never returns.
// sources[i] becomes descriptor i, on /dev/null when -1.
[[noreturn]] void exec_child(const char* program, char* const* args, char* const* env, const int sources[3],
                             pid_t parent, int error_fd) {
  // The child shares our memory until it execs, so no handler of ours may run in it:
  // every caught signal goes back to its default while all are still blocked.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      ::sigaction(sig, &dfl, nullptr);
    }
  }
  // Dies with us, even when we are killed outright; and if we already died, at once.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  // Own process group: a Ctrl+C in the terminal reaches us, and we decide how the
  // child ends (cleanly, with the partial file removed).
  ::setpgid(0, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGHUP, SIGTERM}) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The exec error report must not be closed by a source placed at its number.
  error_fd = ::fcntl(error_fd, F_DUPFD_CLOEXEC, 10);
  // Every source is first copied above the targets, so placing one never overwrites
  // another still to be placed. The copies close on exec.
  int moved[3];
  for (int i = 0; i < 3; ++i) {
    int fd = sources[i];
    if (fd < 0) fd = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    moved[i] = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  }
  for (int i = 0; i < 3; ++i)
    if (moved[i] >= 0) ::dup2(moved[i], i);  // the copy placed at i does not close on exec
  ::execve(program, args, env);
  const int err = errno;
  [[maybe_unused]] const ssize_t n = ::write(error_fd, &err, sizeof err);
  ::_exit(127);
}

// Our environment with `extra` ("NAME=value") added, replacing entries of the same names.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(extra.begin(), extra.end(),
                                      [&](const std::string& x) { return name_of(x) == name_of(entry); });
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Starts argv[0] (looked up on PATH) with the given descriptors as its standard
// streams (-1: /dev/null), and our environment plus `extra_env`. Every other descriptor
// of ours is close-on-exec.
pid_t spawn_child(const std::vector<std::string>& argv, int in_fd, int out_fd, int err_fd,
                  const std::vector<std::string>& extra_env = {}) {
  if (argv.empty()) throw std::runtime_error("no program to run");
  ignore_sigpipe();
  const std::optional<std::string> program = find_executable(argv[0]);
  if (!program) throw std::runtime_error("cannot start " + argv[0] + ": " + errno_text(ENOENT));
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Made here: the child may not allocate.
  std::vector<std::string> env_entries;
  std::vector<char*> env;
  if (!extra_env.empty()) {
    env_entries = environment_with(extra_env);
    for (const auto& e : env_entries) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
  }
  char* const* envp = env.empty() ? environ : env.data();
  const int sources[3] = {in_fd, out_fd, err_fd};

  Pipe exec_error;  // stays empty when exec succeeds (close-on-exec)
  const pid_t parent = ::getpid();
  // The child runs in our memory on a stack of its own while we wait for its exec (as
  // posix_spawn does). A fork copies all our page tables first: 15 ms per child for a
  // 400 MB editor instead of under 2, and more the more pictures are held.
  struct Start {
    const char* program;
    char* const* args;
    char* const* env;
    const int* sources;
    pid_t parent;
    int error_fd;
  } start{program->c_str(), args.data(), envp, sources, parent, exec_error.write};
  std::vector<char> stack(64 * 1024);
  auto entry = [](void* p) -> int {
    const Start& s = *static_cast<const Start*>(p);
    exec_child(s.program, s.args, s.env, s.sources, s.parent, s.error_fd);
  };
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::clone(entry, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int clone_err = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close_fd(exec_error.write);
  if (pid < 0) {
    const int err = clone_err;
    close_fd(exec_error.read);
    throw std::runtime_error("cannot start " + argv[0] + ": " + errno_text(err));
  }
  int err = 0;
  ssize_t n;
  while ((n = ::read(exec_error.read, &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close_fd(exec_error.read);
  if (n == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    throw std::runtime_error("cannot start " + argv[0] + ": " + errno_text(err));
  }
  return pid;
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return decode_status(status);
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_executable(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return name;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t begin = 0;
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(begin, end - begin);
    if (dir.empty()) dir.push_back('.');
    std::string candidate = std::move(dir);
    candidate += '/';
    candidate += name;
    if (is_executable_file(candidate)) return candidate;
    begin = end + 1;
  }
  return std::nullopt;
}

std::string media_file_argument(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(path), ec);
  return "file:" + (ec ? path : abs.string());
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::atomic<bool>* cancel,
                          const std::vector<std::string>& extra_env) {
  Pipe out, err;
  pid_t pid = -1;
  try {
    pid = spawn_child(argv, -1, out.write, err.write, extra_env);
  } catch (...) {
    close_fd(out.read), close_fd(out.write), close_fd(err.read), close_fd(err.write);
    throw;
  }
  close_fd(out.write);
  close_fd(err.write);

  ProcessResult result;
  pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buf[65536];
  bool killed = false;
  while (open_count > 0) {
    if (cancel && *cancel && !killed) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    if (::poll(fds, 2, cancel ? 50 : -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  result.exit_code = wait_for(pid);
  return result;
}

PipeProcess::PipeProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  Pipe in, err;
  try {
    pid_ = spawn_child(argv, in.read, -1, err.write, extra_env);
  } catch (...) {
    close_fd(in.read), close_fd(in.write), close_fd(err.read), close_fd(err.write);
    throw;
  }
  close_fd(in.read);
  close_fd(err.write);
  // Whole video frames are megabytes: a larger pipe means fewer hand-overs between
  // us and the child (best effort; the default still works).
  ::fcntl(in.write, F_SETPIPE_SZ, 1 << 20);
  stdin_fd_ = in.write;
  stderr_fd_ = err.read;
  drain_ = std::thread([this] {
    char buf[16384];
    for (;;) {
      const ssize_t n = ::read(stderr_fd_, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard lock(log_mutex_);
        log_.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  });
}

PipeProcess::~PipeProcess() {
  {
    std::lock_guard lock(wait_mutex_);
    if (!status_) ::kill(pid_, SIGKILL);
  }
  close_stdin();
  wait();
}

void PipeProcess::write_all(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const int fd = stdin_fd_.load();
    if (fd < 0) throw std::runtime_error("pipe already closed");
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(errno_text(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void PipeProcess::hand_over_all(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const int fd = stdin_fd_.load();
    if (fd < 0) throw std::runtime_error("pipe already closed");
    iovec part{const_cast<char*>(p), size};
    // Without blocking: a full pipe is waited for with poll, which does not take the
    // pipe's lock. Calling vmsplice again at once instead would mostly find the reader
    // holding that lock while it copies out what is there, and spin for the whole copy.
    const ssize_t n = ::vmsplice(fd, &part, 1, SPLICE_F_NONBLOCK);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, -1) < 0 && errno != EINTR) throw std::runtime_error(errno_text(errno));
        continue;
      }
      if (errno == EINVAL || errno == ENOSYS) return write_all(p, size);  // no splicing here: copy
      throw std::runtime_error(errno_text(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

size_t PipeProcess::pipe_capacity() const {
  const int fd = stdin_fd_.load();
  const int bytes = fd < 0 ? -1 : ::fcntl(fd, F_GETPIPE_SZ);
  return bytes > 0 ? static_cast<size_t>(bytes) : 65536;
}

void PipeProcess::close_stdin() {
  const int fd = stdin_fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

int PipeProcess::wait() {
  std::lock_guard lock(wait_mutex_);
  if (!status_) {
    // Wait without reaping first, so kill() from another thread can never hit a
    // recycled process id.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    status_ = wait_for(pid_);
    if (drain_.joinable()) drain_.join();
    close_fd(stderr_fd_);
  }
  return *status_;
}

std::optional<int> PipeProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(wait_mutex_);
      if (status_) return status_;
    }
    siginfo_t info{};
    const int rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc != 0 && errno != EINTR) return wait();  // not our child any more: nothing to wait for
    if (rc == 0 && info.si_pid != 0) return wait();
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void PipeProcess::kill() {
  // Not under wait_mutex_: wait() may hold it while blocked. The child is not reaped
  // before waitid() returns, so its id stays ours until then.
  if (pid_ > 0) {
    siginfo_t info{};
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0)
      ::kill(pid_, SIGKILL);
  }
}

std::string PipeProcess::error_log() const {
  std::lock_guard lock(log_mutex_);
  return log_;
}

std::string PipeProcess::error_log_since(size_t& from) const {
  std::lock_guard lock(log_mutex_);
  std::string text = log_.substr(std::min(from, log_.size()));
  from = log_.size();
  return text;
}

void lower_priority(pid_t id, int steps) {
  constexpr int LOWEST = 19;
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(id));
  if (errno == 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(id), std::min(now + steps, LOWEST));
}

}  // namespace kr
