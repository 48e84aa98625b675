#pragma once
// The running export as the window sees it. The worker renders from a snapshot taken
// when it starts, so later edits never reach it.
#include <memory>
#include <optional>
#include <string>

namespace kr {

struct ExportRun;  // app/export_commands.cpp

struct ExportRoom {
  std::shared_ptr<ExportRun> export_run;        // set while an export runs
  std::optional<std::string> last_export_path;  // output of the latest export
};

}  // namespace kr
