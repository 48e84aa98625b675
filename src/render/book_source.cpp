/*
 * Lists the pages of a book, which is either an archive of pictures or a PDF, and turns one page
 * at a time into a picture. Archives can only be walked forwards, so pages are sorted by name but
 * remembered by their position among all entries. BookShelf keeps those positions per book, tied
 * to the file's stamp, and parks half-read archives so that a later page can continue from there.
 * Its mutex covers only the two maps and is released while files are read or pictures decoded; PDF
 * work takes a separate process-wide lock. Failures come back as message text beside an empty
 * result.
 */
#include "render/book_source.h"

#include <archive.h>
#include <archive_entry.h>

#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "render/large_pages.h"
#include "render/picture_cache.h"
#include "render/picture_header.h"

namespace kr {

namespace {

namespace fs = std::filesystem;

std::string lower_ascii(std::string s) {
  // std::tolower is undefined for negative values, which the bytes of a non-ASCII name can be
  // where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Goes by the extension alone, in any case; every other name is handled as an archive.
bool is_pdf(const std::string& book) { return lower_ascii(fs::path(book).extension().string()) == ".pdf"; }

std::string book_problem(const std::string& book, const std::string& reason) {
  return "本を読み込めません: " + book + " (" + reason + ")";
}

std::string page_problem(const BookPage& page, const std::string& reason) {
  return "本のページを読み込めません: " + page.book + " p." + std::to_string(page.page) + " (" + reason + ")";
}

// Whether a picture of `size` stays within the page limits.
bool sensible_page_size(cv::Size size) {
  // The sides are checked first, so the casts below never see a negative number, and the product
  // is taken in 64 bits where int could overflow. Four bytes are counted per pixel whatever the
  // picture's real channel count.
  return size.width > 0 && size.height > 0 && size.width <= MAX_PAGE_SIDE && size.height <= MAX_PAGE_SIDE &&
         std::uint64_t(size.width) * std::uint64_t(size.height) * 4 <= MAX_PAGE_DECODED_BYTES;
}

std::string size_text(cv::Size size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

// --- archives -------------------------------------------------------------------------

// A libarchive reader over one file, counting the entries it has passed.
class ArchiveFile {
 public:
  explicit ArchiveFile(const std::string& path) : a_(archive_read_new()) {
    // Formats must be registered before the open, which tries only these four.
    archive_read_support_format_zip(a_);
    archive_read_support_format_rar(a_);
    archive_read_support_format_rar5(a_);
    archive_read_support_format_7zip(a_);
    opened_ = archive_read_open_filename(a_, path.c_str(), 1 << 16) == ARCHIVE_OK;
  }
  ~ArchiveFile() { archive_read_free(a_); }
  // A copy would free the same libarchive handle twice.
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  bool opened() const { return opened_; }
  // The next entry's header (its data is skipped when the one after is asked for);
  // null at the end or on failure (see failed()).
  archive_entry* next() {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a_, &e);
    // A warning still delivers a usable entry, so it counts like a success. Any other result but
    // the end of the archive marks the file as failed.
    if (r == ARCHIVE_OK || r == ARCHIVE_WARN) {
      ++passed_;
      return e;
    }
    failed_ = r != ARCHIVE_EOF;
    return nullptr;
  }
  bool failed() const { return failed_; }
  // Entries returned so far: the position of the next one.
  std::size_t passed() const { return passed_; }
  // Asked only of an opened archive: libarchive has no format to ask before.
  bool encrypted() const { return opened_ && archive_read_has_encrypted_entries(a_) > 0; }
  std::string error() const {
    const char* e = archive_error_string(a_);
    return e ? e : "unknown error";
  }
  archive* get() { return a_; }

 private:
  archive* a_;
  bool opened_ = false, failed_ = false;
  std::size_t passed_ = 0;
};

std::string entry_name(archive_entry* e) {
  // The UTF-8 form is null when the stored name cannot be converted; then the raw bytes serve.
  // With neither, the empty name is turned down by is_page_entry.
  if (const char* utf8 = archive_entry_pathname_utf8(e)) return utf8;
  if (const char* raw = archive_entry_pathname(e)) return raw;
  return {};
}

// Why an archive that stopped cannot be read.
std::string archive_failure(const ArchiveFile& file) {
  if (file.encrypted()) return "暗号化されています。パスワード付きの本は読めません";
  return "壊れているか途中で切れています: " + file.error();
}

struct PageEntry {
  std::string name;
  std::size_t position;  // among all the archive's entries
};

// The pages of an archive in natural order; empty with the reason in `why`.
std::vector<PageEntry> archive_pages(const std::string& book, std::string& why) {
  ArchiveFile file(book);
  if (!file.opened()) {
    why = "書庫として読めません: " + file.error();
    return {};
  }
  std::vector<PageEntry> pages;
  while (archive_entry* e = file.next()) {
    // Counts folders and other files too, so the limit bounds the walk itself and not just the
    // number of pages.
    if (file.passed() > MAX_BOOK_ENTRIES) {
      why = "項目が " + std::to_string(MAX_BOOK_ENTRIES) + " を超えています";
      return {};
    }
    const std::string name = entry_name(e);
    if (archive_entry_filetype(e) != AE_IFREG || !is_page_entry(name)) continue;
    // Tested after the page filter: an encrypted entry that is no page does not stop the book from
    // being listed.
    if (archive_entry_is_encrypted(e)) {
      why = "暗号化されています。パスワード付きの本は読めません";
      return {};
    }
    // next() has already counted this entry, so its position is one less: the archive's first
    // entry has passed() == 1 and position 0.
    pages.push_back({name, file.passed() - 1});
  }
  if (file.failed()) {
    why = archive_failure(file);
    return {};
  }
  std::stable_sort(pages.begin(), pages.end(),
                   [](const PageEntry& a, const PageEntry& b) { return natural_less(a.name, b.name); });
  return pages;
}

// The entry's bytes, at most MAX_PAGE_FILE_BYTES of them whatever it declares; nothing
// with the reason in `why`.
std::optional<std::vector<uchar>> entry_bytes(ArchiveFile& file, archive_entry* e, std::string& why) {
  const std::string too_big = "データが " + std::to_string(MAX_PAGE_FILE_BYTES >> 20) + " MB を超えています";
  // A negative declared size turns into a huge unsigned one and is refused here as well. The
  // reserve below relies on this check to stay within the limit.
  if (archive_entry_size_is_set(e) && std::uint64_t(archive_entry_size(e)) > MAX_PAGE_FILE_BYTES) {
    why = too_big;
    return std::nullopt;
  }
  std::vector<uchar> bytes;
  if (archive_entry_size_is_set(e)) bytes.reserve(static_cast<std::size_t>(archive_entry_size(e)));
  std::vector<uchar> chunk(std::size_t{1} << 16);
  for (;;) {
    const la_ssize_t n = archive_read_data(file.get(), chunk.data(), chunk.size());
    if (n < 0) {
      why = archive_failure(file);
      return std::nullopt;
    }
    // Zero means the end of the entry's data. An entry without data therefore gives an empty
    // vector, not nullopt, and it is left to the decoder to refuse it.
    if (n == 0) return bytes;
    // Tested before the insert, so the buffer never grows past the limit even when the declared
    // size is absent or too small.
    if (bytes.size() + std::size_t(n) > MAX_PAGE_FILE_BYTES) {
      why = too_big;
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
}

// Decoded like a loose file, once its header has been found to declare a sensible size.
cv::Mat decode_page_bytes(const std::vector<uchar>& bytes, std::string& why) {
  // Reading the size from the header first avoids allocating a huge picture just to refuse it.
  // When no size is found the decode goes ahead and the result is measured afterwards.
  const std::optional<cv::Size> declared = declared_picture_size(bytes.data(), bytes.size());
  if (declared && !sensible_page_size(*declared)) {
    why = "画像が大きすぎます: " + size_text(*declared);
    return {};
  }
  cv::Mat picture;
  try {
    picture = decode_picture_bytes(bytes);
  } catch (const std::exception& e) {
    why = std::string("画像として読めません: ") + e.what();
    return {};
  }
  if (picture.empty()) {
    why = "画像として読めません";
  } else if (!sensible_page_size(picture.size())) {  // a kind whose header was not read
    why = "画像が大きすぎます: " + size_text(picture.size());
    picture.release();
  }
  return picture;
}

// --- PDF ------------------------------------------------------------------------------

// PDFium is one library state for the whole process.
std::mutex& pdf_mutex() {
  static std::mutex m;
  return m;
}

std::string pdf_failure(QPdfDocument::Error e) {
  switch (e) {
    case QPdfDocument::Error::IncorrectPassword: return "パスワードで保護されています";
    case QPdfDocument::Error::UnsupportedSecurityScheme: return "対応していない方式で暗号化されています";
    case QPdfDocument::Error::FileNotFound: return "ファイルを開けません";
    default: return "PDF として読めません (壊れています)";
  }
}

// Opens a PDF while the caller holds pdf_mutex(); null with the reason in `why`.
std::unique_ptr<QPdfDocument> open_pdf(const std::string& book, std::string& why) {
  auto doc = std::make_unique<QPdfDocument>();
  const QPdfDocument::Error e = doc->load(QString::fromStdString(book));
  if (e != QPdfDocument::Error::None) {
    why = pdf_failure(e);
    return nullptr;
  }
  if (doc->pageCount() <= 0) {
    why = "ページがありません";
    return nullptr;
  }
  return doc;
}

int pdf_page_count(const std::string& book, std::string& why) {
  std::lock_guard lock(pdf_mutex());
  // Declared after the lock, so the document is destroyed before the mutex is released. The same
  // order matters in rasterise_pdf_page.
  const std::unique_ptr<QPdfDocument> doc = open_pdf(book, why);
  return doc ? doc->pageCount() : 0;
}

// The page drawn over white paper, as 8-bit BGR.
cv::Mat rasterise_pdf_page(const BookPage& page, std::size_t budget, std::string& why) {
  QImage drawn;
  {
    // The block ends once the page is rendered, which closes the document under the lock; the
    // compositing and colour conversion below then run without holding up other PDF work.
    std::lock_guard lock(pdf_mutex());
    const std::unique_ptr<QPdfDocument> doc = open_pdf(page.book, why);
    if (!doc) return {};
    if (page.page > doc->pageCount()) {
      why = "ページがありません (全 " + std::to_string(doc->pageCount()) + " ページ)";
      return {};
    }
    // BookPage counts pages from 1, QPdfDocument from 0.
    const QSizeF points = doc->pagePointSize(page.page - 1);
    const cv::Size size = pdf_raster_size(points.width(), points.height(), budget);
    if (size.empty()) {
      why = "ページの大きさがありません";
      return {};
    }
    drawn = doc->render(page.page - 1, QSize(size.width, size.height));
  }
  if (drawn.isNull()) {
    why = "ページを描けません";
    return {};
  }
  QImage paper(drawn.size(), QImage::Format_RGB888);
  paper.fill(Qt::white);
  // The painter is a temporary that ends with this statement, so painting is finished before the
  // pixels of `paper` are read below.
  QPainter(&paper).drawImage(0, 0, drawn);
  cv::Mat out;
  // Has to be set before cvtColor, which allocates `out`.
  out.allocator = large_page_allocator();
  // Wraps the memory of `paper` without copying, so `paper` must outlive it. The stride is passed
  // because QImage pads its rows to 4 bytes: 5 pixels are 15 bytes of data in a 16-byte row.
  const cv::Mat rgb(paper.height(), paper.width(), CV_8UC3, paper.bits(), static_cast<size_t>(paper.bytesPerLine()));
  cv::cvtColor(rgb, out, cv::COLOR_RGB2BGR);
  return out;
}

}  // namespace

bool is_page_entry(const std::string& name) {
  static const std::vector<std::string> pictures = {".jpg", ".jpeg", ".png", ".webp", ".bmp", ".tif", ".tiff"};
  const fs::path path(name);
  for (const fs::path& part : path) {
    const std::string s = part.string();
    // Looks at every part of the path, so a picture inside a hidden folder is skipped along with
    // hidden files.
    if ((!s.empty() && s[0] == '.' && s != "." && s != "..") || s == "__MACOSX") return false;
  }
  const std::string ext = lower_ascii(path.extension().string());
  return std::find(pictures.begin(), pictures.end(), ext) != pictures.end() && path.stem() != "";
}

// Walks both names together, comparing runs of digits as numbers and everything else one byte at a
// time without regard to ASCII case, so "p2" comes before "p10".
bool natural_less(const std::string& a, const std::string& b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The separator ranks below every other character, so "a/2.jpg" comes before "a b/1.jpg" and a
  // folder's pages stay together. The + 1 keeps rank 0 for it alone.
  auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))) + 1; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      while (i + 1 < ie && a[i] == '0') ++i;  // by value: leading zeros do not count
      while (j + 1 < je && b[j] == '0') ++j;
      // Without leading zeros the longer run is the larger number: "007" against "12" becomes "7"
      // against "12", one digit against two. Runs of equal length sort as text, so no number is
      // ever converted and none can overflow.
      if (ie - i != je - j) return ie - i < je - j;
      if (const int c = a.compare(i, ie - i, b, j, je - j)) return c < 0;
      i = ie, j = je;
      continue;
    }
    if (rank(a[i]) != rank(b[j])) return rank(a[i]) < rank(b[j]);
    ++i, ++j;
  }
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  // Reached by names that differ only in case or leading zeros, such as "p01" and "p1". The byte
  // order settles them, so only identical names count as equal.
  return a < b;
}

cv::Size pdf_raster_size(double width_pt, double height_pt, std::size_t budget) {
  // Written as a negation so that NaN is refused too.
  if (!(width_pt > 0 && height_pt > 0)) return {};
  double scale = PDF_DPI / 72.0;  // pixels per point
  // The order of these steps is their priority: the minimum side may raise the scale, but the
  // maximum side and then the byte cap can lower it again, so a very long page may end up narrower
  // than the minimum.
  scale = std::max(scale, MIN_PDF_PAGE_SIDE / std::min(width_pt, height_pt));
  scale = std::min(scale, MAX_PAGE_SIDE / std::max(width_pt, height_pt));
  std::uint64_t bytes_cap = MAX_PAGE_DECODED_BYTES / 4 * 3;  // the limit counts 4 per pixel; a page has 3
  if (budget > 0) bytes_cap = std::min<std::uint64_t>(bytes_cap, budget);
  // Bytes grow with the square of the scale, hence the root. A budget of 3,000,000 bytes allows
  // 1,000,000 pixels, so a page of 500 x 2000 points gets a scale of at most 1.
  scale = std::min(scale, std::sqrt(double(bytes_cap) / 3.0 / (width_pt * height_pt)));
  // Rounding down keeps the caps; the floor of 1 stops a very thin page from losing a side
  // altogether.
  return {std::max(1, static_cast<int>(std::floor(width_pt * scale))),
          std::max(1, static_cast<int>(std::floor(height_pt * scale)))};
}

BookListing list_book(const std::string& book) {
  BookListing out;
  std::error_code ec;
  std::string why;
  if (!fs::is_regular_file(book, ec)) {
    why = "ファイルがありません";
  } else if (is_pdf(book)) {
    const int count = pdf_page_count(book, why);
    for (int i = 1; i <= count; ++i) out.pages.push_back(std::to_string(i));
  } else {
    for (PageEntry& page : archive_pages(book, why)) out.pages.push_back(std::move(page.name));
    // Only when nothing else went wrong, so that the real reason is not replaced.
    if (why.empty() && out.pages.empty()) why = "ページになる画像がありません";
  }
  if (!why.empty()) out.error = book_problem(book, why);
  return out;
}

std::vector<std::string> book_page_paths(const std::string& book, const DiagnosticSink& diagnostics) {
  const BookListing listing = list_book(book);
  // A failed listing has no pages, so the caller gets this warning and an empty list.
  if (!listing.error.empty()) report(diagnostics, Level::Warning, listing.error);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < listing.pages.size(); ++i) paths.push_back(book_page_path(book, int(i) + 1));
  return paths;
}

BookPageLister book_page_lister(DiagnosticSink diagnostics) {
  return [diagnostics = std::move(diagnostics)](const std::string& book) { return book_page_paths(book, diagnostics); };
}

// --- the shelf ------------------------------------------------------------------------

struct BookShelf::Listing {
  FileStamp stamp;
  std::vector<std::size_t> positions;  // of the pages among the archive's entries
};

struct BookShelf::Reader {
  // The file's stamp when it was listed; a reader whose stamp differs from the current listing's
  // is not reused.
  FileStamp stamp;
  ArchiveFile file;
  Reader(const FileStamp& s, const std::string& book) : stamp(s), file(book) {}
};

BookShelf::BookShelf() = default;
// Defined here, where Reader is complete, because destroying the parked readers needs the full
// type.
BookShelf::~BookShelf() = default;

std::shared_ptr<const BookShelf::Listing> BookShelf::listing(const std::string& book, std::string& error) {
  // Taken before the archive is read: if the file changes meanwhile, the listing is stored under
  // the older stamp and the next call reads it again.
  const std::optional<FileStamp> stamp = file_stamp(book);
  if (!stamp) {
    error = book_problem(book, "ファイルがありません");
    return nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    auto it = listings_.find(book);
    if (it != listings_.end() && it->second->stamp == *stamp) return it->second;
  }
  std::string why;
  const std::vector<PageEntry> pages = archive_pages(book, why);
  if (!why.empty()) {
    error = book_problem(book, why);
    return nullptr;
  }
  auto made = std::make_shared<Listing>();
  made->stamp = *stamp;
  for (const PageEntry& page : pages) made->positions.push_back(page.position);
  // The lock was free during the reading, so two threads may list the same book at once. The later
  // result replaces the earlier one, which lives on for callers still holding it.
  std::lock_guard lock(mutex_);
  listings_[book] = made;
  return made;
}

cv::Mat BookShelf::read_page(const BookPage& page, std::size_t budget, std::string& error) {
  std::string why;
  // The two branches report differently: the PDF one fills `why`, which is wrapped below, while
  // the archive one writes the finished message into `error` itself.
  cv::Mat out = is_pdf(page.book) ? rasterise_pdf_page(page, budget, why) : read_archive_page(page, error);
  if (!why.empty()) error = page_problem(page, why);
  return out;
}

cv::Mat BookShelf::read_archive_page(const BookPage& page, std::string& error) {
  const std::shared_ptr<const Listing> listing = this->listing(page.book, error);
  if (!listing) return {};
  if (page.page < 1 || std::size_t(page.page) > listing->positions.size()) {
    error = page_problem(page, "ページがありません (全 " + std::to_string(listing->positions.size()) + " ページ)");
    return {};
  }
  const std::size_t position = listing->positions[std::size_t(page.page) - 1];

  // The archive parked after an earlier page, when it has not passed this one.
  std::unique_ptr<Reader> reader;
  {
    std::lock_guard lock(mutex_);
    auto it = parked_.find(page.book);
    if (it != parked_.end()) {
      // Equality is allowed because passed() is also the position of the next entry: a reader that
      // has passed 5 entries can still deliver position 5.
      if (it->second->stamp == listing->stamp && it->second->file.passed() <= position) reader = std::move(it->second);
      // Removed whether it was usable or not. A reader taken out belongs to this call alone, and
      // another thread wanting the same book opens its own.
      parked_.erase(it);
    }
  }
  if (!reader) reader = std::make_unique<Reader>(listing->stamp, page.book);

  std::string why;
  archive_entry* entry = nullptr;
  // Skips forward to the wanted entry. For position 7 with 5 passed, next() runs three times and
  // returns that entry with passed() at 8, which is the position + 1 tested below.
  while (reader->file.opened() && reader->file.passed() <= position && (entry = reader->file.next())) {
  }
  if (!entry || reader->file.passed() != position + 1) {
    error = page_problem(page, reader->file.opened() ? archive_failure(reader->file) : "書庫として読めません");
    return {};
  }
  const std::optional<std::vector<uchar>> bytes = entry_bytes(reader->file, entry, why);
  // On this path the reader is not parked, so the archive is closed and the next page starts from
  // a fresh one.
  if (!bytes) {
    error = page_problem(page, why);
    return {};
  }
  {
    std::lock_guard lock(mutex_);
    constexpr std::size_t MAX_PARKED = 4;  // open files held between pages
    // Makes room before the insert, so the map never holds more than four. The one dropped is the
    // first in the map's order, not necessarily the least recently used.
    if (parked_.size() >= MAX_PARKED) parked_.erase(parked_.begin());
    parked_[page.book] = std::move(reader);
  }
  // Decoded after the reader is parked and the lock released, so another thread can go on with the
  // archive meanwhile. A picture that fails to decode leaves the reader usable.
  cv::Mat picture = decode_page_bytes(*bytes, why);
  if (picture.empty()) error = page_problem(page, why);
  return picture;
}

}  // namespace kr
