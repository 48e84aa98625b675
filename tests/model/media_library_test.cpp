/*
 * Checks the scan of a folder for pictures and movies, the numbered labels given to the results
 * and the movie test on a path. The scan tests write real files into a temporary folder and
 * compare the paths found, in order, relative to that folder. The last two arguments of the scan
 * switch on appending to the given list and descending into subfolders; the result is an empty
 * optional when the folder cannot be scanned. The label tests work on path text alone.
 */
#include "model/media_library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

using kr::test::TempDir;

// relative() also accepts a path whose file does not exist, which the append test needs for its
// missing y.png.
std::vector<std::string> names_in(const TempDir& dir, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(std::filesystem::relative(p, dir.path()).string());
  return out;
}

TEST(MediaScan, SortsByCharacterCodesOfTheWholePath) {
  TempDir dir("scan");
  for (const char* name : {"b.png", "B.png", "a.PNG", "img10.png", "img2.png"}) dir.write(name, "x");
  const auto list = kr::scan_media_folder(dir.path().string(), {}, false, false);
  ASSERT_TRUE(list);
  // Plain code order, not a natural sort: 'B' (0x42) comes before 'a' (0x61), and img10 before
  // img2 because '1' is less than '2'.
  EXPECT_EQ(names_in(dir, *list), (std::vector<std::string>{"B.png", "a.PNG", "b.png", "img10.png", "img2.png"}));
  EXPECT_EQ(kr::media_label(0, (*list)[0]), "Img 1: B.png");
  EXPECT_EQ(kr::media_label(1, (*list)[1]), "Img 2: a.PNG");
  EXPECT_EQ(kr::media_label(2, (*list)[2]), "Img 3: b.png");
}

TEST(MediaScan, CollectsOnlyMediaExtensionsInLowerOrUpperCase) {
  TempDir dir("scan");
  for (const char* name : {"photo.jpeg", "clip.webm", "notes.txt", ".hidden.png", "Mixed.Jpg", "png", "a.jpg",
                           "b.JPG", "c.mp4", "d.AVI", "e.mov", "f.wmv", "g.MKV"})
    dir.write(name, "x");
  std::filesystem::create_directories(dir.path() / "folder.png");  // a folder, not a picture
  const auto list = kr::scan_media_folder(dir.path().string(), {}, false, false);
  ASSERT_TRUE(list);
  // photo.jpeg and clip.webm have extensions the scan does not take, and Mixed.Jpg is neither all
  // lower nor all upper case. is_movie_path is looser and accepts a.Mov.
  EXPECT_EQ(names_in(dir, *list),
            (std::vector<std::string>{"a.jpg", "b.JPG", "c.mp4", "d.AVI", "e.mov", "f.wmv", "g.MKV"}));
}

TEST(MediaScan, SubfoldersOnlyWhenRecursiveAndNeverHiddenOnes) {
  TempDir dir("scan");
  for (const char* name : {"b.png", "a/z.png", "a/deeper/y.png", ".cache/thumb.png", "c.png"}) dir.write(name, "x");
  const auto flat = kr::scan_media_folder(dir.path().string(), {}, false, false);
  const auto deep = kr::scan_media_folder(dir.path().string(), {}, false, true);
  ASSERT_TRUE(flat && deep);
  EXPECT_EQ(names_in(dir, *flat), (std::vector<std::string>{"b.png", "c.png"}));
  EXPECT_EQ(names_in(dir, *deep), (std::vector<std::string>{"a/deeper/y.png", "a/z.png", "b.png", "c.png"}));
}

TEST(MediaScan, AppendKeepsEveryExistingEntryAtItsIndex) {
  TempDir dir("scan");
  dir.write("a.png", "x");
  dir.write("x.png", "x");
  dir.write("sub/s.png", "x");
  // The stored list names a file that is gone; it keeps its place all the same.
  const std::vector<std::string> stored = {dir.file("x.png"), dir.file("y.png")};
  const auto list = kr::scan_media_folder(dir.path().string(), stored, true, true);
  ASSERT_TRUE(list);
  // x.png is in the folder too but is not added twice; new finds follow the stored entries in
  // sorted order.
  EXPECT_EQ(names_in(dir, *list), (std::vector<std::string>{"x.png", "y.png", "a.png", "sub/s.png"}));

  // Entries written with redundant parts are still recognised as known.
  const std::vector<std::string> spelled = {(dir.path() / "sub" / ".." / "a.png").string()};
  const auto again = kr::scan_media_folder(dir.path().string(), spelled, true, false);
  ASSERT_TRUE(again);
  // a.png is matched to its longer spelling, so only x.png is added; compared as raw text it would
  // be listed again and give 3.
  EXPECT_EQ(again->size(), 2u);
  EXPECT_EQ(std::filesystem::path((*again)[1]).filename(), "x.png");
}

TEST(MediaScan, MissingFolderIsNoScan) {
  EXPECT_FALSE(kr::scan_media_folder("", {}, false, false));
  // Even with append on, a missing folder gives no result instead of the stored list.
  EXPECT_FALSE(kr::scan_media_folder("/no/such/folder/anywhere", {"/a.png"}, true, false));
  TempDir dir("scan");
  const std::string file = dir.write("a.png", "x");
  EXPECT_FALSE(kr::scan_media_folder(file, {}, false, false));
}

TEST(MediaLabel, PrefixNumberAndShortenedName) {
  struct Case {
    int index;
    const char* path;
    const char* label;
  };
  // Names over 28 characters keep their first 15 and last 10 with three dots between, 28 in all.
  const Case cases[] = {
      {2, "/m/Chapter01_page_0012_final_version.png", "Img 3: Chapter01_page_...ersion.png"},
      {0, "/m/exactly_twenty_eight_chr.png", "Img 1: exactly_twenty_eight_chr.png"},  // 28: kept
      {0, "/m/exactly_twenty_nine_chars.png", "Img 1: exactly_twenty_..._chars.png"},  // 29: shortened
      {9, "/m/clip.MP4", "Mov 10: clip.MP4"},
      {0, "/m/a.avi", "Mov 1: a.avi"},
      {0, "/m/a.mov", "Mov 1: a.mov"},
      {0, "/m/a.wmv", "Mov 1: a.wmv"},
      {0, "/m/a.Mkv", "Mov 1: a.Mkv"},
      {0, "/m/a.JPG", "Img 1: a.JPG"},
      // Japanese names are cut at characters, never inside one.
      {0, "/m/第一章の絵コンテ第二稿から第三稿への差し替え用の最終版です.png",
       "Img 1: 第一章の絵コンテ第二稿から第三...の最終版です.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(kr::media_label(c.index, c.path), c.label) << c.path;
}

TEST(MediaLabel, IndexReadBackFromLabel) {
  struct Case {
    const char* label;
    std::optional<int> index;
  };
  // The result is the shown number minus one, so "Img 0" gives -1: a filled optional alone does
  // not prove a usable index. The twenty-digit number does not fit an int and gives nothing.
  const Case cases[] = {
      {"Img 3: b.png", 2},        {"Mov 12: a:b.mp4", 11}, {"素材なし", std::nullopt},
      {"選択してください", std::nullopt}, {"Img x: a.png", std::nullopt}, {"", std::nullopt},
      {"Img 0: a.png", -1},       {"Img 99999999999999999999: a.png", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kr::media_label_index(c.label), c.index) << c.label;
}

TEST(MediaKind, MoviesByExtensionInAnyCase) {
  for (const char* p : {"a.mp4", "a.AVI", "b/a.Mov", "a.wmv", "a.mkv"}) EXPECT_TRUE(kr::is_movie_path(p)) << p;
  // Only the last extension counts, and a bare "mp4" has none.
  for (const char* p : {"a.png", "a.jpg", "mp4", "a.mp4.png", "a"}) EXPECT_FALSE(kr::is_movie_path(p)) << p;
}

}  // namespace
