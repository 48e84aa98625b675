// Pages of comic books: which entries are pages and in what order, pages read as a loose
// file of them would be (through the picture cache too), PDF pages drawn at their
// resolution, and hostile books refused with a message naming them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/book_path.h"
#include "render/book_source.h"
#include "render/media_check.h"
#include "render/picture_cache.h"
#include "support/book_fixtures.h"
#include "support/temp_dir.h"

using namespace kr;
using namespace kr::test;

namespace {

// The entries are listed out of reading order, and each page picture is made with its own number,
// so a page read from the wrong entry shows in its pixels. .cover.png holds a real picture too: it
// has to be left out by its name, not because it fails to decode.
const std::vector<ArchiveItem> kMixedVolume = {
    {"p10.png", encoded(page_picture(40, 60, 10))},
    {"p2.png", encoded(page_picture(40, 60, 2))},
    {"ch2/", ""},
    {"ch2/P1.JPG", encoded(page_picture(40, 60, 21), ".jpg")},
    {"ch1/p1.webp", encoded(page_picture(40, 60, 11), ".webp")},
    {"ch1-extra.png", encoded(page_picture(40, 60, 12))},
    {"__MACOSX/ch1/._p1.png", "resource fork"},
    {".cover.png", encoded(page_picture(40, 60, 99))},
    {"ComicInfo.xml", "<ComicInfo/>"},
    {"Thumbs.db", "x"},
    {"notes.txt", "x"},
};
// Digit runs compare as numbers, so p2 comes before p10. The folder separator sorts ahead of other
// characters: plain byte order would put ch1-extra.png before ch1/p1.webp, since '-' is 0x2D and
// '/' is 0x2F.
const std::vector<std::string> kMixedOrder = {"ch1/p1.webp", "ch1-extra.png", "ch2/P1.JPG", "p2.png", "p10.png"};

cv::Mat decoded(const std::string& bytes) { return decode_picture_bytes(std::vector<uchar>(bytes.begin(), bytes.end())); }

// Size and type are compared first because cv::norm throws on matrices that differ in either.
// NORM_INF is the largest single difference, so zero means every channel of every pixel agrees.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Pages count from 1, as in the #N of a media path. An empty picture means the read failed; the
// reason is copied out only when the caller passes a place for it.
cv::Mat read(BookShelf& shelf, const std::string& book, int page, std::string* error = nullptr) {
  std::string why;
  cv::Mat out = shelf.read_page({book, page}, 0, why);
  if (error) *error = why;
  return out;
}

}  // namespace

// The verdict rests on the name alone. A component with a leading dot hides what is under it, yet
// ".." does not count as hidden, a trailing slash marks a folder whatever its extension, and "png"
// without a dot is no extension.
TEST(BookPages, PagesArePicturesOutsideHiddenFolders) {
  struct Case {
    const char* name;
    bool page;
  } cases[] = {
      {"p1.jpg", true},          {"a/b/P2.JPEG", true},   {"x.webp", true},        {"x.bmp", true},
      {"x.tif", true},           {"x.png", true},         {"../../evil.png", true}, {"ComicInfo.xml", false},
      {"Thumbs.db", false},      {"notes.txt", false},    {".p1.png", false},       {"a/.hidden/p.png", false},
      {"__MACOSX/p1.png", false}, {"a/__MACOSX/p.png", false}, {"folder.png/", false}, {"png", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_page_entry(c.name), c.page) << c.name;
}

TEST(BookPages, NaturalOrder) {
  const std::vector<std::pair<std::string, std::string>> ordered = {
      {"p2.jpg", "p10.jpg"},   {"p02.jpg", "p3.jpg"},  {"P1.jpg", "p2.jpg"},   {"ch1/p9.jpg", "ch2/p1.jpg"},
      {"ch1/z.jpg", "ch1-a.jpg"}, {"a.jpg", "a1.jpg"}, {"v9/p1", "v10/p1"},    {"p1.jpg", "p1a.jpg"},
  };
  // Each pair is tried both ways round, and a name against itself below, because a comparison used
  // for sorting must be strict: answering true in both directions would break std::sort.
  for (const auto& [a, b] : ordered) {
    EXPECT_TRUE(natural_less(a, b)) << a << " < " << b;
    EXPECT_FALSE(natural_less(b, a)) << b << " < " << a;
  }
  EXPECT_FALSE(natural_less("p1.jpg", "p1.jpg"));
}

TEST(BookPages, ArchivesListAndReadTheirPagesInNaturalOrder) {
  TempDir dir("book");
  for (const auto& [name, kind] : {std::pair{"vol.cbz", ArchiveKind::Zip}, std::pair{"vol.cb7", ArchiveKind::SevenZip}}) {
    const std::string book = dir.file(name);
    write_archive(book, kMixedVolume, kind);
    const BookListing listing = list_book(book);
    EXPECT_EQ(listing.error, "") << name;
    EXPECT_EQ(listing.pages, kMixedOrder) << name;

    // Forwards, backwards and again: each page as a loose file of it decodes.
    BookShelf shelf;
    // One shelf serves the whole sequence. Pages 1 to 5 sit at positions 4, 5, 3, 1 and 0 of
    // kMixedVolume, so even reading forwards asks for entries that lie before the last one read.
    for (int page : {1, 2, 3, 4, 5, 3, 1, 5}) {
      const std::string& entry = kMixedOrder[static_cast<size_t>(page - 1)];
      // The result is dereferenced unchecked, which holds only while each name in kMixedOrder also
      // appears in kMixedVolume.
      const auto item = std::find_if(kMixedVolume.begin(), kMixedVolume.end(), [&](const auto& i) { return i.name == entry; });
      // The reference is the entry's own bytes decoded again, not the drawn picture, because JPEG
      // loses detail and would not give the original pixels back.
      EXPECT_TRUE(same_pixels(read(shelf, book, page), decoded(item->bytes))) << name << " p." << page;
    }
    EXPECT_EQ(book_page_paths(book, {}), (std::vector<std::string>{book + "#1", book + "#2", book + "#3", book + "#4", book + "#5"}));
  }
}

TEST(BookPages, ThePictureCacheReadsPagesByTheirMediaPath) {
  TempDir dir("book");
  const std::string book = dir.file("vol1.cbz");
  write_archive(book, kMixedVolume);
  std::vector<std::string> said;
  PictureCache cache(64 << 20, {}, [&](Level, const std::string& m) { said.push_back(m); });
  const PicturePtr page = cache.get(book + "#4");
  ASSERT_TRUE(page);
  // Page 4 in reading order is p2.png, which is item 1 of the volume as listed.
  EXPECT_TRUE(same_pixels(*page, decoded(kMixedVolume[1].bytes)));
  EXPECT_EQ(cache.get(book + "#4"), page) << "one decoded copy";

  EXPECT_EQ(cache.get(book + "#9"), nullptr);
  EXPECT_EQ(cache.get(book + "#9"), nullptr) << "a missing page is not read again while the book is unchanged";
  // Two failed requests may leave only one message. This has to be an ASSERT, since the next line
  // indexes the list.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(book + " p.9"), std::string::npos) << said[0];
}

TEST(BookPages, PdfPagesAreDrawnAtTheirResolution) {
  ensure_gui_app();
  TempDir dir("book");
  const std::string book = dir.file("vol.pdf");
  // The two pages differ in shape, so drawing page 1 by mistake would already fail the size check
  // below.
  const cv::Mat second = page_picture(600, 900, 3);
  write_pdf(book, {page_picture(400, 300, 1), second});
  const BookListing listing = list_book(book);
  EXPECT_EQ(listing.error, "");
  // PDF pages have no entry names, so the listing labels them with their numbers.
  EXPECT_EQ(listing.pages, (std::vector<std::string>{"1", "2"}));

  BookShelf shelf;
  const cv::Mat page = read(shelf, book, 2);
  // 432 x 648 points: 1800 x 2700 at 300 dpi, the shorter side raised to 2160.
  ASSERT_EQ(page.size(), cv::Size(2160, 3240));
  ASSERT_EQ(page.type(), CV_8UC3);
  cv::Mat expected;
  cv::resize(second, expected, page.size(), 0, 0, cv::INTER_NEAREST);
  // cv::abs of a difference is the absolute difference, so the sum counts it twice and 4.0 allows
  // a mean of about 2 levels in the first channel. A mean is used because drawing may soften the
  // edges that nearest-neighbour enlargement keeps hard.
  EXPECT_LT(cv::mean(cv::abs(page - expected) + cv::abs(expected - page))[0], 4.0);
}

// A length in points times 300 / 72 gives pixels: 595 becomes 2479. At 100 x 50 the short side
// would get only 208, so the scale becomes 2160 / 50 = 43.2 and the long side 4320. The 3 << 20
// budget allows 1048576 pixels, and 860 x 1218 is 1047480.
TEST(BookPages, PdfRasterSizeStaysWithinTheLimits) {
  struct Case {
    double w, h;
    std::size_t budget;
    cv::Size expected;
  } cases[] = {
      {595, 842, 0, {2479, 3508}},              // A4 at 300 dpi
      {842, 595, 1 << 30, {3508, 2479}},
      {100, 50, 0, {4320, 2160}},               // small: the shorter side gets 2160 pixels
      {595, 842, 3 << 20, {860, 1218}},         // a small budget: 3 MB at 3 bytes a pixel
      {0, 842, 0, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(pdf_raster_size(c.w, c.h, c.budget), c.expected) << c.w << " x " << c.h;
  // At 300 dpi the square page would be 60000 pixels a side, and the strip over 800000 long. Only
  // the limits are checked here, not exact sizes.
  for (const auto& [w, h] : {std::pair{14400.0, 14400.0}, std::pair{200000.0, 50.0}}) {
    const cv::Size s = pdf_raster_size(w, h, 0);
    EXPECT_LE(std::max(s.width, s.height), MAX_PAGE_SIDE);
    // The cast comes first so that the product is formed in 64 bits; four bytes a pixel is the
    // count held against the limit.
    EXPECT_LE(std::uint64_t(s.width) * s.height * 4, MAX_PAGE_DECODED_BYTES);
  }
}

TEST(BookPages, HostileBooksAreRefusedWithTheirName) {
  ensure_gui_app();
  TempDir dir("hostile");
  const std::string good = encoded(page_picture(40, 60, 1));

  const std::string cut = dir.file("cut.cbz");
  std::vector<ArchiveItem> many;
  for (int i = 0; i < 6; ++i) many.push_back({"p" + std::to_string(i) + ".png", encoded(page_picture(300, 300, i))});
  write_archive(cut, many);
  // A zip keeps its central directory at the end, so halving the file removes the index and leaves
  // the first entries' data in place.
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);

  const std::string locked = dir.file("locked.cbz");
  write_archive(locked, {{"p1.png", good}}, ArchiveKind::Zip, "secret");

  const std::string not_archive = dir.write("text.cbr", "this is not an archive");
  const std::string no_pages = dir.file("nopages.cbz");
  // The archive itself is sound and even holds a decodable picture, but under __MACOSX, so it must
  // be reported as having no pages rather than as unreadable.
  write_archive(no_pages, {{"ComicInfo.xml", "<ComicInfo/>"}, {"__MACOSX/._p1.png", good}});
  const std::string damaged_pdf = dir.write("damaged.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pa");
  const std::string locked_pdf_path = dir.write("locked.pdf", locked_pdf());

  struct Case {
    std::string book, reason;
  } cases[] = {
      {cut, "途中で切れています"},
      {locked, "暗号化されています"},
      {not_archive, "書庫として読めません"},
      {no_pages, "ページになる画像がありません"},
      {dir.file("gone.cbz"), "ファイルがありません"},
      {damaged_pdf, "PDF として読めません"},
      {locked_pdf_path, "パスワードで保護されています"},
  };
  for (const Case& c : cases) {
    const BookListing listing = list_book(c.book);
    EXPECT_TRUE(listing.pages.empty()) << c.book;
    // The message must carry the general prefix with the path as well as the specific reason.
    // These are matched as text, so rewording a message means changing the table too.
    EXPECT_NE(listing.error.find("本を読み込めません: " + c.book), std::string::npos) << listing.error;
    EXPECT_NE(listing.error.find(c.reason), std::string::npos) << listing.error;
    std::string why;
    // A new shelf for each book, asked for a page directly, shows that reading gives its own
    // refusal without relying on the listing above.
    BookShelf shelf;
    EXPECT_TRUE(read(shelf, c.book, 1, &why).empty()) << c.book;
    EXPECT_NE(why.find(c.book), std::string::npos) << why;
  }
}

TEST(BookPages, ForgedSizesAreRefusedBeforeTheyTakeMemory) {
  TempDir dir("bomb");
  const std::string good = encoded(page_picture(40, 60, 1));

  // An entry claiming 3 GB: the sizes in its local header and in the central directory.
  const std::string bomb = dir.file("bomb.cbz");
  write_archive(bomb, {{"p1.png", good}, {"p2.png", good}});
  std::string bytes = read_all(bomb);
  // Writes 00 00 00 C0, which is little-endian 0xC0000000 or 3221225472 bytes. find stops at the
  // first match, so only p1.png is altered and p2.png stays readable.
  auto patch_size = [&bytes](const char* signature, std::size_t size_at) {
    const std::size_t at = bytes.find(signature);
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < 4; ++i) bytes[at + size_at + i] = static_cast<char>(i == 3 ? 0xC0 : 0);
  };
  patch_size("PK\x03\x04", 22);
  patch_size("PK\x01\x02", 24);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(bomb, std::ios::binary | std::ios::trunc) << bytes;

  // A picture whose header claims 60000 x 60000 pixels.
  std::string huge = good;
  // A PNG stores width at byte 16 and height at byte 20, both big-endian; 60000 is 0xEA60, giving
  // 00 00 EA 60. Four bytes replace four, so nothing after them moves.
  for (int i = 0; i < 2; ++i) {
    const unsigned side = 60000;
    const char be[4] = {0, 0, static_cast<char>(side >> 8), static_cast<char>(side & 0xFF)};
    huge.replace(16 + 4 * i, 4, be, 4);
  }
  const std::string giant = dir.file("giant.cbz");
  write_archive(giant, {{"p1.png", huge}, {"p2.png", good}});

  struct Case {
    std::string book;
    std::string reason;
  } cases[] = {{bomb, "MB を超えています"}, {giant, "画像が大きすぎます: 60000 x 60000"}};
  for (const Case& c : cases) {
    EXPECT_EQ(list_book(c.book).pages.size(), 2u) << "listed; the page is refused when read";
    BookShelf shelf;
    std::string why;
    EXPECT_TRUE(read(shelf, c.book, 1, &why).empty());
    EXPECT_NE(why.find(c.book + " p.1"), std::string::npos) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // The same shelf that just refused page 1 is used again, so a failed read must not spoil later
    // ones.
    EXPECT_FALSE(read(shelf, c.book, 2).empty()) << "the other pages stay usable";
  }
}

TEST(BookPages, EntryNamesAreOnlyLabels) {
  TempDir dir("names");
  // The book lies two folders deep so that ../../evil.png, if ever written out relative to it,
  // would land in the temporary folder's root, where the scan below would count it.
  std::filesystem::create_directories(dir.path() / "a" / "b");
  const std::string book = (dir.path() / "a" / "b" / "vol.cbz").string();
  write_archive(book, {{"../../evil.png", encoded(page_picture(40, 60, 1))}, {"/abs/x.png", encoded(page_picture(40, 60, 2))}});
  // The separator sorts first here as well: in byte order '.' (0x2E) would come before '/' (0x2F).
  EXPECT_EQ(list_book(book).pages, (std::vector<std::string>{"/abs/x.png", "../../evil.png"}));
  BookShelf shelf;
  EXPECT_FALSE(read(shelf, book, 1).empty());
  EXPECT_FALSE(read(shelf, book, 2).empty());
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u) << "nothing written beside the book";
  // An absolute name would escape the scanned folder, so it needs a check of its own.
  EXPECT_FALSE(std::filesystem::exists("/abs/x.png"));
}

TEST(BookPages, ThousandsOfEntries) {
  TempDir dir("many");
  const std::string tiny = encoded(page_picture(8, 8, 1));
  std::vector<ArchiveItem> items;
  // Written from the highest number down, so the listing has to sort. By plain text the last name
  // would be p999.png, not p3000.png.
  for (int i = 3000; i >= 1; --i) items.push_back({"p" + std::to_string(i) + ".png", tiny});
  const std::string book = dir.file("many.cbz");
  write_archive(book, items);
  const BookListing listing = list_book(book);
  ASSERT_EQ(listing.pages.size(), 3000u);
  EXPECT_EQ(listing.pages.front(), "p1.png");
  EXPECT_EQ(listing.pages.back(), "p3000.png");
  BookShelf shelf;
  EXPECT_FALSE(read(shelf, book, 3000).empty());
}

TEST(BookPages, MediaCheckJudgesAPageByItsBook) {
  TempDir dir("check");
  const std::string book = dir.file("vol.cbz");
  write_archive(book, {{"p1.png", encoded(page_picture(40, 60, 1))}, {"p2.png", encoded(page_picture(40, 60, 2))}});
  Document doc;
  // Of the three paths, the first names an existing page, the second a page past the end of a
  // two-page book, and the third a book that does not exist. The clips below use one path each.
  doc.settings.media_paths = {book + "#2", book + "#3", dir.file("gone.cbz#1")};
  for (int i = 0; i < 3; ++i)
    doc.tracks["Video 1"].push_back(make_clip(
        Json{{"type", "video"}, {"image_index", i}, {"start_time", double(i)}, {"end_time", double(i + 1)}}));
  const std::vector<UnreadableMedia> bad = unreadable_media(doc);
  ASSERT_EQ(bad.size(), 2u);
  // Media are reported by the full path with its page number, so the good page 2 of the same book
  // is not blamed for the absent page 3.
  EXPECT_EQ(bad[0].path, book + "#3");
  EXPECT_EQ(bad[1].path, dir.file("gone.cbz#1"));
}
