/*
 * Builds a project's media list from a folder and translates between list positions and the labels
 * that show them. A scan runs in one direction: candidate files are collected, filtered by
 * extension, normalised, keyed so that one file appears once, sorted, and only then are books
 * opened into pages and compared with what is already listed. Extension tests and labels work on
 * the path text alone; the disk is touched only while scanning. Nothing is kept between calls
 * except the constant extension tables.
 */
#include "model/media_library.h"

#include "model/book_path.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace kr {

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char matters: std::tolower is undefined for the negative values that bytes
// of non-ASCII names can have.
std::string lower_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Where file names ignore case, two spellings of one path are one file.
std::string path_key(const std::string& path) {
#if defined(_WIN32)
  return lower_ascii(path);
#else
  return path;
#endif
}

// Byte offsets at which the UTF-8 characters of `s` begin.
std::vector<size_t> character_starts(const std::string& s) {
  std::vector<size_t> starts;
  // Continuation bytes have the form 10xxxxxx and are passed over, so a two-byte character adds
  // one offset, not two.
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// "name.ext" or "name.EXT"; other spellings only where names ignore case.
bool matches_extension(const std::string& name, const std::string& ext) {
  // The length test comes first so that the index of the dot cannot wrap below zero. For "a.png"
  // and "png" the index is 5 - 3 - 1 = 1, the dot.
  if (name.size() <= ext.size() || name[name.size() - ext.size() - 1] != '.') return false;
  const std::string tail = name.substr(name.size() - ext.size());
  return tail == ext || tail == upper_ascii(ext);
}

bool hidden(const fs::path& p) {
  const std::string name = p.filename().string();
  return !name.empty() && name[0] == '.';
}

// Regular files directly in `folder`, or at any depth below it; hidden files and the
// contents of hidden folders are left out. Unreadable folders are skipped.
std::vector<fs::path> candidate_files(const fs::path& folder, bool recursive) {
  std::vector<fs::path> files;
  std::error_code ec;
  // Each entry is checked with its own error code. The loops stop when `ec` is set, so sharing it
  // would let one unreadable file end the whole walk.
  auto take = [&files](const fs::directory_entry& entry) {
    std::error_code fec;
    if (!hidden(entry.path()) && entry.is_regular_file(fec)) files.push_back(entry.path());
  };
  if (!recursive) {
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
      take(*it);
    return files;
  }
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code dec;
    if (it->is_directory(dec) && hidden(it->path())) {
      // Must happen before the loop's increment, which `continue` leads to and which would
      // otherwise descend into the hidden folder.
      it.disable_recursion_pending();
      continue;
    }
    take(*it);
  }
  return files;
}

}  // namespace

const std::vector<std::string>& media_extensions() {
  static const std::vector<std::string> exts = [] {
    std::vector<std::string> all = {"jpg", "png", "mp4", "avi", "mov", "wmv", "mkv"};
    all.insert(all.end(), book_extensions().begin(), book_extensions().end());
    return all;
  }();
  return exts;
}

const std::vector<std::string>& sound_extensions() {
  static const std::vector<std::string> exts = {"mp3", "wav", "m4a", "aac"};
  return exts;
}

bool has_extension(const std::string& path, const std::vector<std::string>& exts) {
  // extension() keeps the dot, so a size above 1 rules out both no extension and a bare trailing
  // dot, and substr(1) gives the dotless form that `exts` uses.
  const std::string ext = lower_ascii(fs::path(path).extension().string());
  return ext.size() > 1 && std::find(exts.begin(), exts.end(), ext.substr(1)) != exts.end();
}

bool is_media_path(const std::string& path) { return has_extension(path, media_extensions()); }
bool is_sound_path(const std::string& path) { return has_extension(path, sound_extensions()); }

bool is_movie_path(const std::string& path) {
  static const std::set<std::string> movies = {".mp4", ".avi", ".mov", ".wmv", ".mkv"};
  return movies.count(lower_ascii(fs::path(path).extension().string())) > 0;
}

std::string shorten_media_name(const std::string& name) {
  const std::vector<size_t> starts = character_starts(name);
  if (starts.size() <= 28) return name;
  // A name of 30 characters keeps 0 to 14 and 20 to 29, giving 15 + 3 + 10 = 28. Cutting at
  // character starts never splits a UTF-8 sequence, and the early return guarantees that both
  // offsets exist.
  return name.substr(0, starts[15]) + "..." + name.substr(starts[starts.size() - 10]);
}

// Only the book's name is shortened, so the page number after it stays visible however long the
// name is.
std::string media_label(int index, const std::string& path) {
  const std::string head = " " + std::to_string(index + 1) + ": ";
  if (const std::optional<BookPage> page = book_page_of(path))
    return "Img" + head + shorten_media_name(fs::path(page->book).filename().string()) + " p." +
           std::to_string(page->page);
  const char* prefix = is_movie_path(path) ? "Mov" : "Img";
  return prefix + head + shorten_media_name(fs::path(path).filename().string());
}

std::optional<int> media_label_index(const std::string& label) {
  // Without a colon, find gives npos and the whole label is read. "Img 3: a.png" leaves "Img 3",
  // whose second word becomes index 2.
  std::istringstream words(label.substr(0, label.find(':')));
  std::string first, second;
  if (!(words >> first >> second)) return std::nullopt;
  // std::from_chars accepts no leading plus sign, so one is removed first.
  if (!second.empty() && second[0] == '+') second.erase(0, 1);
  int number = 0;
  const auto [end, err] = std::from_chars(second.data(), second.data() + second.size(), number);
  // The end test refuses trailing characters, as in "3a"; the error test covers words that are no
  // number and numbers too large for int.
  if (err != std::errc() || end != second.data() + second.size()) return std::nullopt;
  return number - 1;
}

std::string normalised_media_path(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(path), ec);
  if (ec) abs = fs::path(path);
  // Works on the text, so the path need not exist. The length test below keeps the root "/" from
  // becoming empty.
  std::string out = abs.lexically_normal().string();
  // "/m/sub/" and "/m/sub" are one folder.
  if (out.size() > 1 && out.back() == fs::path::preferred_separator) out.pop_back();
  return out;
}

std::vector<std::string> with_book_pages(const std::vector<std::string>& paths, const BookPageLister& book_pages) {
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    // Paths that already name a page pass through unchanged, so running this on an expanded list
    // does not expand it again.
    if (!is_book_path(path) || book_page_of(path)) {
      out.push_back(path);
    } else if (book_pages) {
      const std::vector<std::string> pages = book_pages(path);
      out.insert(out.end(), pages.begin(), pages.end());
    }
  }
  return out;
}

std::optional<std::vector<std::string>> scan_media_folder(const std::string& folder,
                                                          const std::vector<std::string>& existing, bool append,
                                                          bool recursive, const BookPageLister& book_pages) {
  std::error_code ec;
  // No value means there was no folder to scan; a folder without media gives an empty list
  // instead.
  if (folder.empty() || !fs::is_directory(folder, ec)) return std::nullopt;

  std::set<std::string> known;
  if (append)
    for (const auto& p : existing)
      if (!p.empty()) known.insert(path_key(normalised_media_path(p)));

  const std::vector<fs::path> files = candidate_files(folder, recursive);
  std::map<std::string, std::string> found;  // key -> path; a later spelling replaces an earlier one
  for (const auto& ext : media_extensions())
    for (const auto& file : files) {
      if (!matches_extension(file.filename().string(), ext)) continue;
      const std::string path = normalised_media_path(file.string());
      found[path_key(path)] = path;
    }

  std::vector<std::string> media;
  for (const auto& [key, path] : found) media.push_back(path);
  // The map is ordered by key, which is lower case on Windows, so the real spellings need a sort
  // of their own.
  std::sort(media.begin(), media.end());  // character codes: "B.png" < "a.PNG" < "b.png"
  std::vector<std::string> added;
  // Books are expanded after sorting, so pages keep the lister's order and page 10 is not sorted
  // before page 2. Comparing page by page also lets a partly listed book gain just its absent
  // pages.
  for (std::string& path : with_book_pages(media, book_pages))
    if (!known.count(path_key(path))) added.push_back(std::move(path));

  // Existing entries are copied first and untouched: with 5 of them, new media start at index 5
  // and clips keep pointing at the right medium.
  std::vector<std::string> list = append ? existing : std::vector<std::string>{};
  list.insert(list.end(), added.begin(), added.end());
  return list;
}

}  // namespace kr
