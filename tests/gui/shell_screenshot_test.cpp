// Not a check: writes pictures of the window for a person to look at. Runs only when
// KINOROLL_SCREENSHOT names an output folder, e.g. under a real X server:
//   KINOROLL_SCREENSHOT=/tmp/shots QT_QPA_PLATFORM=xcb
//     xvfb-run -s "-screen 0 1600x1000x24" ./build/tests/test_gui --gtest_filter=ShellScreenshot.*
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "app/kinoroll_gui.h"
#include "support/qt_app.h"

TEST(ShellScreenshot, EveryTab) {
  const char* folder = std::getenv("KINOROLL_SCREENSHOT");
  if (!folder || !*folder) GTEST_SKIP() << "set KINOROLL_SCREENSHOT to a folder to take pictures";
  std::filesystem::create_directories(folder);
  kr::test::ensure_qapp();
  KinorollGUI gui(nullptr, false);
  gui.show();
  QTest::qWait(400);
  for (int i = 0; i < gui.panel.notebook->count(); ++i) {
    gui.panel.notebook->setCurrentIndex(i);
    QTest::qWait(150);
    QPixmap shot = gui.screen()->grabWindow(0);
    if (shot.isNull()) shot = gui.grab();
    const std::string path = std::string(folder) + "/tab" + std::to_string(i) + ".png";
    EXPECT_TRUE(shot.save(QString::fromStdString(path)));
  }
  // The column again with every optional row shown, to see that each fits the width.
  for (QWidget* w : {gui.panel.motion_detail_frame, gui.panel.row_v4_fade, gui.panel.row_v3_chroma, gui.panel.row_audio_fade,
                     gui.panel.row_text_fade, gui.panel.row_shape_fade, gui.panel.shuchu_frame, gui.panel.shake_frame, gui.panel.flash_frame,
                     gui.panel.filter_frame, gui.panel.frame_line_config, gui.panel.row_s_cap, gui.panel.row_s_arrow_size})
    w->setVisible(true);
  for (int i = 0; i < gui.panel.notebook->count(); ++i) {
    gui.panel.notebook->setCurrentIndex(i);
    QTest::qWait(150);
    const std::string path = std::string(folder) + "/column" + std::to_string(i) + ".png";
    EXPECT_TRUE(gui.shell.control_column->grab().save(QString::fromStdString(path)));
  }
}
