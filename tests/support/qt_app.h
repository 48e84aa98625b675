#pragma once
// One QApplication per test program, created on first use (safe to call from any test).
#include <QApplication>

namespace kr::test {

inline QApplication* ensure_qapp() {
  if (!QCoreApplication::instance()) {
    // No display and no sound card needed, however the tests are started.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    static int argc = 1;
    static char arg0[] = "kinoroll-test";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);
  }
  return qobject_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace kr::test
