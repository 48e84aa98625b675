/*
 * Loads and stores a few per-user settings as one JSON object. Both functions catch exceptions and
 * hand back their text, so a caller sees a failure as a returned string and a success as nothing.
 */
#include "model/session_file.h"

#include <exception>
#include <filesystem>

#include "model/clip.h"
#include "model/project_file.h"
#include "util/atomic_file.h"

namespace kr {

namespace {

// A missing key and a null both mean no value; another type than string throws, which
// read_session_file catches.
std::optional<std::string> optional_text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<std::string> read_session_file(const std::string& path, SessionSettings& s) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(path), ec)) return std::nullopt;
  try {
    const std::string text = read_text_file(path, MAX_SESSION_FILE_BYTES);
    // Tested on the text before parsing, with the same limit as a project file.
    if (json_nesting_depth(text) > MAX_PROJECT_NESTING) throw std::runtime_error("the session file is nested too deeply");
    Json obj = Json::parse(text);
    if (!obj.is_object()) throw std::runtime_error("the session file does not hold a JSON object");
    // A missing member sets false rather than keeping the caller's value; one of the wrong type
    // throws and leaves the members after it untouched.
    s.auto_load_last_project = obj.value("auto_load_last_project", false);
    s.recursive_search = obj.value("recursive_search", false);
    s.last_project_path = optional_text(obj, "last_project_path");
    s.media_folder_path = optional_text(obj, "media_folder_path");
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

std::optional<std::string> write_session_file(const std::string& path, const SessionSettings& s) {
  try {
    Json obj = Json::object();
    obj["auto_load_last_project"] = s.auto_load_last_project;
    obj["recursive_search"] = s.recursive_search;
    // An absent path is written as null, which optional_text reads back as absent.
    obj["last_project_path"] = s.last_project_path ? Json(*s.last_project_path) : Json(nullptr);
    obj["media_folder_path"] = s.media_folder_path ? Json(*s.media_folder_path) : Json(nullptr);
    write_file_atomically(path, dump_project_text(obj));
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace kr
