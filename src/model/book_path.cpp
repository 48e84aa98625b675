/*
 * Spells and takes apart media paths that name one page of a book, working on the text except for
 * one look at the disk. book_page_of does the strict parsing, and media_file_path hands back
 * unchanged whatever it turns down.
 */
#include "model/book_path.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

namespace kr {

namespace fs = std::filesystem;

const std::vector<std::string>& book_extensions() {
  static const std::vector<std::string> exts = {"cbz", "zip", "cbr", "rar", "cb7", "7z", "pdf"};
  return exts;
}

bool is_book_path(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  // No extension, or a lone dot, is turned down here, so substr(1) below has a character to
  // compare.
  if (ext.size() < 2) return false;
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto& exts = book_extensions();
  return std::find(exts.begin(), exts.end(), ext.substr(1)) != exts.end();
}

std::string book_page_path(const std::string& book, int page) { return book + "#" + std::to_string(page); }

std::optional<BookPage> book_page_of(const std::string& media_path) {
  const size_t hash = media_path.rfind('#');
  if (hash == std::string::npos || hash == 0) return std::nullopt;
  const std::string number = media_path.substr(hash + 1);
  // Nine digits at most fit an int, so from_chars cannot overflow; refusing a leading zero leaves
  // one spelling per page, "#3" and not "#03".
  if (number.empty() || number.size() > 9 || number[0] == '0' ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  BookPage out{media_path.substr(0, hash), 0};
  if (!is_book_path(out.book)) return std::nullopt;
  std::error_code ec;
  if (fs::exists(fs::path(media_path), ec)) return std::nullopt;
  std::from_chars(number.data(), number.data() + number.size(), out.page);
  return out;
}

std::string media_file_path(const std::string& media_path) {
  const std::optional<BookPage> page = book_page_of(media_path);
  return page ? page->book : media_path;
}

}  // namespace kr
