#include <QApplication>
#include <QFileInfo>

#include "app/cli.h"
#include "app/kinoroll_gui.h"
#include "app/qt_translations.h"
#include "app/quit_signals.h"

int main(int argc, char** argv) {
  kr::CliRequest req = kr::parse_command_line(argc, argv);
  if (req.exit_code) return *req.exit_code;
  if (req.mode == kr::CliMode::Frame) return kr::run_frame_command(req);
  if (req.mode == kr::CliMode::Export) return kr::run_export_command(req);
  if (req.mode == kr::CliMode::Demo) return kr::run_demo_command(req);

  QApplication app(argc, argv);
  kr::use_japanese_qt_dialogs();
  // Watching from before the window exists: a signal during start-up waits for the loop.
  KinorollGUI* window = nullptr;
  kr::QuitSignals quit_signals([&window] {
    if (window) window->quit_app();
  });
  KinorollGUI gui;
  window = &gui;
  // Absolute, so the session remembers it whatever the working folder is next time.
  if (req.project_path)
    gui.open_on_start(QFileInfo(QString::fromStdString(*req.project_path)).absoluteFilePath().toStdString());
  else
    gui.open_demo_on_first_start();
  gui.show();
  return app.exec();
}
