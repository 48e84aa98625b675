#pragma once
// One QApplication per test program, created on first use (safe to call from any test).
#include <QApplication>

namespace kr::test {

inline QApplication* ensure_qapp() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char arg0[] = "kinoroll-test";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);
  }
  return qobject_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace kr::test
