#include "util/diagnostics.h"

#include <iostream>

namespace kr {

void report(const DiagnosticSink& sink, Level level, const std::string& message) {
  if (sink) {
    sink(level, message);
    return;
  }
  // One write per message, so lines from two threads do not interleave.
  std::cerr << message + "\n" << std::flush;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::Warning: return "warning";
    case Level::Error: return "error";
    case Level::Info: break;
  }
  return "info";
}

}  // namespace kr
