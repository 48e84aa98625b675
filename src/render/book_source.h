#pragma once
// Comic books as sources of pages: archives of pictures (zip/cbz, rar/cbr, 7z/cb7) read
// with libarchive, and PDF volumes rasterised with Qt PDF. Nothing is unpacked to disk
// and no name inside a book is ever used as a path: a page is read into memory when it
// is asked for and decoded like a loose picture file. A hostile book (cut short,
// encrypted, forged sizes, a flood of entries) is refused with a message naming it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "model/book_path.h"
#include "model/media_library.h"
#include "util/diagnostics.h"

namespace kr {

// What one page may take: pixels on a side, decoded bytes (counted at 4 per pixel), and
// the bytes of one archive entry read into memory.
inline constexpr int MAX_PAGE_SIDE = 50000;
inline constexpr std::uint64_t MAX_PAGE_DECODED_BYTES = std::uint64_t{1} << 30;
inline constexpr std::uint64_t MAX_PAGE_FILE_BYTES = std::uint64_t{256} << 20;
// Entries an archive may hold; a real volume has a few hundred.
inline constexpr std::size_t MAX_BOOK_ENTRIES = 100000;
// PDF pages are drawn at this resolution; a page so small that its shorter side would
// get fewer than MIN_PDF_PAGE_SIDE pixels (a 4K frame's height) is drawn finer.
inline constexpr double PDF_DPI = 300.0;
inline constexpr int MIN_PDF_PAGE_SIDE = 2160;

// Whether an archive entry is a page: a picture file by its extension (any case), not
// hidden and not inside a hidden or __MACOSX folder.
bool is_page_entry(const std::string& name);

// Natural order of entry names: runs of digits compare by value ("p2" before "p10"),
// letters regardless of case, and '/' before any other character, so a folder's pages
// come before names that merely begin like it. Ties fall back to the bytes.
bool natural_less(const std::string& a, const std::string& b);

// The pixel size a PDF page of `width_pt` x `height_pt` points is drawn at: PDF_DPI,
// finer for small pages, coarser where the page limits or `budget` bytes (at 3 per
// pixel; 0: no budget) require. Empty for a page without area.
cv::Size pdf_raster_size(double width_pt, double height_pt, std::size_t budget);

struct BookListing {
  // The names of an archive's pages in natural order; a PDF's are "1", "2", ...
  std::vector<std::string> pages;
  // Why the book cannot be read, in Japanese and naming it; empty when it can.
  std::string error;
};
BookListing list_book(const std::string& book);

// The media paths of the pages of `book`; a book that cannot be read, or holds no page,
// is told to `diagnostics` as a warning.
std::vector<std::string> book_page_paths(const std::string& book, const DiagnosticSink& diagnostics);
// The same as a lister for the media library.
BookPageLister book_page_lister(DiagnosticSink diagnostics);

// Reads pages of books for the picture cache. Keeps the listing of each book (read again
// when the file changes) and the archive last read from, so that asking for the next
// page continues where the last one ended: a solid 7z archive would otherwise be
// unpacked from its start for every page. Thread-safe.
class BookShelf {
 public:
  BookShelf();
  ~BookShelf();
  BookShelf(const BookShelf&) = delete;
  BookShelf& operator=(const BookShelf&) = delete;

  // The page decoded as 8-bit BGR (BGRA for an RGBA picture), as a loose file of it
  // would be; empty with the reason (Japanese, naming the book and page) in `error`.
  // `budget` caps the pixels a PDF page is drawn with (see pdf_raster_size).
  cv::Mat read_page(const BookPage& page, std::size_t budget, std::string& error);

 private:
  struct Listing;
  struct Reader;
  std::shared_ptr<const Listing> listing(const std::string& book, std::string& error);
  cv::Mat read_archive_page(const BookPage& page, std::string& error);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Listing>> listings_;
  std::map<std::string, std::unique_ptr<Reader>> parked_;  // one open archive per book, at most a few
};

}  // namespace kr
