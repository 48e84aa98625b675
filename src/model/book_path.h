#pragma once
// A page of a comic book (an archive of pictures or a PDF volume) stands in the media
// list as the book's path, '#', and the page's number counted from 1:
// "/comics/vol1.cbz#3". Only the spelling lives here; reading books is the renderer's.
#include <optional>
#include <string>
#include <vector>

namespace kr {

// Extensions of the books the media list opens as pages, without the dot.
const std::vector<std::string>& book_extensions();

// Whether the path's extension (any case) is a book's.
bool is_book_path(const std::string& path);

struct BookPage {
  std::string book;
  int page = 0;  // counted from 1
  bool operator==(const BookPage&) const = default;
};

// "{book}#{page}".
std::string book_page_path(const std::string& book, int page);

// The book and page a media path names. Nothing for a file that exists as the path is
// spelt (a loose picture whose name really holds '#'), nor when the part before the
// last '#' has no book extension or the part after it is not a page number.
std::optional<BookPage> book_page_of(const std::string& media_path);

// The file holding a medium: the book for a page, else the path itself.
std::string media_file_path(const std::string& media_path);

}  // namespace kr
