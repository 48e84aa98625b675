#include "model/project_file.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace kr {

namespace {

Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool is_dir(const std::string& p) {
  std::error_code ec;
  return fs::is_directory(fs::path(p), ec);
}

// Member of `config` under the first of two names that is present and not null.
const Json* member(const Json& config, const char* name, const char* legacy = nullptr) {
  for (const char* key : {name, legacy}) {
    if (!key) continue;
    auto it = config.find(key);
    if (it != config.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

template <class T>
T get_as(const Json& value, const char* what) {
  try {
    return value.get<T>();
  } catch (const Json::exception&) {
    throw std::runtime_error(std::string("config member \"") + what + "\" has the wrong type");
  }
}

}  // namespace

Json build_project_json(const TrackTable& tracks, const ProjectSettings& s) {
  Json config = Json::object();
  config["media_folder_path"] = optional_text(s.media_folder_path);
  config["media_paths"] = s.media_paths;
  config["bg_type"] = s.bg_type;
  config["bg_colors"] = Json::array({s.bg_color_start_hex, s.bg_color_end_hex});
  config["resolution"] = Json::array({s.out_w, s.out_h});
  config["basename"] = s.basename;
  config["waveform_x_pct"] = s.waveform_x_pct;
  config["waveform_y_pct"] = s.waveform_y_pct;

  Json doc = Json::object();
  doc["version"] = "4.0";
  doc["tracks"] = tracks.to_json();
  doc["config"] = std::move(config);
  return doc;
}

std::string dump_project_text(const Json& doc) {
  // Invalid UTF-8 in a caption must not make saving fail: replace it.
  return doc.dump(4, ' ', false, Json::error_handler_t::replace);
}

std::string read_text_file(const std::string& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return ss.str();
}

std::string to_local_path(const std::string& path, const RelocationContext& ctx) {
  if (path.empty()) return path;
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (path_exists(fs::path(p))) return p;

  replace_all(p, "/My Documents/", "/Documents/");
  replace_all(p, "/Documents/Wondershare/", "/Wondershare/");
  replace_all(p, "/CreatorTemp/", "/");

  const size_t slash = p.rfind('/');
  const std::string file_name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (!file_name.empty()) {
    if (ctx.last_project_path) {
      fs::path candidate = fs::path(*ctx.last_project_path).parent_path() / fs::path(file_name);
      if (path_exists(candidate)) return candidate.string();
    }
    if (ctx.media_folder_path) {
      fs::path candidate = fs::path(*ctx.media_folder_path) / fs::path(file_name);
      if (path_exists(candidate)) return candidate.string();
    }
  }
  if (ctx.is_mac) {
    const size_t colon = p.find(':');
    const size_t first_slash = p.find('/');
    if (colon != std::string::npos && first_slash != std::string::npos && first_slash > colon)
      std::cout << "Warning: File not found and path looks like Windows: " << p << std::endl;
  }
  return p;
}

LoadedProject parse_project(const std::string& text, const std::string& project_path, bool is_mac) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw std::runtime_error(std::string("JSON の形式が正しくありません: ") + e.what());
  }
  if (!doc.is_object()) throw std::runtime_error("the file does not hold a JSON object");

  LoadedProject out;
  ProjectSettings& s = out.settings;
  const std::string project_folder = fs::path(project_path).parent_path().string();

  Json config = Json::object();
  if (auto it = doc.find("config"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) throw std::runtime_error("\"config\" is not an object");
    config = *it;
  }

  if (const Json* folder = member(config, "media_folder_path", "image_folder_path")) {
    std::string f = get_as<std::string>(*folder, "media_folder_path");
    s.media_folder_path = is_dir(f) ? f : project_folder;
  }

  RelocationContext ctx{project_path, s.media_folder_path, is_mac};
  if (const Json* paths = member(config, "media_paths", "image_paths")) {
    for (const auto& p : get_as<std::vector<std::string>>(*paths, "media_paths"))
      s.media_paths.push_back(to_local_path(p, ctx));
  }

  if (const Json* v = member(config, "bg_type")) s.bg_type = get_as<std::string>(*v, "bg_type");
  if (const Json* v = member(config, "bg_colors")) {
    auto colors = get_as<std::vector<std::string>>(*v, "bg_colors");
    if (colors.size() > 0) s.bg_color_start_hex = colors[0];
    if (colors.size() > 1) s.bg_color_end_hex = colors[1];
  }
  if (const Json* v = member(config, "resolution")) {
    auto res = get_as<std::vector<int>>(*v, "resolution");
    if (res.size() != 2 || res[0] <= 0 || res[1] <= 0)
      throw std::runtime_error("config member \"resolution\" must hold two positive numbers");
    s.out_w = res[0];
    s.out_h = res[1];
  }
  if (const Json* v = member(config, "basename")) s.basename = get_as<std::string>(*v, "basename");
  if (const Json* v = member(config, "waveform_x_pct"))
    s.waveform_x_pct = get_as<double>(*v, "waveform_x_pct");
  if (const Json* v = member(config, "waveform_y_pct"))
    s.waveform_y_pct = get_as<double>(*v, "waveform_y_pct");

  if (auto it = doc.find("tracks"); it != doc.end()) {
    TrackTable table = TrackTable::from_json(*it);
    table.add_missing_standard_tracks();
    relocate_clip_paths(table, ctx);
    out.tracks = std::move(table);
  }
  return out;
}

void relocate_clip_paths(TrackTable& tracks, const RelocationContext& ctx) {
  for (auto& track : tracks.tracks())
    for (auto& clip : track.clips)
      if (clip && clip->contains("file_path") && (*clip)["file_path"].is_string())
        (*clip)["file_path"] = to_local_path((*clip)["file_path"].get<std::string>(), ctx);
}

Document load_project_file(const std::string& path, const TrackTable& current_tracks, bool is_mac) {
  LoadedProject loaded = parse_project(read_text_file(path), path, is_mac);
  Document doc;
  if (loaded.tracks) {
    doc.tracks = std::move(*loaded.tracks);
  } else {
    doc.tracks = current_tracks.deep_copy();
    doc.tracks.add_missing_standard_tracks();
    relocate_clip_paths(doc.tracks, RelocationContext{path, loaded.settings.media_folder_path, is_mac});
  }
  doc.settings = std::move(loaded.settings);
  return doc;
}

std::string default_project_file_name() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%y%m%d-%H%M.json", &local);
  return buf;
}

}  // namespace kr
