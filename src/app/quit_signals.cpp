#include "app/quit_signals.h"

#include <QSocketNotifier>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

namespace kr {

const int QuitSignals::SIGNALS[3] = {SIGTERM, SIGINT, SIGHUP};

namespace {

// A signal handler may do almost nothing safely; it only writes one byte into this pipe,
// and the event loop reads it on the UI thread.
int wake_pipe[2] = {-1, -1};
struct sigaction previous[3];

extern "C" void on_quit_signal(int sig) {
  const int saved_errno = errno;
  const char byte = static_cast<char>(sig);
  // A full pipe already holds a pending quit.
  [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::cerr << "kinoroll: cannot watch for quit signals: " << std::strerror(errno) << std::endl;
    wake_pipe[0] = wake_pipe[1] = -1;
    return;
  }
  notifier_ = new QSocketNotifier(wake_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });

  struct sigaction sa {};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  // The handler is used once: should the quit itself hang, a second Ctrl+C or kill
  // ends the program the ordinary way.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < 3; ++i) sigaction(SIGNALS[i], &sa, &previous[i]);
}

QuitSignals::~QuitSignals() {
  if (wake_pipe[0] < 0) return;
  for (int i = 0; i < 3; ++i) sigaction(SIGNALS[i], &previous[i], nullptr);
  delete notifier_;
  ::close(wake_pipe[0]);
  ::close(wake_pipe[1]);
  wake_pipe[0] = wake_pipe[1] = -1;
}

void QuitSignals::drain() {
  char bytes[16];
  bool any = false;
  while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) any = true;
  // Several signals at once still quit once.
  if (any && on_signal_) on_signal_();
}

}  // namespace kr
