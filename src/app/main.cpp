#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/cli.h"
#include "app/first_start.h"
#include "app/kinoroll_gui.h"
#include "app/qt_translations.h"
#include "app/quit_signals.h"

namespace {

// A command-line run has closed and renamed everything it wrote by the time it returns;
// the libraries' own teardown after main (tens of milliseconds with this many of them)
// would only add to the wait.
[[noreturn]] void end_command(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  kr::CliRequest req = kr::parse_command_line(argc, argv);
  if (req.exit_code) return *req.exit_code;
  if (req.mode == kr::CliMode::Frame) end_command(kr::run_frame_command(req));
  if (req.mode == kr::CliMode::Export) end_command(kr::run_export_command(req));
  if (req.mode == kr::CliMode::Demo) end_command(kr::run_demo_command(req));
  if (req.mode == kr::CliMode::Panels) end_command(kr::run_panels_command(req));

  QApplication app(argc, argv);
  kr::use_japanese_qt_dialogs();
  // Watching from before the window exists: a signal during start-up waits for the loop.
  KinorollGUI* window = nullptr;
  kr::QuitSignals quit_signals([&window] {
    // A signal ends the editor without questions; unsaved work stays in the recovery file.
    if (window) window->quit_app(false);
  });
  KinorollGUI gui;
  window = &gui;
  // Absolute, so the session remembers it whatever the working folder is next time.
  if (req.project_path)
    gui.open_on_start(QFileInfo(QString::fromStdString(*req.project_path)).absoluteFilePath().toStdString());
  else
    open_demo_on_first_start(gui);
  gui.show();
  return app.exec();
}
