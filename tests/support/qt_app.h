#pragma once
// One QApplication per test program, created on first use (safe to call from any test).
#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace kr::test {

// A window that starts up keeps its recovery file in the state folder and offers the
// files it finds there: each test program has a folder of its own, removed at its end.
inline void use_private_state_folder() {
  const char* base = std::getenv("KINOROLL_TEST_TMP");
  static const std::filesystem::path folder =
      std::filesystem::path(base ? base : std::filesystem::temp_directory_path().string()) /
      ("kinoroll-test-state-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  setenv("XDG_STATE_HOME", folder.c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
}

inline QApplication* ensure_qapp() {
  if (!QCoreApplication::instance()) {
    // No display and no sound card needed, however the tests are started.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    use_private_state_folder();
    static int argc = 1;
    static char arg0[] = "kinoroll-test";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);
  }
  return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Runs the event loop until something ends it; after two minutes it ends with 99, so a
// quit that hangs fails its test instead of hanging the suite.
inline int exec_with_guard() {
  QTimer hung;
  hung.setSingleShot(true);
  QObject::connect(&hung, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  hung.start(120000);
  return QCoreApplication::exec();
}

}  // namespace kr::test
