#pragma once
// Caption fonts: mapping a family name to a font file, loading a file at a pixel size,
// and turning text into glyph outlines. Glyphs are read with FreeType directly, so text
// can be laid out on any thread and without a GUI application object (export worker,
// headless --frame).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <QPainterPath>
#include <QRectF>

namespace kr {

enum class FontPlatform { Windows, Mac, Other };

// Font file lookups as each desktop does them. `exists` decides whether a candidate is
// present (tests pass their own); `windir` is the Windows folder (WINDIR).
std::string font_file_windows(const std::string& family, bool bold, const std::string& windir,
                              const std::function<bool(const std::string&)>& exists);
std::string font_file_mac(const std::string& family,
                          const std::function<bool(const std::string&)>& exists);
// One glyph outline, origin on the baseline, y down.
struct Glyph {
  QPainterPath path;
  double advance = 0.0;
  bool present = false;  // false: the face has no glyph for the code point
};

// One face of a font file at one pixel size. The file's outlines are read once and shared
// by every size of it (no hinting, so a size is an exact scale of the design outline);
// each size keeps only the glyphs it has drawn. Thread-safe.
class Font {
 public:
  struct Face;  // the loaded file, shared by all sizes
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  Glyph glyph(char32_t code_point);
  double kerning(char32_t left, char32_t right);
  const std::string& file() const { return file_; }
  int pixel_size() const { return pixel_size_; }
  double ascender() const { return ascender_; }
  double line_height() const { return line_height_; }

 private:
  friend class FontCache;
  Font() = default;
  // The loaded file at `pixel_size`.
  static std::shared_ptr<Font> at_size(std::shared_ptr<Face> face, const std::string& file, int pixel_size);

  std::shared_ptr<Face> face_;
  std::string file_;
  int pixel_size_ = 0;
  double scale_ = 1.0;  // pixels per font unit
  double ascender_ = 0.0;
  double line_height_ = 0.0;
  std::mutex mutex_;
  std::map<char32_t, Glyph> glyphs_;
};

// What captions need from the system, kept for the life of the cache: the font lookup
// (elsewhere than Windows and macOS its own fontconfig configuration) and its answers,
// the font files it opened and the fonts made from them by (file, pixel size). A file
// that cannot be loaded is served by the default sans-serif face at that size (nullptr
// only when no font at all can be loaded). Shared by the preview and the export
// worker; thread-safe.
class FontCache {
 public:
  FontCache();
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  std::shared_ptr<Font> get(const std::string& file, int pixel_size);
  size_t size() const;

  // The font file of a caption family on this system (`_get_font_file`). Through
  // fontconfig, Japanese family names prefer a Japanese-capable face, and a family
  // that is not installed gets the default file.
  std::string font_file(const std::string& family, bool bold);
  // A file that has a glyph for a code point the chosen font lacks ("" when none).
  std::string fallback_font_file_for(char32_t code_point);
  // The system's ordinary sans-serif file, used when a font file cannot be loaded.
  std::string default_font_file();

 private:
  struct Lookup;  // the fontconfig configuration and the answers it gave
  std::shared_ptr<Font::Face> face_of(const std::string& file);

  std::unique_ptr<Lookup> lookup_;
  std::mutex faces_mutex_;
  std::map<std::string, std::shared_ptr<Font::Face>> faces_;  // by file; failures too
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int>, std::shared_ptr<Font>> fonts_;
};

// Text set in a font: the outline of all glyphs with the origin (0, 0) at the top-left
// of the first line (the first baseline lies at the font's ascender), and the ink box.
// Lines break at '\n'; code points the font lacks come from a fallback font.
struct TextOutline {
  QPainterPath path;
  QRectF ink;           // bounding box of the ink; empty text: (0, 0, advance, 0)
  bool measured = false;  // false: no font could be loaded
};
TextOutline layout_text(FontCache& cache, const std::shared_ptr<Font>& font,
                        const std::u32string& text);

// UTF-8 to code points; malformed bytes become U+FFFD.
std::u32string utf8_to_u32(const std::string& s);
std::string u32_to_utf8(const std::u32string& s);

}  // namespace kr
