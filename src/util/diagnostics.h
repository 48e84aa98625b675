#pragma once
// Where the engine's messages go. The engine never prints: whoever starts a piece of
// work hands it a sink (the window shows warnings on its status line, the command line
// writes to standard error) and every message of that work goes there.
#include <functional>
#include <string>

namespace kr {

// A problem the work also hands back to its caller (in a result or a status event) is
// detail for the log, Info; one that would otherwise go unseen is a Warning or Error.
enum class Level { Info, Warning, Error };

// Receives one message; may be called from any thread the work runs on.
using DiagnosticSink = std::function<void(Level level, const std::string& message)>;

// Hands the message to `sink`, or writes it as one line to standard error when no sink
// is set.
void report(const DiagnosticSink& sink, Level level, const std::string& message);

// "info", "warning" or "error": the kind of status line message a level shows as.
const char* level_name(Level level);

}  // namespace kr
