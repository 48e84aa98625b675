#include <QApplication>

#include "app/cli.h"
#include "app/kinoroll_gui.h"

int main(int argc, char** argv) {
  kr::CliRequest req = kr::parse_command_line(argc, argv);
  if (req.exit_code) return *req.exit_code;
  if (req.mode == kr::CliMode::Frame) return kr::run_frame_command(req);
  if (req.mode == kr::CliMode::Export) return kr::run_export_command(req);

  QApplication app(argc, argv);
  KinorollGUI gui;
  gui.show();
  return app.exec();
}
