/*
 * Finds font files, reads their outlines with FreeType and lays text out as one Qt path. A family
 * name becomes a file in FontCache::font_file, the file becomes a Face in font units that all its
 * sizes share, and FontCache::get hands out a Font that scales this face to a pixel size.
 * layout_text walks the code points, takes a glyph for each from the font and borrows missing ones
 * through the same cache. Faces, glyphs and fonts are remembered behind locks, failed loads
 * included, so a file that could not be opened is not tried again.
 */
#include "render/fonts.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include <QTransform>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#if !defined(_WIN32) && !defined(__APPLE__)
#include <fontconfig/fontconfig.h>
#define KR_USE_FONTCONFIG 1
#endif

namespace kr {

// ---- family name to file --------------------------------------------------------

std::string font_file_windows(const std::string& family, bool bold, const std::string& windir,
                              const std::function<bool(const std::string&)>& exists) {
  struct Entry {
    const char* family;
    const char* regular;
    const char* bold;
  };
  static const std::array<Entry, 6> table{{
      {"Yu Gothic", "yugothr.ttc", "yugothb.ttc"},
      {"Yu Gothic UI", "YuGothR.ttc", "YuGothR.ttc"},
      {"MS Gothic", "msgothic.ttc", "msgothic.ttc"},
      {"MS PGothic", "msgothic.ttc", "msgothic.ttc"},
      {"Meiryo", "meiryo.ttc", "meiryob.ttc"},
      {"BIZ UDPGothic", "BIZ-UDPGothicR.ttc", "BIZ-UDPGothicR.ttc"},
  }};
  // Stands for any family not in the table; names are compared exactly, case included.
  std::string name = "msgothic.ttc";
  for (const Entry& e : table) {
    if (family == e.family) {
      name = bold ? e.bold : e.regular;
      break;
    }
  }
  const std::string path = windir + "\\Fonts\\" + name;
  if (exists(path)) return path;
  return "msgothic.ttc";
}

std::string font_file_mac(const std::string& family,
                          const std::function<bool(const std::string&)>& exists) {
  static const char* const kFallback = "/System/Library/Fonts/Supplemental/Arial.ttf";
  std::vector<std::string> candidates;
  // Matches part of the name, so "Yu Gothic UI" comes here too. Candidates are in order of
  // preference: the first that exists is taken.
  if (family.find("Yu Gothic") != std::string::npos || family.find("Hiragino") != std::string::npos) {
    candidates = {"/System/Library/Fonts/Hiragino Sans GB.ttc",
                  "/System/Library/Fonts/ヒラギノ角ゴシック W3.ttc",
                  "/System/Library/Fonts/ヒラギノ角ゴシック W4.ttc",
                  "/System/Library/Fonts/Supplemental/Hiragino Sans GB.ttc"};
  } else if (family.find("Meiryo") != std::string::npos) {
    candidates = {"/System/Library/Fonts/AquaKana.ttc", "/System/Library/Fonts/Hiragino Sans GB.ttc"};
  } else if (family.find("Arial") != std::string::npos) {
    candidates = {"/Library/Fonts/Arial.ttf", "/System/Library/Fonts/Supplemental/Arial.ttf"};
  }
  for (const std::string& c : candidates)
    if (exists(c)) return c;
  // Returned without asking `exists`, so a caller must still cope with a file that does not open.
  return kFallback;
}

namespace {

[[maybe_unused]] bool file_exists(const std::string& path) {
  // With an error_code a failed file query answers false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::u8path(path), ec);
}

// Families users pick for Japanese captions; when they are not installed the substitute
// must still carry Japanese glyphs.
bool looks_japanese(const std::string& family) {
  static const char* const hints[] = {"Gothic", "Mincho", "Meiryo", "Hiragino", "Yu ",
                                      "BIZ", "CJK", "JP", "Kaku", "Maru"};
  for (const char* h : hints)
    if (family.find(h) != std::string::npos) return true;
  for (unsigned char c : family)
    if (c >= 0x80) return true;  // a name written in Japanese
  return false;
}

}  // namespace

#ifdef KR_USE_FONTCONFIG
// The cache's own fontconfig configuration, made on first use, and what it answered.
// Every member is used with `mutex` held.
struct FontCache::Lookup {
  std::mutex mutex;
  FcConfig* config = nullptr;
  bool config_tried = false;
  std::map<std::pair<std::string, bool>, std::string> files;  // by family and boldness
  std::map<char32_t, std::string> fallbacks;
  std::optional<std::string> default_file;

  ~Lookup() {
    if (config) FcConfigDestroy(config);
  }

  // Runs a match for `pattern` (consumed) and returns the file, "" when none.
  std::string match_file(FcPattern* pattern, char32_t must_have = 0) {
    // config_tried is set even when loading fails, so a broken setup is not loaded again for every
    // lookup.
    if (!config_tried) config = FcInitLoadConfigAndFonts(), config_tried = true;
    std::string file;
    if (!config) {
      // The pattern belongs to this function on every path, so it is released here as well.
      FcPatternDestroy(pattern);
      return file;
    }
    // Both substitutions have to precede the match: they apply the configured rules and fill in
    // the properties the pattern leaves open.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match) {
      FcChar8* f = nullptr;
      bool ok = FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch && f;
      // The matcher returns the nearest font even when it lacks the wanted character, so coverage
      // is checked on the result itself.
      if (ok && must_have) {
        FcCharSet* cs = nullptr;
        ok = FcPatternGetCharSet(match, FC_CHARSET, 0, &cs) == FcResultMatch && cs && FcCharSetHasChar(cs, must_have);
      }
      // `f` points into `match`; the text is copied before the match is destroyed.
      if (ok) file = reinterpret_cast<const char*>(f);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
  }

  std::string family_file(const std::string& family, bool bold) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    // The language is a preference in the ranking, not a filter: a wrong guess by looks_japanese
    // still yields a font.
    if (looks_japanese(family)) FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    return match_file(p);
  }

  std::string fallback_file(char32_t code_point) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    FcCharSet* cs = FcCharSetCreate();
    FcCharSetAddChar(cs, code_point);
    FcPatternAddCharSet(p, FC_CHARSET, cs);
    // The pattern keeps its own reference to the set, so this one can go.
    FcCharSetDestroy(cs);
    return match_file(p, code_point);
  }

  const std::string& sans_serif_file() {
    // An empty string counts as an answer too; only an unset value starts a search. The returned
    // reference is to a member, so callers copy it while they hold the mutex.
    if (!default_file) {
      FcPattern* p = FcPatternCreate();
      FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
      FcPatternAddBool(p, FC_SCALABLE, FcTrue);
      default_file = match_file(p);
    }
    return *default_file;
  }
};
#else
struct FontCache::Lookup {};
#endif

FontCache::FontCache() : lookup_(std::make_unique<Lookup>()) {}
FontCache::~FontCache() = default;

std::string FontCache::font_file(const std::string& family, bool bold) {
#if defined(__APPLE__)
  (void)bold;
  return font_file_mac(family, file_exists);
#elif defined(_WIN32)
  const char* w = std::getenv("WINDIR");
  return font_file_windows(family, bold, w && *w ? w : "C:\\Windows", file_exists);
#else
  // Answers are remembered: the preview asks for every caption on every redraw.
  std::lock_guard lock(lookup_->mutex);
  // try_emplace inserts an empty text for a new key, and `it` lets it be filled in place without a
  // second search. The lock is held throughout, so no other thread sees the unfilled entry.
  auto [it, fresh] = lookup_->files.try_emplace({family, bold});
  if (fresh) {
    it->second = lookup_->family_file(family, bold);
    if (it->second.empty()) it->second = lookup_->sans_serif_file();
  }
  return it->second;
#endif
}

std::string FontCache::fallback_font_file_for(char32_t code_point) {
#ifdef KR_USE_FONTCONFIG
  std::lock_guard lock(lookup_->mutex);
  auto [it, fresh] = lookup_->fallbacks.try_emplace(code_point);
  // A character no font covers leaves "" in the map, which saves repeating the search each time it
  // is drawn.
  if (fresh) it->second = lookup_->fallback_file(code_point);
  return it->second;
#else
  (void)code_point;
  return {};
#endif
}

std::string FontCache::default_font_file() {
#ifdef KR_USE_FONTCONFIG
  std::lock_guard lock(lookup_->mutex);
  return lookup_->sans_serif_file();
#else
  // Without a default, get() ends with a null font when the requested file cannot be opened.
  return {};
#endif
}

// ---- one face at one size -------------------------------------------------------

struct Font::Face {
  // Each face has its own library object, so different faces can be used on different threads
  // without a common lock.
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  double units_per_em = 1000;
  double ascender = 0, height = 0;  // font units
  // FreeType loads each glyph into the face's single slot, overwriting the one before. glyph() and
  // kerning() therefore hold this lock for as long as they use the face.
  std::mutex mutex;
  std::map<char32_t, Glyph> glyphs;  // design outlines, font units, y down
  ~Face() {
    // The face goes first: closing the library also destroys its faces, and FT_Done_Face would
    // then work on freed memory.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  Glyph glyph(char32_t code_point);
  double kerning(char32_t left, char32_t right);
};

namespace {

// Font outlines have y pointing up, Qt has it pointing down: (100, 700) becomes (100, -700), above
// the baseline.
QPointF ft_point(const FT_Vector* v) { return QPointF(v->x, -v->y); }

int ft_move_to(const FT_Vector* to, void* user) {
  auto* path = static_cast<QPainterPath*>(user);
  // FreeType announces the start of a contour but not its end, so each start closes the contour
  // before it; Face::glyph closes the last one.
  path->closeSubpath();
  path->moveTo(ft_point(to));
  return 0;
}
int ft_line_to(const FT_Vector* to, void* user) {
  static_cast<QPainterPath*>(user)->lineTo(ft_point(to));
  return 0;
}
int ft_conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  static_cast<QPainterPath*>(user)->quadTo(ft_point(control), ft_point(to));
  return 0;
}
int ft_cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<QPainterPath*>(user)->cubicTo(ft_point(c1), ft_point(c2), ft_point(to));
  return 0;
}

// The first face of a font file; nullptr when it cannot be loaded or has no outlines.
std::shared_ptr<Font::Face> open_face(const std::string& file) {
  auto face = std::make_shared<Font::Face>();
  std::shared_ptr<Font::Face> result;
  FT_Face opened = nullptr;
  if (FT_Init_FreeType(&face->library) == 0 && FT_New_Face(face->library, file.c_str(), 0, &opened) == 0) {
    // Stored before the checks below, so that the destructor also releases a face that is turned
    // down.
    face->face = opened;
    if (FT_IS_SCALABLE(opened) && opened->units_per_EM > 0) {
      face->units_per_em = opened->units_per_EM;
      face->ascender = opened->ascender;
      face->height = opened->height;
      result = face;
    }
  }
  return result;
}

}  // namespace

Glyph Font::Face::glyph(char32_t code_point) {
  std::lock_guard lock(mutex);
  auto it = glyphs.find(code_point);
  if (it != glyphs.end()) return it->second;
  Glyph g;
  // Index 0 means the font lacks the character. That glyph is loaded all the same: its outline and
  // advance are what layout_text shows when no other font can help.
  const FT_UInt index = FT_Get_Char_Index(face, code_point);
  g.present = index != 0;
  // Unscaled loading keeps outline and advance in font units, so one cached glyph serves every
  // pixel size.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0) {
    g.advance = face->glyph->advance.x;
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      static const FT_Outline_Funcs funcs{ft_move_to, ft_line_to, ft_conic_to, ft_cubic_to, 0, 0};
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &g.path);
      g.path.closeSubpath();
      g.path.setFillRule(face->glyph->outline.flags & FT_OUTLINE_EVEN_ODD_FILL ? Qt::OddEvenFill
                                                                               : Qt::WindingFill);
    }
  }
  // A glyph that failed to load is kept as well, with an empty path and whatever `present` says.
  glyphs.emplace(code_point, g);
  return g;
}

double Font::Face::kerning(char32_t left, char32_t right) {
  std::lock_guard lock(mutex);
  if (!FT_HAS_KERNING(face)) return 0.0;
  FT_Vector k{0, 0};
  if (FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right),
                     FT_KERNING_UNSCALED, &k) != 0)
    return 0.0;
  return static_cast<double>(k.x);
}

Font::~Font() = default;

std::shared_ptr<Font> Font::at_size(std::shared_ptr<Face> face, const std::string& file, int pixel_size) {
  std::shared_ptr<Font> font(new Font());
  font->face_ = face;
  font->file_ = file;
  font->pixel_size_ = pixel_size;
  // At 48 pixels and 1000 units per em the scale is 0.048, so an ascender of 880 units lies 42.24
  // pixels above the baseline.
  font->scale_ = pixel_size / face->units_per_em;
  font->ascender_ = face->ascender * font->scale_;
  font->line_height_ = face->height * font->scale_;
  // A font that states no usable height would stack all lines on one another; 48 pixels give 57.6
  // instead.
  if (font->line_height_ <= 0) font->line_height_ = pixel_size * 1.2;
  return font;
}

Glyph Font::glyph(char32_t code_point) {
  std::lock_guard lock(mutex_);
  auto it = glyphs_.find(code_point);
  if (it != glyphs_.end()) return it->second;
  // The face's lock is taken inside this call while mutex_ is held. Face never calls back into
  // Font, so the order stays the same everywhere.
  Glyph g = face_->glyph(code_point);
  g.path = QTransform::fromScale(scale_, scale_).map(g.path);
  g.advance *= scale_;
  glyphs_.emplace(code_point, g);
  return g;
}

double Font::kerning(char32_t left, char32_t right) { return face_->kerning(left, right) * scale_; }

// ---- cache -----------------------------------------------------------------------

std::shared_ptr<Font::Face> FontCache::face_of(const std::string& file) {
  // A file is opened once, whatever its sizes; failures are remembered too, the file
  // will not change.
  std::lock_guard lock(faces_mutex_);
  // An empty name stays in the map as null without an attempt to open it; default_font_file can
  // return one.
  auto [it, fresh] = faces_.try_emplace(file);
  if (fresh && !file.empty()) it->second = open_face(file);
  return it->second;
}

std::shared_ptr<Font> FontCache::get(const std::string& file, int pixel_size) {
  // A size of zero would flatten the outlines and a negative one would mirror them. Clamping
  // before the key is built lets 0 and 1 share an entry.
  pixel_size = std::max(1, pixel_size);
  const auto key = std::make_pair(file, pixel_size);
  {
    std::lock_guard lock(mutex_);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
  }
  // Loading happens outside the lock; two threads racing for the same key both load and
  // the first stored wins, which is harmless.
  auto load = [&](const std::string& f) {
    std::shared_ptr<Font::Face> face = face_of(f);
    return face ? Font::at_size(std::move(face), f, pixel_size) : nullptr;
  };
  std::shared_ptr<Font> font = load(file);
  if (!font) {
    const std::string def = default_font_file();
    // Trying the default again under its own name would only repeat the failure.
    if (def != file) font = load(def);
  }
  std::lock_guard lock(mutex_);
  // The key is the file asked for, even if the default was loaded in its place; Font::file() then
  // names the default. emplace keeps an entry that is already there, so racing threads all return
  // the same font. A null font is stored too.
  auto [it, inserted] = fonts_.emplace(key, font);
  return it->second;
}

size_t FontCache::size() const {
  std::lock_guard lock(mutex_);
  return fonts_.size();
}

// ---- layout ----------------------------------------------------------------------

TextOutline layout_text(FontCache& cache, const std::shared_ptr<Font>& font, const std::u32string& text) {
  TextOutline out;
  if (!font) return out;
  // Tells an empty text, which has a valid size of nothing, from one that had no font to measure
  // it.
  out.measured = true;
  const double line_height = font->line_height();
  double widest = 0.0;
  double x = 0.0;
  // The top of the first line is y = 0, so its baseline lies one ascender below.
  double baseline = font->ascender();
  char32_t prev = 0;
  for (char32_t c : text) {
    if (c == U'\n') {
      widest = std::max(widest, x);
      x = 0.0;
      baseline += line_height;
      prev = 0;
      continue;
    }
    // Skipping this makes "\r\n" a single line break.
    if (c == U'\r') continue;
    if (c == U'\t') c = U' ';
    Glyph g = font->glyph(c);
    if (!g.present) {
      // Borrow the glyph from a font that has it rather than showing an empty box.
      const std::string other = cache.fallback_font_file_for(c);
      if (!other.empty() && other != font->file()) {
        // Asked for at the same pixel size, so the borrowed glyph matches its neighbours. If this
        // fails, `g` remains the font's own missing-character glyph.
        std::shared_ptr<Font> fb = cache.get(other, font->pixel_size());
        if (fb) {
          Glyph alt = fb->glyph(c);
          if (alt.present) g = alt;
        }
      }
      prev = 0;
    } else if (prev) {
      x += font->kerning(prev, c);
    }
    // A space has no outline but still moves the pen by its advance.
    if (!g.path.isEmpty()) out.path.addPath(g.path.translated(x, baseline));
    x += g.advance;
    prev = g.present ? c : 0;
  }
  // The last line has no newline after it to record its width.
  widest = std::max(widest, x);
  // A text of spaces draws nothing, yet keeps its width in a rectangle of zero height.
  out.ink = out.path.isEmpty() ? QRectF(0, 0, widest, 0) : out.path.boundingRect();
  return out;
}

// ---- UTF-8 -----------------------------------------------------------------------

std::u32string utf8_to_u32(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Stays 0 for a byte that cannot begin a character: a stray continuation byte, or 0xF8 and
    // above.
    int len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 * 64 + 0x29 = 0xE9.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest value that needs each length. C0 80 decodes to 0 in two bytes, below 0x80, and
    // is refused as overlong; surrogates and values past 0x10FFFF are refused too.
    static const char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(U'\uFFFD');
      // Only one byte is skipped, so a valid character right after a broken one survives: E3 81 41
      // gives two replacement characters and then "A".
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// The reverse of utf8_to_u32, for valid code points such as it yields; nothing is checked here.
// U+3042 takes the three-byte form: E0 | 3, 80 | 1, 80 | 2, which is E3 81 82.
std::string u32_to_utf8(const std::u32string& s) {
  std::string out;
  for (char32_t cp : s) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace kr
