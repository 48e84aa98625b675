// Comic books dropped onto the window or found in the media folder become their pages in
// the media list, its menu and the source canvas; a book that cannot be read is named
// on the status line and leaves the list as it was.
#include <gtest/gtest.h>

#include <QMenu>
#include <QToolButton>

#include "app/file_drops.h"
#include "app/kinoroll_gui.h"
#include "render/picture_cache.h"
#include "source/media_panel.h"
#include "support/book_fixtures.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace {

using BookDrops = kr::test::WindowTest;
using kr::test::ArchiveItem;

std::vector<std::string> menu_labels(KinorollGUI& gui) {
  std::vector<std::string> labels;
  for (QAction* a : gui.panel.active_image_menu->menu()->actions()) labels.push_back(a->text().toStdString());
  return labels;
}

// A CBZ of three pages (the second 90 x 120) and a PDF of two.
struct Books {
  kr::test::TempDir dir{"books"};
  std::string cbz = dir.file("vol1.cbz"), pdf = dir.file("vol2.pdf");
  Books() {
    kr::test::write_archive(cbz, {{"p10.png", kr::test::encoded(kr::test::page_picture(60, 80, 3))},
                                  {"p2.png", kr::test::encoded(kr::test::page_picture(90, 120, 2))},
                                  {"p1.png", kr::test::encoded(kr::test::page_picture(60, 80, 1))}});
    kr::test::write_pdf(pdf, {kr::test::page_picture(200, 100, 4), kr::test::page_picture(100, 200, 5)});
  }
};

TEST_F(BookDrops, DroppedBooksBecomeTheirPages) {
  Books books;
  open_dropped_files(gui, {books.cbz, books.pdf});
  const std::vector<std::string> pages = {books.cbz + "#1", books.cbz + "#2", books.cbz + "#3", books.pdf + "#1",
                                          books.pdf + "#2"};
  EXPECT_EQ(gui.document.settings().media_paths, pages);
  EXPECT_EQ(menu_labels(gui), (std::vector<std::string>{"Img 1: vol1.cbz p.1", "Img 2: vol1.cbz p.2",
                                                        "Img 3: vol1.cbz p.3", "Img 4: vol2.pdf p.1",
                                                        "Img 5: vol2.pdf p.2"}));
  EXPECT_EQ(gui.document.undo_depth(), 1u) << "one undoable step";

  // Each page shows on the source canvas when chosen, a PDF page at its drawn size.
  const struct {
    const char* label;
    std::string path;
    cv::Size size;
  } shown[] = {{"Img 2: vol1.cbz p.2", pages[1], {90, 120}}, {"Img 5: vol2.pdf p.2", pages[4], {2160, 4320}}};
  for (const auto& s : shown) {
    gui.panel.active_image_var.set(s.label);
    EXPECT_EQ(gui.source.shown_path, s.path);
    ASSERT_NE(gui.source.photo_img, nullptr) << s.label;
    const kr::PicturePtr picture = gui.picture_cache().peek(s.path);
    ASSERT_TRUE(picture) << s.label;
    EXPECT_EQ(picture->size(), s.size) << s.label;
  }

  ASSERT_TRUE(gui.document.undo());
  EXPECT_TRUE(gui.document.settings().media_paths.empty());
}

TEST_F(BookDrops, BooksInTheMediaFolderStandForTheirPages) {
  Books books;
  kr::test::write_archive(books.dir.file("broken.cbz"), {{"notes.txt", "no pictures"}});
  open_media_folder(gui, books.dir.path().string());
  EXPECT_EQ(gui.document.settings().media_paths.size(), 5u);
  const std::string status = gui.shell.status_var.get();
  EXPECT_NE(status.find("本を読み込めません: " + books.dir.file("broken.cbz")), std::string::npos) << status;
}

TEST_F(BookDrops, ABookThatCannotBeReadIsNamedAndChangesNothing) {
  Books books;
  open_dropped_files(gui, {books.cbz});
  const std::vector<std::string> before = gui.document.settings().media_paths;
  const std::string cut = books.dir.write("cut.cbz", kr::test::read_all(books.cbz).substr(0, 200));
  const std::string locked = books.dir.file("locked.cbz");
  kr::test::write_archive(locked, {{"p1.png", kr::test::encoded(kr::test::page_picture(60, 80, 1))}},
                          kr::test::ArchiveKind::Zip, "secret");
  open_dropped_files(gui, {cut, locked});
  EXPECT_EQ(gui.document.settings().media_paths, before);
  EXPECT_EQ(gui.document.undo_depth(), 1u);
  const std::string status = gui.shell.status_var.get();
  for (const std::string& book : {cut, locked}) EXPECT_NE(status.find(book), std::string::npos) << status;
}

}  // namespace
