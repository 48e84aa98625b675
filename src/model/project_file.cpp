/*
 * Turns a project into JSON text and back, and finds its media again when the project or its files
 * have moved. Saving writes the stored paths and, when the project's own path is known, a parallel
 * set relative to its folder. Loading checks nesting, parses, settles the media folder, and then
 * resolves the media list and clip paths with that folder as one of the places to look. Malformed
 * input ends in an exception, while media that cannot be found keep a path and their place in the
 * list. Lookups go by existence on disk, not by file contents.
 */
#include "model/project_file.h"

#include "model/book_path.h"
#include "util/regular_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace kr {

namespace {

Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// `from` must not be empty, or the search would match forever. Continuing after the inserted text
// keeps a replacement from being replaced again.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

bool path_exists(const fs::path& p) {
  // With an error code the query does not throw; a path that cannot be examined counts as absent.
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
    // A null under the current name falls through to the legacy one. The pointer leads into
    // `config`, so it is valid only while that object lives unchanged.
    if (it != config.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

// Converts the JSON library's type errors into a runtime_error that names the member, so a caller
// sees one kind of exception with a readable reason.
template <class T>
T get_as(const Json& value, const char* what) {
  try {
    return value.get<T>();
  } catch (const Json::exception&) {
    throw std::runtime_error(std::string("config member \"") + what + "\" has the wrong type");
  }
}

}  // namespace

// Scans the raw text without recursion, so the depth is known before a parser runs. It does not
// check that brackets pair up; that is left to the parser.
size_t json_nesting_depth(const std::string& text) {
  size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    // Brackets inside strings must not count: {"a":"[["} has depth 1. Tracking escapes keeps \"
    // from ending a string too early.
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The increment comes first, so the outermost bracket counts as level 1. A stray closing
      // bracket at depth 0 is ignored, which keeps the unsigned counter from wrapping.
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Copies well-formed UTF-8 characters whole and writes other bytes as hex escapes, so the result
// is valid UTF-8 whatever the input holds.
std::string printable_text(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length; 0 marks bytes that cannot start a
    // character, such as a lone continuation byte.
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Checking the remaining length first keeps the loop below inside the string. Lead bytes C0
    // and C1 could only begin overlong forms, and those above F4 lie beyond U+10FFFF.
    bool valid = len > 0 && i + len <= s.size() && !(len == 2 && c < 0xC2) && !(len == 4 && c > 0xF4);
    for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (valid && len == 3) {  // no overlong forms, no surrogates
      const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (valid && len == 4) {
      const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      // After F0 a second byte below 90 would be an overlong form; after F4 one from 90 up would
      // pass U+10FFFF.
      valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    // Tab and newline are the only characters below 0x20 that are kept; a carriage return comes
    // out as \x0D.
    if (valid && (len > 1 || c >= 0x20 || c == '\t' || c == '\n')) {
      out.append(s, i, len);
      i += len;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
    // Only one byte is consumed, so what follows a broken lead byte is judged on its own: C3 28
    // becomes "\xC3(".
    ++i;
  }
  return out;
}

std::optional<std::string> relative_media_path(const std::string& path, const std::string& project_folder) {
  // The relative form is worked out for the book file and the page number is put back on, since a
  // page has no file of its own.
  if (const std::optional<BookPage> page = book_page_of(path)) {
    const auto book = relative_media_path(page->book, project_folder);
    return book ? std::optional(book_page_path(*book, page->page)) : std::nullopt;
  }
  const fs::path p(path);
  if (path.empty() || project_folder.empty() || !p.is_absolute()) return std::nullopt;
  // Computed from the text alone, so neither path has to exist. With project folder "/p",
  // "/p/m/a.png" gives "m/a.png" and "/q/a.png" gives "../q/a.png".
  const fs::path rel = p.lexically_normal().lexically_relative(fs::path(project_folder).lexically_normal());
  // An empty result means that no relative path links the two, for example across Windows drives
  // or when the project folder is itself relative.
  if (rel.empty()) return std::nullopt;
  // Forward slashes are written on every platform, so a project saved on one system can be
  // resolved on another.
  return rel.generic_string();
}

std::optional<std::string> existing_relative_media(const std::string& relative, const std::string& project_folder) {
  // An absolute path is refused because joining it to the folder would discard the folder and test
  // the absolute path instead.
  if (relative.empty() || fs::path(relative).is_absolute()) return std::nullopt;
  if (const std::optional<BookPage> page = book_page_of(relative)) {
    const auto book = existing_relative_media(page->book, project_folder);
    return book ? std::optional(book_page_path(*book, page->page)) : std::nullopt;
  }
  fs::path candidate = (fs::path(project_folder) / fs::path(relative)).lexically_normal();
  if (candidate.filename().empty()) candidate = candidate.parent_path();  // "." ends in a slash
  if (!path_exists(candidate)) return std::nullopt;
  return candidate.string();
}

bool media_exists(const std::string& media_path) {
  return !media_path.empty() && path_exists(fs::path(media_file_path(media_path)));
}

// Returns positions rather than paths, in ascending order, so duplicate entries are each reported.
std::vector<size_t> missing_media(const std::vector<std::string>& media_paths) {
  std::vector<size_t> missing;
  for (size_t i = 0; i < media_paths.size(); ++i)
    if (!media_exists(media_paths[i])) missing.push_back(i);
  return missing;
}

// Maps file names to full paths for found_by_name. When several folders hold the same name, the
// first one met wins, and directory order is unspecified. A walk that fails midway returns what it
// had gathered.
std::unordered_map<std::string, std::string> files_by_name(const std::string& folder) {
  std::unordered_map<std::string, std::string> files;
  std::error_code ec;
  const auto options = fs::directory_options::skip_permission_denied;
  for (fs::recursive_directory_iterator it(folder, options, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_regular_file(kind)) files.emplace(it->path().filename().string(), it->path().string());
  }
  return files;
}

std::optional<std::string> found_by_name(const std::string& media_path,
                                         const std::unordered_map<std::string, std::string>& files) {
  const std::optional<BookPage> page = book_page_of(media_path);
  // For a page the book's name is looked up. Backslashes become slashes so that a stored
  // "C:\m\a.png" yields "a.png" on systems where the backslash is no separator.
  std::string file = page ? page->book : media_path;
  for (char& c : file)
    if (c == '\\') c = '/';
  const auto it = files.find(fs::path(file).filename().string());
  if (it == files.end()) return std::nullopt;
  return page ? book_page_path(it->second, page->page) : it->second;
}

Json build_project_json(const TrackTable& tracks, const ProjectSettings& s, const std::string& project_path) {
  Json config = Json::object();
  config["media_folder_path"] = optional_text(s.media_folder_path);
  config["media_paths"] = s.media_paths;
  config["bg_type"] = s.bg_type;
  config["bg_colors"] = Json::array({s.bg_color_start_hex, s.bg_color_end_hex});
  config["resolution"] = Json::array({s.out_w, s.out_h});
  config["basename"] = s.basename;
  config["waveform_x_pct"] = s.waveform_x_pct;
  config["waveform_y_pct"] = s.waveform_y_pct;
  config["reading_order"] = s.reading_order;
  config["fps"] = s.fps;
  config["show_waveform"] = s.show_waveform;
  // A project without a path has no folder to be relative to, so both relative members are left
  // out and loading relies on the stored paths.
  if (!project_path.empty()) {
    const std::string folder = fs::path(project_path).parent_path().string();
    const auto relative = [&folder](const std::string& p) { return optional_text(relative_media_path(p, folder)); };
    config["media_folder_relative"] = s.media_folder_path ? relative(*s.media_folder_path) : Json(nullptr);
    Json paths = Json::array();
    // A path with no relative form is stored as null instead of being skipped, because
    // parse_project pairs the two lists by index.
    for (const std::string& p : s.media_paths) paths.push_back(relative(p));
    config["media_paths_relative"] = std::move(paths);
  }

  Json doc = Json::object();
  doc["version"] = "4.0";
  doc["tracks"] = tracks.to_json();
  doc["config"] = std::move(config);
  return doc;
}

// Indents by 4 spaces and leaves non-ASCII text unescaped, so captions stay readable in the file.
std::string dump_project_text(const Json& doc) {
  // Invalid UTF-8 in a caption must not make saving fail: replace it.
  return doc.dump(4, ' ', false, Json::error_handler_t::replace);
}

std::string read_text_file(const std::string& path, std::uint64_t max_bytes) {
  return read_regular_file(path, max_bytes);
}

// Tries the path itself, then its file name beside the project, then its file name in the media
// folder. When all fail it returns the rewritten path rather than nothing, so callers can keep the
// entry.
std::string to_local_path(const std::string& path, const RelocationContext& ctx) {
  if (path.empty()) return path;
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (path_exists(fs::path(p))) return p;
  // A page moves with its book.
  if (const std::optional<BookPage> page = book_page_of(p)) return book_page_path(to_local_path(page->book, ctx), page->page);

  // The order matters: the second rewrite looks for the "/Documents/" that the first may have just
  // produced. None of them alters the file name, so the two lookups below are unaffected.
  replace_all(p, "/My Documents/", "/Documents/");
  replace_all(p, "/Documents/Wondershare/", "/Wondershare/");
  replace_all(p, "/CreatorTemp/", "/");

  const size_t slash = p.rfind('/');
  const std::string file_name = slash == std::string::npos ? p : p.substr(slash + 1);
  // A path ending in a slash has no file name; joining an empty one would make the folder itself
  // pass as the file.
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
    // A colon before the first slash marks a drive letter: in "C:/m/a.png" the colon is at 1 and
    // the slash at 2. This only reports; the path is returned all the same.
    if (colon != std::string::npos && first_slash != std::string::npos && first_slash > colon)
      report(ctx.diagnostics, Level::Warning, "Warning: File not found and path looks like Windows: " + p);
  }
  return p;
}

// Builds settings and tracks from text, throwing std::runtime_error for its own checks. Absent or
// null config members keep the defaults of ProjectSettings, while a member of the wrong type is
// refused instead of being ignored.
LoadedProject parse_project(const std::string& text, const std::string& project_path, bool is_mac,
                            const DiagnosticSink& diagnostics) {
  // Has to precede the parse, so that text nested too deeply never reaches the parser.
  if (json_nesting_depth(text) > MAX_PROJECT_NESTING)
    throw std::runtime_error("the file is nested deeper than " + std::to_string(MAX_PROJECT_NESTING) +
                             " levels of lists and objects; a project needs far fewer");
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // The parser quotes the bytes it stopped at, which may be anything.
    throw std::runtime_error("JSON の形式が正しくありません: " + printable_text(e.what()));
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

  // Where the project file now lies, the media kept beside it are looked for first: the
  // two may have moved together.
  if (const Json* folder = member(config, "media_folder_path", "image_folder_path")) {
    const std::string f = get_as<std::string>(*folder, "media_folder_path");
    std::optional<std::string> moved;
    if (const Json* rel = member(config, "media_folder_relative"))
      moved = existing_relative_media(get_as<std::string>(*rel, "media_folder_relative"), project_folder);
    // Preference goes to the folder found relative to the project, then the stored one, then the
    // project's own folder. The directory test is needed because existing_relative_media also
    // accepts plain files.
    if (moved && is_dir(*moved)) s.media_folder_path = *moved;
    else s.media_folder_path = is_dir(f) ? f : project_folder;
  }

  // Built only after the media folder is settled, since to_local_path searches it. Passing this
  // project's path makes its folder the first place searched.
  RelocationContext ctx{project_path, s.media_folder_path, is_mac, diagnostics};
  if (const Json* paths = member(config, "media_paths", "image_paths")) {
    const auto stored = get_as<std::vector<std::string>>(*paths, "media_paths");
    std::vector<Json> relative;
    // Read as raw JSON values because entries may be null; a list of strings would refuse them. A
    // list that is absent or shorter than the stored one leaves the rest to to_local_path.
    if (const Json* rel = member(config, "media_paths_relative")) relative = get_as<std::vector<Json>>(*rel, "media_paths_relative");
    for (size_t i = 0; i < stored.size(); ++i) {
      std::optional<std::string> moved;
      if (i < relative.size() && relative[i].is_string())
        moved = existing_relative_media(relative[i].get<std::string>(), project_folder);
      // Each stored path adds exactly one entry, found or not. Dropping one would shift all later
      // indices, and clips refer to media by index.
      s.media_paths.push_back(moved ? *moved : to_local_path(stored[i], ctx));
    }
  }

  if (const Json* v = member(config, "bg_type")) s.bg_type = get_as<std::string>(*v, "bg_type");
  if (const Json* v = member(config, "bg_colors")) {
    auto colors = get_as<std::vector<std::string>>(*v, "bg_colors");
    // A single colour sets the start and leaves the end at its default; entries past the second
    // are ignored.
    if (colors.size() > 0) s.bg_color_start_hex = colors[0];
    if (colors.size() > 1) s.bg_color_end_hex = colors[1];
  }
  if (const Json* v = member(config, "resolution")) {
    // Read as numbers first: a huge one must be refused, not converted.
    const auto sides = get_as<std::vector<double>>(*v, "resolution");
    if (sides.size() != 2 || !(sides[0] >= 1 && sides[1] >= 1))
      throw std::runtime_error("config member \"resolution\" must hold two positive numbers");
    // Capping before the cast matters because converting a double outside the integer's range is
    // undefined. A side of 1e300 becomes 1000000000 and goes on to the size limit below; 1920.5 is
    // cut to 1920.
    const std::vector<long long> res = {static_cast<long long>(std::min(sides[0], 1e9)),
                                        static_cast<long long>(std::min(sides[1], 1e9))};
    if (res.size() != 2 || res[0] <= 0 || res[1] <= 0)
      throw std::runtime_error("config member \"resolution\" must hold two positive numbers");
    if (res[0] > MAX_OUTPUT_SIDE || res[1] > MAX_OUTPUT_SIDE)
      throw std::runtime_error("config member \"resolution\" is " + std::to_string(res[0]) + " x " +
                               std::to_string(res[1]) + "; the H.264 encoder takes at most " +
                               std::to_string(MAX_OUTPUT_SIDE) + " pixels per side");
    s.out_w = static_cast<int>(res[0]);
    s.out_h = static_cast<int>(res[1]);
  }
  if (const Json* v = member(config, "basename")) s.basename = get_as<std::string>(*v, "basename");
  if (const Json* v = member(config, "waveform_x_pct"))
    s.waveform_x_pct = get_as<double>(*v, "waveform_x_pct");
  if (const Json* v = member(config, "waveform_y_pct"))
    s.waveform_y_pct = get_as<double>(*v, "waveform_y_pct");
  // Files from before panels were read have none: manga order.
  if (const Json* v = member(config, "reading_order")) {
    const std::string order = get_as<std::string>(*v, "reading_order");
    if (order != "rtl" && order != "ltr")
      throw std::runtime_error("config member \"reading_order\" must be \"rtl\" or \"ltr\", not \"" + order + "\"");
    s.reading_order = order;
  }

  // Files from before these were kept: 30 frames per second, no level bars.
  if (const Json* v = member(config, "fps")) {
    const double fps = get_as<double>(*v, "fps");
    // The range is tested first, so the cast runs only on values that passed it. Comparing with
    // the truncated value refuses fractions: 29.97 differs from 29.
    if (!(fps >= MIN_PROJECT_FPS && fps <= MAX_PROJECT_FPS) || fps != static_cast<int>(fps))
      throw std::runtime_error("config member \"fps\" must be a whole number from " + std::to_string(MIN_PROJECT_FPS) +
                               " to " + std::to_string(MAX_PROJECT_FPS));
    s.fps = static_cast<int>(fps);
  }
  if (const Json* v = member(config, "show_waveform")) s.show_waveform = get_as<bool>(*v, "show_waveform");

  // Without a "tracks" member `out.tracks` stays empty, which tells load_project_file to carry on
  // with the current tracks.
  if (auto it = doc.find("tracks"); it != doc.end()) {
    TrackTable table = TrackTable::from_json(*it);
    table.add_missing_standard_tracks();
    relocate_clip_paths(table, ctx);
    out.tracks = std::move(table);
  }
  return out;
}

// Changes the clip records in place, so whoever shares a record sees the new path. Null clips and
// those without a text file_path are left alone.
void relocate_clip_paths(TrackTable& tracks, const RelocationContext& ctx) {
  for (auto& track : tracks.tracks())
    for (auto& clip : track.clips)
      if (clip && clip->contains("file_path") && (*clip)["file_path"].is_string())
        (*clip)["file_path"] = to_local_path((*clip)["file_path"].get<std::string>(), ctx);
}

Document load_project_file(const std::string& path, const TrackTable& current_tracks, bool is_mac,
                           const DiagnosticSink& diagnostics) {
  LoadedProject loaded = parse_project(read_text_file(path), path, is_mac, diagnostics);
  Document doc;
  if (loaded.tracks) {
    doc.tracks = std::move(*loaded.tracks);
  } else {
    // The copy must be deep because relocate_clip_paths writes into the records; with shared ones,
    // loading would alter the document still open.
    doc.tracks = current_tracks.deep_copy();
    doc.tracks.add_missing_standard_tracks();
    relocate_clip_paths(doc.tracks, RelocationContext{path, loaded.settings.media_folder_path, is_mac, diagnostics});
  }
  doc.settings = std::move(loaded.settings);
  return doc;
}

std::string default_project_file_name() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct instead of shared static storage. The name has 16
  // characters, well within the buffer, and goes down to minutes, so two calls within one minute
  // give the same name.
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%y%m%d-%H%M.json", &local);
  return buf;
}

}  // namespace kr
