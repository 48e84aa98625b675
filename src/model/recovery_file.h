#pragma once
// The recovery file: the work of a running editor that is not saved yet, kept in the
// user's state folder so that an editor that dies takes nothing with it.
//
// One file per running editor, named after its process (pid and start time), so two
// editors, and therefore two projects, never share one. The file is one JSON object
// holding a small header ("kinoroll_recovery": whose it is, which project it belongs
// to, when it was written) beside the project exactly as a save writes it ("project").
// Header and content live in one file on purpose: one atomic rename replaces both, so a
// crash can never pair a header with content from another moment, as a sidecar could.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"
#include "util/diagnostics.h"

namespace kr {

// A process, told apart from a later one that got the same pid: its start time in clock
// ticks after boot (/proc/<pid>/stat), the boot it ran in and the machine.
struct ProcessIdentity {
  long pid = 0;
  std::uint64_t start_ticks = 0;
  std::string boot_id;
  std::string host;

  bool operator==(const ProcessIdentity&) const = default;
};

// This process.
ProcessIdentity current_process();
// Whether that process still runs. A process of another machine is taken as alive: its
// pid says nothing here, and its work must not be offered or removed from here.
bool is_process_alive(const ProcessIdentity& process);

// $XDG_STATE_HOME/kinoroll when that is an absolute path, else ~/.local/state/kinoroll.
std::string recovery_folder();
// The file of the editor `owner` in `folder`.
std::string recovery_file_path(const std::string& folder, const ProcessIdentity& owner);

struct RecoveryHeader {
  ProcessIdentity owner;
  std::optional<std::string> project_path;  // none for a project never saved
  std::int64_t saved_at = 0;                // seconds since the epoch
};

// Writes atomically (temporary file, flush, fsync, rename), making the folder when
// needed. Throws std::runtime_error with a readable text.
void write_recovery_file(const std::string& path, const RecoveryHeader& header, const Document& doc);

// Recovery files in `folder` (full paths, sorted); temporary files of a write in progress
// and files set aside are not among them.
std::vector<std::string> list_recovery_files(const std::string& folder);

// Throws std::runtime_error when the file cannot be read or is not a recovery file.
RecoveryHeader read_recovery_header(const std::string& path);

struct RecoveredWork {
  std::string path;
  RecoveryHeader header;
  Document document;
};
// The whole file: header and document. Throws std::runtime_error as opening a damaged
// project does.
RecoveredWork read_recovery_file(const std::string& path, bool is_mac = false, const DiagnosticSink& diagnostics = {});

// Renames a damaged file so it is never read again, yet kept for whoever wants to look;
// returns the new path. Throws std::runtime_error when it cannot be renamed.
std::string set_aside_recovery_file(const std::string& path);

// What a start finds in the folder: the kept work of editors that are gone (newest
// first) and the damaged files, already set aside. Files of running editors, this one
// included, are left alone.
struct DamagedRecovery {
  std::string path;
  std::string set_aside_as;  // empty when it could not be renamed either
  std::string error;
};
struct RecoveryScan {
  std::vector<RecoveredWork> offers;
  std::vector<DamagedRecovery> damaged;
};
RecoveryScan scan_recovery_folder(const std::string& folder, bool is_mac = false,
                                  const DiagnosticSink& diagnostics = {});

}  // namespace kr
