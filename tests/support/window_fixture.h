#pragma once
// The main window as GUI tests build it: the Qt application first, then a window
// without the start-up steps (FFmpeg search, session file, auto-load); a test that
// needs those runs them itself or asks for them.
#include <gtest/gtest.h>

#include <memory>

#include "app/kinoroll_gui.h"
#include "support/qt_app.h"

namespace kr::test {

inline std::unique_ptr<KinorollGUI> make_window(bool run_startup = false) {
  ensure_qapp();
  return std::make_unique<KinorollGUI>(nullptr, run_startup);
}

// A fresh window for every test of a suite (`using Undo = kr::test::WindowTest;`).
class WindowTest : public ::testing::Test {
 protected:
  std::unique_ptr<KinorollGUI> window = make_window();
  KinorollGUI& gui = *window;
};

}  // namespace kr::test
