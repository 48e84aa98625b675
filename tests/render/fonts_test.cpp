// Font lookup on each desktop, the fontconfig match here, the shared cache, and text
// decoding for captions.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "render/fonts.h"

using namespace kr;

namespace {

// The lambda owns its set by move, so the temporary sets built at the call sites may end before
// the lookup runs. Matching is by exact string, case included, and the disk is never asked, so
// Windows and Mac lookups can be tested on any desktop.
auto present(std::set<std::string> files) {
  return [files = std::move(files)](const std::string& f) { return files.count(f) > 0; };
}

}  // namespace

// The two kinds of miss differ. A family whose own file is absent, such as bold Meiryo, gives the
// bare name msgothic.ttc even though the full path is in the set, while an unlisted family such as
// Comic Sans gives the full path.
TEST(Fonts, WindowsLookupByExactFamily) {
  const std::string dir = "C:\\Windows\\Fonts\\";
  const std::set<std::string> installed = {dir + "yugothr.ttc", dir + "yugothb.ttc", dir + "YuGothR.ttc",
                                           dir + "msgothic.ttc", dir + "meiryo.ttc"};
  struct Case {
    const char* family;
    bool bold;
    std::string file;
  } cases[] = {
      {"Yu Gothic", false, dir + "yugothr.ttc"},
      {"Yu Gothic", true, dir + "yugothb.ttc"},
      {"Yu Gothic UI", true, dir + "YuGothR.ttc"},
      {"MS PGothic", false, dir + "msgothic.ttc"},
      {"Meiryo", false, dir + "meiryo.ttc"},
      {"Meiryo", true, "msgothic.ttc"},         // meiryob.ttc missing: bare name
      {"BIZ UDPGothic", false, "msgothic.ttc"},  // not installed
      {"Comic Sans", false, dir + "msgothic.ttc"},
      {"yu gothic", false, dir + "msgothic.ttc"},  // exact names only
  };
  for (const Case& c : cases)
    EXPECT_EQ(font_file_windows(c.family, c.bold, "C:\\Windows", present(installed)), c.file)
        << c.family << (c.bold ? " bold" : "");
  // The fonts folder is built from the Windows directory passed in, so a system on another drive
  // is found too.
  EXPECT_EQ(font_file_windows("Yu Gothic", false, "D:\\Win", present({"D:\\Win\\Fonts\\yugothr.ttc"})),
            "D:\\Win\\Fonts\\yugothr.ttc");
}

// With both W3 and W4 present, regular Yu Gothic takes W3. With nothing present the lookup still
// returns the Supplemental Arial path, so a result is no proof that the file exists.
TEST(Fonts, MacLookupTriesCandidatesInOrder) {
  const std::string arial = "/System/Library/Fonts/Supplemental/Arial.ttf";
  struct Case {
    const char* family;
    std::set<std::string> installed;
    std::string file;
  } cases[] = {
      {"Yu Gothic", {"/System/Library/Fonts/ヒラギノ角ゴシック W4.ttc", "/System/Library/Fonts/ヒラギノ角ゴシック W3.ttc"},
       "/System/Library/Fonts/ヒラギノ角ゴシック W3.ttc"},
      {"Hiragino Sans", {"/System/Library/Fonts/Hiragino Sans GB.ttc"}, "/System/Library/Fonts/Hiragino Sans GB.ttc"},
      {"Meiryo", {"/System/Library/Fonts/Hiragino Sans GB.ttc"}, "/System/Library/Fonts/Hiragino Sans GB.ttc"},
      {"Meiryo", {}, arial},
      {"Arial Black", {"/Library/Fonts/Arial.ttf"}, "/Library/Fonts/Arial.ttf"},
      {"MS Gothic", {"/Library/Fonts/Arial.ttf"}, arial},
  };
  for (const Case& c : cases) EXPECT_EQ(font_file_mac(c.family, present(c.installed)), c.file) << c.family;
}

TEST(Fonts, EveryFamilyGetsAFileThatDrawsItsText) {
  struct Case {
    const char* family;
    bool bold;
    const char32_t* sample;
  } cases[] = {
      {"Yu Gothic", false, U"日本語のテキスト"},
      {"Yu Gothic UI", true, U"字幕"},
      {"Meiryo", false, U"あア"},
      {"Arial", false, U"Hello"},
      {"DejaVu Sans", true, U"Bold"},
      {"No Such Family 123", false, U"abc"},
  };
  FontCache cache;
  for (const Case& c : cases) {
    const std::string file = cache.font_file(c.family, c.bold);
    ASSERT_FALSE(file.empty()) << c.family;
    auto font = cache.get(file, 32);
    ASSERT_TRUE(font) << c.family << " -> " << file;
    const TextOutline t = layout_text(cache, font, c.sample);
    ASSERT_TRUE(t.measured);
    EXPECT_GT(t.ink.width(), 10) << c.family;
    // Each character is laid out alone, because the ink of the whole sample would hide a single
    // character that drew nothing. The loop stops at the literal's terminating zero.
    for (const char32_t* p = c.sample; *p; ++p) {
      const TextOutline one = layout_text(cache, font, std::u32string(1, *p));
      EXPECT_FALSE(one.path.isEmpty()) << c.family << ": nothing drawn for U+" << std::hex << unsigned(*p);
    }
  }
}

TEST(Fonts, MissingGlyphsComeFromAFallbackFont) {
  FontCache cache;
  // A Latin-only face asked for Japanese: the glyphs are borrowed, not left as boxes.
  const std::string latin = cache.font_file("DejaVu Sans", false);
  auto font = cache.get(latin, 40);
  ASSERT_TRUE(font);
  // If the face had this kanji, the checks below would pass without any borrowing.
  ASSERT_FALSE(font->glyph(U'日').present) << "test assumes the Latin face lacks kanji";
  const TextOutline a = layout_text(cache, font, U"日");
  const TextOutline b = layout_text(cache, font, U"本");
  ASSERT_FALSE(a.path.isEmpty());
  // Placeholder boxes would also give non-empty paths, but the same one for both characters, so
  // only comparing two kanji tells real glyphs from boxes.
  EXPECT_NE(a.path, b.path) << "two different kanji must not share one shape";
}

TEST(Fonts, CacheKeepsOneFontPerFileAndSize) {
  FontCache cache;
  const std::string file = cache.font_file("DejaVu Sans", false);
  auto a = cache.get(file, 20), b = cache.get(file, 20), c = cache.get(file, 21);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
  // Sizes 20 and 21 make two entries; the repeated request for 20 adds none.
  EXPECT_EQ(cache.size(), 2u);

  auto broken = cache.get("/no/such/font.ttf", 20);
  ASSERT_TRUE(broken) << "an unloadable file falls back to the default face";
  EXPECT_EQ(broken->file(), cache.default_font_file());
  EXPECT_EQ(cache.get("/no/such/font.ttf", 20).get(), broken.get()) << "the fallback is remembered";
}

TEST(Fonts, CacheIsSharedSafelyBetweenThreads) {
  FontCache cache;
  const std::string file = cache.font_file("Yu Gothic", false);
  std::vector<std::thread> threads;
  // Sized before the threads start, so nothing reallocates, and each thread writes only its own
  // element.
  std::vector<double> widths(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) {
        // Sizes cycle through 30, 31 and 32 so that threads meet on the same entries. The last
        // round, k = 19, uses 31 in every thread, which makes the final widths comparable.
        auto font = cache.get(file, 30 + k % 3);
        widths[i] = layout_text(cache, font, U"並行して描く字幕").ink.width();
      }
    });
  for (auto& t : threads) t.join();
  for (double w : widths) EXPECT_DOUBLE_EQ(w, widths[0]);
}

// Each byte that cannot be decoded becomes one U+FFFD and decoding resumes at the next byte, so
// the three-byte surrogate gives three.
TEST(Fonts, Utf8Decoding) {
  struct Case {
    std::string bytes;
    std::u32string cps;
  } cases[] = {
      {"abc", U"abc"},
      {"日本", U"日本"},
      {"\xF0\x9F\x8E\xB5", U"\U0001F3B5"},
      {"a\xFF" "b", U"a\uFFFD" "b"},
      {"\xE6\x97", U"\uFFFD\uFFFD"},   // cut short
      {"\xC0\xAF", U"\uFFFD\uFFFD"},   // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_to_u32(c.bytes), c.cps) << c.bytes;
  EXPECT_EQ(u32_to_utf8(U"字幕 \U0001F3B5"), "字幕 \xF0\x9F\x8E\xB5");
}

TEST(Fonts, SizesAreExactScalesOfOneOutline) {
  FontCache cache;
  const std::string file = cache.font_file("Yu Gothic", false);
  auto small = cache.get(file, 20), big = cache.get(file, 40);
  ASSERT_TRUE(small && big);
  const QRectF a = layout_text(cache, small, U"字幕A").ink, b = layout_text(cache, big, U"字幕A").ink;
  // Doubling the size must double the ink; rounding outlines to whole pixels at each size would
  // break this.
  EXPECT_NEAR(b.width(), 2 * a.width(), 0.01);
  EXPECT_NEAR(b.height(), 2 * a.height(), 0.01);
  EXPECT_NEAR(big->ascender(), 2 * small->ascender(), 1e-9);
}
