#pragma once
// The document's words, each written once: the track table, the clip kinds, the texts
// that clip records store for effects, key colours, speeds, shapes, animations and line
// ends, the default geometry of new shapes, and the fade rule every layer shares.
// Everything that reads or writes these values takes them from here.
#include <array>
#include <cstddef>
#include <string_view>

#include "model/clip.h"

namespace kr::vocab {

// ---- tracks -------------------------------------------------------------------------

enum class TrackCategory { Audio, Video, Text, Shape };

// Category words, in the order a track name is tested for them.
inline constexpr std::array<const char*, 4> CATEGORY_WORDS = {"Audio", "Video", "Text", "Shape"};
inline constexpr const char* category_word(TrackCategory c) {
  return CATEGORY_WORDS[static_cast<size_t>(c)];
}

struct TrackEntry {
  const char* name;
  TrackCategory category;
  int number;  // 1, 2 or 3 within its category
};

// The twelve standard tracks, top to bottom as the timeline lists them.
inline constexpr std::array<TrackEntry, 12> TRACK_TABLE = {{
    {"Audio 1", TrackCategory::Audio, 1},
    {"Audio 2", TrackCategory::Audio, 2},
    {"Audio 3", TrackCategory::Audio, 3},
    {"Video 3", TrackCategory::Video, 3},
    {"Video 2", TrackCategory::Video, 2},
    {"Video 1", TrackCategory::Video, 1},
    {"Text 1", TrackCategory::Text, 1},
    {"Text 2", TrackCategory::Text, 2},
    {"Text 3", TrackCategory::Text, 3},
    {"Shape 3", TrackCategory::Shape, 3},
    {"Shape 2", TrackCategory::Shape, 2},
    {"Shape 1", TrackCategory::Shape, 1},
}};

using TrackNames = std::array<const char*, 3>;

// One category's tracks by number: "Video 1", "Video 2", "Video 3". Layers are drawn and
// sound is mixed in this order.
constexpr TrackNames tracks_by_number(TrackCategory c) {
  TrackNames out{};
  for (const TrackEntry& e : TRACK_TABLE)
    if (e.category == c) out[static_cast<size_t>(e.number - 1)] = e.name;
  return out;
}

// One category's tracks in table order, as the timeline and the panel's lists show them.
constexpr TrackNames tracks_in_table_order(TrackCategory c) {
  TrackNames out{};
  size_t i = 0;
  for (const TrackEntry& e : TRACK_TABLE)
    if (e.category == c) out[i++] = e.name;
  return out;
}

inline constexpr TrackNames AUDIO_TRACKS = tracks_by_number(TrackCategory::Audio);
inline constexpr TrackNames VIDEO_TRACKS = tracks_by_number(TrackCategory::Video);
inline constexpr TrackNames TEXT_TRACKS = tracks_by_number(TrackCategory::Text);
inline constexpr TrackNames SHAPE_TRACKS = tracks_by_number(TrackCategory::Shape);

// `name` when it names a track of category `c`, else the category's first track (what a
// command falls back on when a panel list holds something else).
constexpr const char* track_or_first(std::string_view name, TrackCategory c) {
  for (const char* track : tracks_by_number(c))
    if (name == track) return track;
  return tracks_by_number(c)[0];
}

// ---- clip kinds (`type`) --------------------------------------------------------------

inline constexpr const char KIND_STILL[] = "video";  // a still-picture scene
inline constexpr const char KIND_MOVIE[] = "movie";
inline constexpr const char KIND_AUDIO[] = "audio";
inline constexpr const char KIND_TEXT[] = "text";
inline constexpr const char KIND_SHAPE[] = "shape";

// `transition_in` / `transition_out` of a crossfaded cut.
inline constexpr const char TRANSITION_CROSSFADE[] = "crossfade";

// ---- the word for "none" ---------------------------------------------------------------

// Effects, key colours, animations and line ends all say "none" with the same word.
inline constexpr const char NONE[] = "なし";

// ---- scene effects (`zoom_effect`) ----------------------------------------------------

inline constexpr const char* EFFECT_NONE = NONE;
inline constexpr const char EFFECT_ZOOM_START_END[] = "ズーム(Start->End)";
inline constexpr const char EFFECT_CAMERA_WORK[] = "カメラワーク";
inline constexpr const char EFFECT_FOCUS_LINES[] = "集中線";
inline constexpr const char EFFECT_SHAKE[] = "揺れ";
inline constexpr const char EFFECT_FLASH[] = "フラッシュ";
inline constexpr const char EFFECT_SEPIA[] = "セピア";
inline constexpr const char EFFECT_MONOCHROME[] = "モノクロ";
inline constexpr const char EFFECT_DUSK[] = "夕暮れ";
inline constexpr const char EFFECT_NIGHT[] = "夜風";
inline constexpr const char EFFECT_NEGATIVE[] = "ネガ反転";
// Reach a clip only from a project file; the panel never offers them.
inline constexpr const char EFFECT_ZOOM_IN[] = "ズームイン";
inline constexpr const char EFFECT_ZOOM_OUT[] = "ズームアウト";

// What the panel offers before any medium is active.
inline constexpr std::array<const char*, 8> EFFECTS_BEFORE_MEDIA = {
    EFFECT_NONE,  EFFECT_ZOOM_START_END, EFFECT_CAMERA_WORK, EFFECT_FOCUS_LINES,
    EFFECT_SHAKE, EFFECT_FLASH,          EFFECT_SEPIA,       EFFECT_MONOCHROME};
// What it offers once a medium is active.
inline constexpr std::array<const char*, 10> EFFECTS_WITH_MEDIA = {
    EFFECT_NONE, EFFECT_CAMERA_WORK, EFFECT_SHAKE,    EFFECT_MONOCHROME, EFFECT_SEPIA,
    EFFECT_DUSK, EFFECT_NIGHT,       EFFECT_NEGATIVE, EFFECT_FLASH,      EFFECT_FOCUS_LINES};

// ---- flash colours (`flash_color`) ----------------------------------------------------

inline constexpr const char FLASH_WHITE[] = "白";
inline constexpr const char FLASH_RED[] = "赤";
inline constexpr const char FLASH_YELLOW[] = "黄色";
inline constexpr std::array<const char*, 3> FLASH_COLOURS = {FLASH_WHITE, FLASH_RED, FLASH_YELLOW};

// ---- colour keying (`chroma_key`) -----------------------------------------------------

inline constexpr const char* KEY_NONE = NONE;
inline constexpr const char KEY_GREEN[] = "グリーン";
inline constexpr const char KEY_BLUE[] = "ブルー";
inline constexpr const char KEY_CUSTOM[] = "色指定";
inline constexpr std::array<const char*, 3> KEY_COLOURS = {KEY_GREEN, KEY_BLUE, KEY_CUSTOM};

// ---- movie speed (`speed`) ------------------------------------------------------------

inline constexpr const char SPEED_NORMAL[] = "x1.0";
inline constexpr std::array<const char*, 4> SPEEDS = {"x0.5", SPEED_NORMAL, "x1.5", "x2.0"};

// ---- animations (`animation` of captions and shapes) ----------------------------------

inline constexpr const char* ANIM_NONE = NONE;
inline constexpr const char ANIM_TYPEWRITER[] = "タイプライター";
inline constexpr const char ANIM_FADE_IN[] = "フェードイン";
inline constexpr const char ANIM_VIBRATE[] = "振動";
inline constexpr const char ANIM_POPUP[] = "ポップアップ";
inline constexpr std::array<const char*, 5> CAPTION_ANIMATIONS = {ANIM_NONE, ANIM_TYPEWRITER, ANIM_FADE_IN,
                                                                  ANIM_VIBRATE, ANIM_POPUP};
inline constexpr std::array<const char*, 4> SHAPE_ANIMATIONS = {ANIM_NONE, ANIM_FADE_IN, ANIM_VIBRATE,
                                                                ANIM_POPUP};

// ---- shapes (`shape_type`, `start_cap`, `end_cap`) ------------------------------------

inline constexpr const char SHAPE_RECTANGLE[] = "四角形";
inline constexpr const char SHAPE_ROUNDED_RECTANGLE[] = "角丸四角形";
inline constexpr const char SHAPE_ELLIPSE[] = "楕円";
inline constexpr const char SHAPE_TRIANGLE[] = "三角形";
inline constexpr const char SHAPE_LINE[] = "直線";
inline constexpr std::array<const char*, 5> SHAPE_KINDS = {SHAPE_RECTANGLE, SHAPE_ROUNDED_RECTANGLE,
                                                           SHAPE_ELLIPSE, SHAPE_TRIANGLE, SHAPE_LINE};

inline constexpr const char* CAP_NONE = NONE;
inline constexpr const char CAP_ARROW[] = "矢印";
inline constexpr std::array<const char*, 2> CAP_KINDS = {CAP_NONE, CAP_ARROW};

// Where a new shape stands, as fractions of the output frame: a centred box of 30 % of
// the frame, or a horizontal line over the middle 30 %. Readers use the same values for
// a record that lacks the keys, so a shape is drawn and picked in the same place.
struct BoxGeometry {
  double x_ratio, y_ratio, width_ratio, height_ratio;
};
struct PointGeometry {
  double x1_ratio, y1_ratio, x2_ratio, y2_ratio;
};
inline constexpr BoxGeometry BOX_SHAPE_DEFAULT = {0.5, 0.5, 0.3, 0.3};
inline constexpr PointGeometry POINT_SHAPE_DEFAULT = {0.35, 0.5, 0.65, 0.5};

// Where a new caption's ink box starts (top-left corner), as fractions of the frame.
inline constexpr double CAPTION_X_RATIO = 0.5;
inline constexpr double CAPTION_Y_RATIO = 0.8;

// The box keys of a shape record, missing ones taken from BOX_SHAPE_DEFAULT.
BoxGeometry box_geometry_of(const Json& clip);
// The end points of a point shape, missing ones taken from POINT_SHAPE_DEFAULT.
PointGeometry point_geometry_of(const Json& clip);

// ---- project background (`bg_type`) ---------------------------------------------------

inline constexpr const char BG_SOLID[] = "単色";
inline constexpr const char BG_VERTICAL[] = "縦";
inline constexpr const char BG_HORIZONTAL[] = "横";
inline constexpr const char BG_BLUR[] = "ぼかし";
inline constexpr std::array<const char*, 4> BG_TYPES = {BG_SOLID, BG_VERTICAL, BG_HORIZONTAL, BG_BLUR};

// ---- the fade rule ----------------------------------------------------------------------

// Opacity (or gain) of a clip `elapsed` seconds after its start, `length` seconds long:
// elapsed / fade_in while fade_in > 0 and elapsed < fade_in; otherwise
// (length - elapsed) / fade_out while fade_out > 0 and length - elapsed < fade_out;
// otherwise 1. Never below 0. The fade-in is tested first, so in a clip shorter than
// both fades the fade-out begins only when the fade-in has ended.
double fade_factor(double elapsed, double length, double fade_in, double fade_out);
// The same for a record's `fade_in` / `fade_out` at timeline time t.
double clip_fade_factor(const Json& clip, double t);

}  // namespace kr::vocab
