#pragma once
// What the editor's status line and the command line say of an export's events.
#include <string>

#include "export/export_job.h"

namespace kr {

// The status line's words for an event, in Japanese.
std::string export_event_text(const ExportEvent& event);
// "info", "success", "warning" or "error": the status line's colours.
const char* export_level_name(ExportLevel level);

}  // namespace kr
