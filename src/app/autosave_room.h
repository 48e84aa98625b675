#pragma once
// The autosave's room: this editor's recovery file and the timer that writes it a few
// seconds after a change (app/autosave.cpp).
#include <cstdint>
#include <functional>
#include <string>

#include "model/recovery_file.h"

class QTimer;

namespace kr {

// The longest a change waits to be written to the recovery file.
inline constexpr int AUTOSAVE_DELAY_MS = 5000;
// A write that falls into a drag looks again this much later.
inline constexpr int AUTOSAVE_RETRY_MS = 500;

struct AutosaveRoom {
  ProcessIdentity self;
  std::string recovery_path;  // empty while autosave is off (tests that do not ask for it)
  QTimer* timer = nullptr;
  int delay_ms = AUTOSAVE_DELAY_MS;
  // Seconds since the epoch, recorded as the time of the kept work; tests set their own.
  std::function<std::int64_t()> clock;
};

}  // namespace kr
