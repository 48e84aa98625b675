// Pages of books in the media list: the stored "{book}#{page}" spelling, its labels,
// books standing for their pages in a scan, and relocation of a moved book's pages.
#include <gtest/gtest.h>

#include <filesystem>

#include "model/book_path.h"
#include "model/media_library.h"
#include "model/project_file.h"
#include "support/temp_dir.h"

using namespace kr;
using kr::test::TempDir;

namespace {

// Pretends every book has `pages` pages.
BookPageLister pages_of_every_book(int pages) {
  // The count is captured by value because the lister outlives this call. Pages count from 1, as
  // in the stored spelling.
  return [pages](const std::string& book) {
    std::vector<std::string> out;
    for (int i = 1; i <= pages; ++i) out.push_back(book_page_path(book, i));
    return out;
  };
}

// Paths relative to the temporary folder keep the expected lists free of its changing location.
std::vector<std::string> names_in(const TempDir& dir, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(std::filesystem::relative(p, dir.path()).string());
  return out;
}

}  // namespace

TEST(BookPath, SplitsOnlyABookAndAPageNumber) {
  // A page is recognised by a book extension in either case, a '#', and a plain positive number
  // with no sign, leading zero or trailing text. 9999999999 is refused because it does not fit a
  // 32-bit int.
  struct Case {
    std::string path;
    std::optional<BookPage> page;
  } cases[] = {
      {"/x/vol1.cbz#3", BookPage{"/x/vol1.cbz", 3}},
      {"/x/Vol 2.PDF#120", BookPage{"/x/Vol 2.PDF", 120}},
      {"/x/a.cb7#1", BookPage{"/x/a.cb7", 1}},
      {"/x/#1/b.rar#2", BookPage{"/x/#1/b.rar", 2}},  // only the last '#' splits
      {"/x/a.cbz#0", std::nullopt},
      {"/x/a.cbz#03", std::nullopt},  // one spelling per page
      {"/x/a.cbz#", std::nullopt},
      {"/x/a.cbz#-1", std::nullopt},
      {"/x/a.cbz#3x", std::nullopt},
      {"/x/a.cbz#9999999999", std::nullopt},
      {"/x/a.png#3", std::nullopt},
      {"/x/a.cbz", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(book_page_of(c.path), c.page) << c.path;
    // Only accepted paths are put together again. This holds because leading zeros are refused:
    // "#03" would come back as "#3".
    if (c.page) {
      EXPECT_EQ(book_page_path(c.page->book, c.page->page), c.path) << "round trip";
    }
  }
}

TEST(BookPath, AFileWhoseNameHoldsAHashStaysALooseFile) {
  TempDir dir("book");
  // This name has the exact form of page 2 of a book, but a file of that name exists on disk, and
  // the existing file wins over the spelling.
  const std::string odd = dir.write("odd.cbz#2", "x");
  const std::string picture = dir.write("scan #3.png", "x");
  EXPECT_EQ(book_page_of(odd), std::nullopt);
  EXPECT_EQ(media_file_path(odd), odd);
  EXPECT_EQ(media_file_path(picture), picture);
  EXPECT_EQ(media_label(0, picture), "Img 1: scan #3.png");
  // Nothing on disk has this literal name, so it is read as a page and the answer is the book's
  // own path. The book need not exist for that.
  EXPECT_EQ(media_file_path(dir.file("vol.cbz#2")), dir.file("vol.cbz"));
}

TEST(BookPath, PageLabelsNameTheBookAndPage) {
  // The index counts from 0 and the label from 1, so index 3 shows as "Img 4".
  EXPECT_EQ(media_label(3, "/c/vol1.cbz#3"), "Img 4: vol1.cbz p.3");
  EXPECT_EQ(media_label(0, "/c/clip.mp4.pdf#12"), "Img 1: clip.mp4.pdf p.12");
  // Only the book name is shortened, to its first 15 and last 10 characters around "...". The page
  // number is added afterwards and so stays readable.
  EXPECT_EQ(media_label(9, "/c/a very long comic book volume name.cbz#7"), "Img 10: a very long com...e name.cbz p.7");
  EXPECT_EQ(media_label_index("Img 4: vol1.cbz p.3"), 3);
}

TEST(BookPath, BooksStandForTheirPagesInScansAndAddedFiles) {
  TempDir dir("book");
  for (const char* name : {"a.png", "vol1.cbz", "z.jpg", "notes.txt", "Vol2.PDF"}) dir.write(name, "x");
  const auto list = scan_media_folder(dir.path().string(), {}, false, false, pages_of_every_book(2));
  ASSERT_TRUE(list);
  // The order is by byte value, so the capital V sorts before "a.png". Each book's pages stand
  // where the book itself would, and notes.txt is dropped as no medium.
  EXPECT_EQ(names_in(dir, *list),
            (std::vector<std::string>{"Vol2.PDF#1", "Vol2.PDF#2", "a.png", "vol1.cbz#1", "vol1.cbz#2", "z.jpg"}));

  // The book grew by a page: only the new one joins, after the listed ones.
  const auto grown = scan_media_folder(dir.path().string(), *list, true, false, pages_of_every_book(3));
  ASSERT_TRUE(grown);
  // The first six entries are the list that was passed in, so what follows them is only what the
  // rescan added.
  EXPECT_EQ(std::vector<std::string>(grown->begin() + 6, grown->end()),
            (std::vector<std::string>{dir.file("Vol2.PDF#3"), dir.file("vol1.cbz#3")}));

  // Without a lister there is no way to know the pages, so books are left out and not listed as
  // bare files.
  const auto without_lister = scan_media_folder(dir.path().string(), {}, false, false);
  EXPECT_EQ(names_in(dir, *without_lister), (std::vector<std::string>{"a.png", "z.jpg"}));
  // A page that is already spelled out passes through unchanged, and duplicates are not merged:
  // the book expands to "#1" and the given "#1" follows it.
  EXPECT_EQ(with_book_pages({"/m/x.png", "/m/b.cb7", "/m/b.cb7#1"}, pages_of_every_book(1)),
            (std::vector<std::string>{"/m/x.png", "/m/b.cb7#1", "/m/b.cb7#1"}));
}

TEST(BookPath, PagesMoveWithTheirRelocatedBook) {
  TempDir project_dir, media_dir;
  project_dir.write("vol1.cbz", "x");
  media_dir.write("vol2.pdf", "x");
  RelocationContext ctx{project_dir.file("p.json"), media_dir.path().string(), false, {}};
  // The book is relocated and the page number is put back on. The rows are: still in place, found
  // by file name beside the project, a Windows path found in the media folder, and found nowhere,
  // which leaves the stored path as it was.
  struct Case {
    std::string stored, expected;
  } cases[] = {
      {project_dir.file("vol1.cbz") + "#4", project_dir.file("vol1.cbz") + "#4"},
      {"/gone/comics/vol1.cbz#4", project_dir.file("vol1.cbz#4")},
      {R"(C:\Users\x\Comics\vol2.pdf#12)", media_dir.file("vol2.pdf#12")},
      {"/gone/vol3.cb7#2", "/gone/vol3.cb7#2"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_local_path(c.stored, ctx), c.expected) << c.stored;

  // Loading a project applies the same relocation to its media list. Page 2 stays ahead of page 10
  // because the stored order is kept.
  const LoadedProject loaded = parse_project(
      R"({"config": {"media_paths": ["/old/place/vol1.cbz#2", "/old/place/vol1.cbz#10"]}})", ctx.last_project_path.value());
  EXPECT_EQ(loaded.settings.media_paths,
            (std::vector<std::string>{project_dir.file("vol1.cbz#2"), project_dir.file("vol1.cbz#10")}));
}
