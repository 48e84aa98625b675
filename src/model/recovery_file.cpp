/*
 * Keeps an editor's unsaved document in a JSON file and, at a later start, sorts the files found
 * in the folder into work to offer and damaged files. Writing pairs a header that identifies the
 * owning process with the project JSON. Reading happens in two stages: read_raw checks the file
 * and parses the header, then document_of builds the Document. The scan puts the liveness test
 * between the two stages, so work of an editor that still runs is skipped before its document is
 * built. Helpers report failures as std::runtime_error, which the scan turns into entries of its
 * result.
 */
#include "model/recovery_file.h"

#include <QDir>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "model/project_file.h"
#include "util/atomic_file.h"

namespace fs = std::filesystem;

namespace kr {

namespace {

constexpr const char* HEADER_KEY = "kinoroll_recovery";
constexpr const char* PROJECT_KEY = "project";
// Written into each header; header_from_json accepts this number and lower ones and refuses higher
// ones.
constexpr int FORMAT_VERSION = 1;

// Gives an empty string when the file cannot be opened, which is_process_alive takes as "unknown".
std::string first_line_of(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The buffer starts zeroed and its last byte is withheld from gethostname, so a truncated name
// still ends in a null byte.
std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

struct ProcStat {
  char state = '?';
  std::uint64_t start_ticks = 0;
};

// /proc/<pid>/stat: the name in parentheses may hold spaces and parentheses itself, so
// the fields are counted from the last ')': state is field 3, the start time field 22.
std::optional<ProcStat> read_proc_stat(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  // For "77 (a) b) S 1 ..." the search from the end finds the parenthesis after b, so the next
  // word read is the state S.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  ProcStat stat;
  rest >> stat.state;
  std::string skipped;
  // Skips fields 4 to 21, eighteen words, which leaves field 22 next. On a line that is too short
  // the stream fails, and the read below returns nothing.
  for (int field = 4; field < 22; ++field) rest >> skipped;
  if (!(rest >> stat.start_ticks)) return std::nullopt;
  return stat;
}

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return QDir::homePath().toStdString();
}

// Whoever reads this folder could read the user's work: it is the user's alone.
void make_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot make the folder " + folder.string() + ": " + ec.message());
  // Replacing the mode, rather than adding to it, drops the group and other bits that the umask
  // let through at creation.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
}

Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// Turns both a missing member and a JSON type error into a std::runtime_error that names the key,
// so the text can be shown as it is.
template <class T>
T header_member(const Json& header, const char* key) {
  auto it = header.find(key);
  if (it == header.end()) throw std::runtime_error(std::string("the header lacks \"") + key + "\"");
  try {
    return it->get<T>();
  } catch (const Json::exception&) {
    throw std::runtime_error(std::string("the header member \"") + key + "\" has the wrong type");
  }
}

RecoveryHeader header_from_json(const Json& h) {
  if (!h.is_object()) throw std::runtime_error("not a Kinoroll recovery file (no header)");
  // Checked before the other members, so a newer format that dropped or renamed one is reported as
  // newer and not as lacking a member.
  if (const int version = header_member<int>(h, "version"); version > FORMAT_VERSION)
    throw std::runtime_error("written by a newer Kinoroll (format " + std::to_string(version) + ")");
  RecoveryHeader header;
  header.owner.pid = header_member<long>(h, "pid");
  header.owner.start_ticks = header_member<std::uint64_t>(h, "process_start");
  header.owner.boot_id = header_member<std::string>(h, "boot_id");
  header.owner.host = header_member<std::string>(h, "host");
  // The one member that may be absent or null; both mean the project was never saved. A value of
  // another type than string still throws.
  if (auto it = h.find("project_path"); it != h.end() && !it->is_null()) header.project_path = header_member<std::string>(h, "project_path");
  header.saved_at = header_member<std::int64_t>(h, "saved_at");
  return header;
}

Json header_to_json(const RecoveryHeader& header) {
  Json h = Json::object();
  h["version"] = FORMAT_VERSION;
  h["pid"] = header.owner.pid;
  h["process_start"] = header.owner.start_ticks;
  h["boot_id"] = header.owner.boot_id;
  h["host"] = header.owner.host;
  h["project_path"] = optional_text(header.project_path);
  h["saved_at"] = header.saved_at;
  return h;
}

// The file parsed as far as its header; the project stays JSON until it is wanted.
struct RawRecovery {
  RecoveryHeader header;
  Json project;
};

// The nesting is measured on the raw text before anything parses it. The limit is one more than
// for a project file because the wrapping object adds a level: a project 32 levels deep makes a
// file of 33.
RawRecovery read_raw(const std::string& path) {
  const std::string text = read_text_file(path);
  // The project sits one level below the top.
  if (json_nesting_depth(text) > MAX_PROJECT_NESTING + 1)
    throw std::runtime_error("the file is nested deeper than a project can be");
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // The parser's message can quote bytes of the file, so they are made printable first.
    throw std::runtime_error("JSON の形式が正しくありません: " + printable_text(e.what()));
  }
  if (!doc.is_object() || !doc.contains(HEADER_KEY)) throw std::runtime_error("not a Kinoroll recovery file (no header)");
  RawRecovery raw;
  raw.header = header_from_json(doc[HEADER_KEY]);
  auto project = doc.find(PROJECT_KEY);
  if (project == doc.end() || !project->is_object()) throw std::runtime_error("the file holds no project");
  raw.project = std::move(*project);
  return raw;
}

// The project goes back to text because parse_project takes text; recovered work thus gets the
// same legacy key handling and path relocation as an opened project. A project never saved passes
// an empty path.
Document document_of(const RawRecovery& raw, bool is_mac, const DiagnosticSink& diagnostics) {
  // parse_project leaves the tracks empty when the member is missing, so this test is what allows
  // the dereference at the end.
  if (!raw.project.contains("tracks")) throw std::runtime_error("the kept project has no tracks");
  LoadedProject loaded =
      parse_project(dump_project_text(raw.project), raw.header.project_path.value_or(""), is_mac, diagnostics);
  return Document{std::move(*loaded.tracks), std::move(loaded.settings)};
}

}  // namespace

ProcessIdentity current_process() {
  ProcessIdentity self;
  self.pid = static_cast<long>(::getpid());
  // When the stat line cannot be read the start time stays 0, which is_process_alive treats as
  // unknown and does not compare.
  if (const auto stat = read_proc_stat(self.pid)) self.start_ticks = stat->start_ticks;
  self.boot_id = first_line_of("/proc/sys/kernel/random/boot_id");
  self.host = host_name();
  return self;
}

// The order of the tests matters. The host comes first because another machine also has another
// boot id, and would otherwise be declared dead by the second test. Host and boot id are compared
// when both sides are known; an empty one decides nothing.
bool is_process_alive(const ProcessIdentity& process) {
  const ProcessIdentity self = current_process();
  if (!process.host.empty() && !self.host.empty() && process.host != self.host) return true;
  // Pids are handed out afresh after a restart, so an owner from an earlier boot is gone even if
  // its pid is in use now.
  if (!process.boot_id.empty() && !self.boot_id.empty() && process.boot_id != self.boot_id) return false;
  if (process.pid <= 0) return false;
  const std::optional<ProcStat> stat = read_proc_stat(process.pid);
  if (!stat) return false;
  // A killed editor whose parent has not collected it yet is gone all the same.
  if (stat->state == 'Z' || stat->state == 'X') return false;
  // The pid went to another program since.
  if (process.start_ticks != 0 && stat->start_ticks != process.start_ticks) return false;
  return true;
}

std::string recovery_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is not to be trusted: it would follow the working folder.
  const fs::path base = state && *state && fs::path(state).is_absolute() ? fs::path(state)
                                                                         : fs::path(home_folder()) / ".local" / "state";
  return (base / "kinoroll").string();
}

// Pid 4321 with start time 98765 gives "recovery-4321-98765.json". list_recovery_files matches
// this exact shape, so the two must change together.
std::string recovery_file_path(const std::string& folder, const ProcessIdentity& owner) {
  return (fs::path(folder) / ("recovery-" + std::to_string(owner.pid) + "-" + std::to_string(owner.start_ticks) + ".json"))
      .string();
}

void write_recovery_file(const std::string& path, const RecoveryHeader& header, const Document& doc) {
  make_private_folder(fs::path(path).parent_path());
  Json file = Json::object();
  file[HEADER_KEY] = header_to_json(header);
  // No project path is passed, so the project is stored without the media paths relative to its
  // folder; the header carries the project's path instead.
  file[PROJECT_KEY] = build_project_json(doc.tracks, doc.settings);
  write_file_atomically(path, dump_project_text(file));
}

std::vector<std::string> list_recovery_files(const std::string& folder) {
  // The whole name must match, so "recovery-1-2.json.damaged" is left out.
  static const std::regex NAME(R"(recovery-\d+-\d+\.json)");
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code forms a missing folder gives an empty list instead of an exception, and an
  // error during the walk ends it with the files found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::regex_match(name, NAME) && it->is_regular_file(ec)) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Parses the whole file, so a missing project or broken JSON after the header fails here too.
RecoveryHeader read_recovery_header(const std::string& path) { return read_raw(path).header; }

RecoveredWork read_recovery_file(const std::string& path, bool is_mac, const DiagnosticSink& diagnostics) {
  RawRecovery raw = read_raw(path);
  return RecoveredWork{path, raw.header, document_of(raw, is_mac, diagnostics)};
}

std::string set_aside_recovery_file(const std::string& path) {
  std::string target = path + ".damaged";
  std::error_code ec;
  // Tries ".damaged", then ".damaged-2", ".damaged-3" and so on, since a rename onto an existing
  // file would replace it.
  for (int n = 2; fs::exists(target, ec); ++n) target = path + ".damaged-" + std::to_string(n);
  fs::rename(path, target, ec);
  if (ec) throw std::runtime_error("cannot rename " + path + ": " + ec.message());
  return target;
}

RecoveryScan scan_recovery_folder(const std::string& folder, bool is_mac, const DiagnosticSink& diagnostics) {
  RecoveryScan scan;
  // Each file has its own try block, so one that cannot be read does not keep the others from
  // being offered.
  for (const std::string& path : list_recovery_files(folder)) {
    try {
      RawRecovery raw = read_raw(path);
      if (is_process_alive(raw.header.owner)) continue;
      Document doc = document_of(raw, is_mac, diagnostics);
      scan.offers.push_back(RecoveredWork{path, std::move(raw.header), std::move(doc)});
    } catch (const std::exception& e) {
      DamagedRecovery damaged{path, {}, e.what()};
      try {
        // If the rename fails, set_aside_as stays empty and the file keeps its name, so a later
        // scan meets it again.
        damaged.set_aside_as = set_aside_recovery_file(path);
      } catch (const std::exception&) {
      }
      scan.damaged.push_back(std::move(damaged));
    }
  }
  // Being stable, the sort keeps files with equal saved_at in the path order of the listing.
  std::stable_sort(scan.offers.begin(), scan.offers.end(),
                   [](const RecoveredWork& a, const RecoveredWork& b) { return a.header.saved_at > b.header.saved_at; });
  return scan;
}

}  // namespace kr
