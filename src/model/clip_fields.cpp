/*
 * Converts between a clip's JSON record and the plain field structs of the scene, text, shape and
 * audio tabs. Each reader supplies a default where the clip lacks a key, and each writer stores
 * the struct back under the same keys. Scene positions are fractions in the clip and percent in
 * the fields, so they are scaled by 100 on the way in and out. The scene writer also consults the
 * clip's former motion and speed values, so it has to look at them before it overwrites them. The
 * number helpers decide what happens to text that cannot be read.
 */
#include "model/clip_fields.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace kr {

namespace {

// The whole string has to be consumed, so "12.5" gives 12.5 while "12.5px" gives nothing. strtod
// also accepts "inf", "nan" and overflowing input such as "1e999"; the finite test turns these
// away so that they never reach a clip.
std::optional<double> number_of(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A whole number for an int field; values beyond its range are held at the bounds.
int whole(const Json& clip, const char* key, int def) {
  const long long v = integer(clip, key, def);
  // The clamp comes before the cast because narrowing an out-of-range value would change it:
  // 3000000000 is held at 2147483647 instead of turning negative.
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// An end value of a motion: the end field, else the stored end, else the new start.
double end_value(const std::string& field, double per_unit, const Json& clip, const char* key,
                 double new_start) {
  // The field holds display units, so with per_unit 100 the text "75" becomes 0.75. The two
  // fallbacks are already in the clip's own unit and must not be divided.
  if (auto v = number_of(field)) return *v / per_unit;
  return num(clip, key, new_start);
}

}  // namespace

// to_chars gives the shortest text that reads back as the same double, whatever the locale. A
// whole number comes out bare, so 50 yields "50" and gets ".0" appended, while 12.5 or 1e+22 stays
// as it is.
std::string number_text(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "0.0";
  std::string s(buf, end);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // "n": inf and nan
  return s;
}

bool fade_box_ticked(double fade_in, double fade_out, bool stored_use_fade) {
  return fade_in > 0 || fade_out > 0 || stored_use_fade;
}

// The order of the tests matters: the custom choice needs an exact match, green needs only to
// occur somewhere in the stored text, and whatever remains falls to blue.
std::string key_list_choice(const std::string& stored_key) {
  if (stored_key == vocab::KEY_CUSTOM) return vocab::KEY_CUSTOM;
  if (stored_key.find(vocab::KEY_GREEN) != std::string::npos) return vocab::KEY_GREEN;
  return vocab::KEY_BLUE;
}

// Starts from the held fields and overwrites them key by key, so what is not assigned below keeps
// its present panel value. That concerns only the keying settings of a clip whose key is off.
SceneFields scene_fields_of(const Json& clip, const SceneFields& held) {
  SceneFields f = held;
  f.zoom_effect = text(clip, "zoom_effect", vocab::NONE);
  const double pos_x = num(clip, "pos_x", 0.5);
  const double pos_y = num(clip, "pos_y", 0.5);
  f.pos_x = pos_x * 100;
  f.pos_y = pos_y * 100;
  f.scale = num(clip, "scale", 1.0);
  f.use_motion = flag(clip, "use_motion", false);
  // A missing end value shows the start position: pos_x 0.25 without pos_x_end gives "25.0". The
  // fallback is taken as a fraction, before the scaling, so that it is not multiplied twice.
  f.pos_x_end = number_text(num(clip, "pos_x_end", pos_x) * 100);
  f.pos_y_end = number_text(num(clip, "pos_y_end", pos_y) * 100);
  f.scale_end = num(clip, "scale_end", f.scale);

  const std::string key = text(clip, "chroma_key", vocab::NONE);
  f.chroma_enabled = key != vocab::NONE;
  if (f.chroma_enabled) {
    f.chroma_key = key_list_choice(key);
    f.chroma_color = text(clip, "chroma_custom_color", "#00FF00");
    f.chroma_tolerance = whole(clip, "chroma_tolerance", 20);
    f.chroma_blur = whole(clip, "chroma_blur", 3);
    f.chroma_erode = whole(clip, "chroma_erode", 0);
  }

  f.flip_x = flag(clip, "flip_x", false);
  f.fade_in = num(clip, "fade_in", 0.0);
  f.fade_out = num(clip, "fade_out", 0.0);
  // Uses the two durations just read, so it has to follow them. A clip with a fade_in of 0.5 and
  // no use_fade key shows a ticked box.
  f.use_fade = fade_box_ticked(f.fade_in, f.fade_out, flag(clip, "use_fade", false));
  f.speed = text(clip, "speed", vocab::SPEED_NORMAL);
  f.reverse = flag(clip, "reverse", false);
  f.shuchu_cx = num(clip, "shuchu_cx", 50.0);
  f.shuchu_cy = num(clip, "shuchu_cy", 50.0);
  f.shuchu_num = whole(clip, "shuchu_num", 100);
  f.shuchu_radius = num(clip, "shuchu_radius", 20.0);
  f.shake_amp = num(clip, "shake_amp", 20.0);
  f.shake_freq = num(clip, "shake_freq", 0.5);
  f.flash_color = text(clip, "flash_color", vocab::FLASH_WHITE);
  f.effect_strength = num(clip, "effect_strength", 100.0);
  return f;
}

// Unlike the scene reader this begins with fresh fields; of the held values only the font is used.
TextFields text_fields_of(const Json& clip, const TextFields& held) {
  TextFields f;
  f.text = text(clip, "text");
  f.font = text(clip, "font", held.font);
  f.size = whole(clip, "size", 40);
  f.color = text(clip, "color", "#ffffff");
  f.bold = flag(clip, "bold", false);
  f.animation = text(clip, "animation", vocab::NONE);
  // A clip without this key reads as not outlined, although a newly made TextFields has the
  // outline on.
  f.outline = flag(clip, "outline", false);
  f.outline_color = text(clip, "outline_color", "#000000");
  f.outline_width = whole(clip, "outline_width", 3);
  f.shadow = flag(clip, "shadow", false);
  f.bg_box = flag(clip, "bg_box", false);
  f.bg_box_color = text(clip, "bg_box_color", "#000000");
  f.angle = num(clip, "angle", 0.0);
  f.fade_in = num(clip, "fade_in", 0.0);
  // A fade-in caption without a duration is shown with the one second it is drawn with.
  if (f.animation == vocab::ANIM_FADE_IN && f.fade_in == 0) f.fade_in = 1.0;
  f.fade_out = num(clip, "fade_out", 0.0);
  // Comes after the one-second adjustment above, so a fade-in caption without a stored duration
  // also shows a ticked box.
  f.use_fade = fade_box_ticked(f.fade_in, f.fade_out, flag(clip, "use_fade", false));
  return f;
}

ShapeFields shape_fields_of(const Json& clip) {
  ShapeFields f;
  f.shape_type = text(clip, "shape_type", vocab::SHAPE_RECTANGLE);
  f.animation = text(clip, "animation", vocab::NONE);
  f.fade_in = num(clip, "fade_in", 0.0);
  f.fade_out = num(clip, "fade_out", 0.0);
  f.fill_color = text(clip, "fill_color", "#ff0000");
  f.fill_alpha = whole(clip, "fill_alpha", 255);
  f.outline = flag(clip, "outline", false);
  f.outline_color = text(clip, "outline_color", "#ffffff");
  f.outline_width = whole(clip, "outline_width", 3);
  f.arrow_size = num(clip, "arrow_size", 20.0);
  f.arrow_angle = num(clip, "arrow_angle", 35.0);
  f.start_cap = text(clip, "start_cap", vocab::NONE);
  f.end_cap = text(clip, "end_cap", vocab::NONE);
  f.angle = num(clip, "angle", 0.0);
  f.use_fade = fade_box_ticked(f.fade_in, f.fade_out, flag(clip, "use_fade", false));
  return f;
}

AudioFields audio_fields_of(const Json& clip) {
  AudioFields f;
  f.volume = whole(clip, "volume", 100);
  f.fade_in = num(clip, "fade_in", 0.0);
  f.fade_out = num(clip, "fade_out", 0.0);
  f.use_fade = fade_box_ticked(f.fade_in, f.fade_out, flag(clip, "use_fade", false));
  return f;
}

// Works in two phases: the end values and the speed rule are settled first from the clip's old
// keys, then the keys are overwritten. Storing use_motion or speed earlier would hide the change
// that those decisions look for.
void write_scene_fields(Json& clip, const SceneFields& f) {
  clip["zoom_effect"] = f.zoom_effect;
  const double pos_x = f.pos_x / 100;
  const double pos_y = f.pos_y / 100;
  // Switching motion on starts the move where the clip stands: end values the clip has
  // never had take the new start values, whatever the end fields show.
  const bool switching_on = f.use_motion && !flag(clip, "use_motion", false);
  // Example with pos_x 25, no stored pos_x_end and the field showing "75": switching motion on
  // stores 0.25, whereas with motion already on the field counts and 0.75 is stored.
  const auto end_of = [&](const char* key, const std::string& field, double per_unit, double start) {
    if (switching_on && !has(clip, key)) return start;
    return end_value(field, per_unit, clip, key, start);
  };
  const double pos_x_end = end_of("pos_x_end", f.pos_x_end, 100, pos_x);
  const double pos_y_end = end_of("pos_y_end", f.pos_y_end, 100, pos_y);
  // The scale's end is a number already, so it needs the switching-on rule but not the fallbacks
  // for unreadable text.
  const double scale_end =
      switching_on && !has(clip, "scale_end") ? f.scale : f.scale_end;
  // Compares with the stored speed, so writing other fields of a movie at an unchanged speed
  // leaves its end_time alone. It has to run before the new speed is stored below.
  if (type_of(clip) == "movie" && text(clip, "speed", vocab::SPEED_NORMAL) != f.speed) apply_speed_rule(clip, f.speed);

  clip["pos_x"] = pos_x;
  clip["pos_y"] = pos_y;
  clip["scale"] = f.scale;
  clip["use_motion"] = f.use_motion;
  clip["pos_x_end"] = pos_x_end;
  clip["pos_y_end"] = pos_y_end;
  clip["scale_end"] = scale_end;
  // Switching keying off replaces only the key itself; the colour, tolerance, blur and erode
  // values are still stored from the fields.
  clip["chroma_key"] = f.chroma_enabled ? f.chroma_key : std::string(vocab::NONE);
  clip["chroma_custom_color"] = f.chroma_color;
  clip["chroma_tolerance"] = f.chroma_tolerance;
  clip["chroma_blur"] = f.chroma_blur;
  clip["chroma_erode"] = f.chroma_erode;
  clip["flip_x"] = f.flip_x;
  clip["use_fade"] = f.use_fade;
  clip["fade_in"] = f.fade_in;
  clip["fade_out"] = f.fade_out;
  clip["speed"] = f.speed;
  clip["reverse"] = f.reverse;
  clip["shuchu_cx"] = f.shuchu_cx;
  clip["shuchu_cy"] = f.shuchu_cy;
  clip["shuchu_num"] = f.shuchu_num;
  clip["shuchu_radius"] = f.shuchu_radius;
  clip["shake_amp"] = f.shake_amp;
  clip["shake_freq"] = f.shake_freq;
  clip["flash_color"] = f.flash_color;
  clip["effect_strength"] = f.effect_strength;
}

void write_text_fields(Json& clip, const TextFields& f) {
  // The caption is the one value altered on its way into the clip; the other fields are stored as
  // they stand.
  clip["text"] = trimmed_caption(f.text);
  clip["font"] = f.font;
  clip["size"] = f.size;
  clip["color"] = f.color;
  clip["bold"] = f.bold;
  clip["outline"] = f.outline;
  clip["outline_color"] = f.outline_color;
  clip["outline_width"] = f.outline_width;
  clip["shadow"] = f.shadow;
  clip["bg_box"] = f.bg_box;
  clip["bg_box_color"] = f.bg_box_color;
  clip["angle"] = f.angle;
  clip["animation"] = f.animation;
  clip["use_fade"] = f.use_fade;
  clip["fade_in"] = f.fade_in;
  clip["fade_out"] = f.fade_out;
}

// Touches no position or size key, so writing the tab does not move the shape.
void write_shape_fields(Json& clip, const ShapeFields& f) {
  clip["shape_type"] = f.shape_type;
  clip["fill_color"] = f.fill_color;
  clip["fill_alpha"] = f.fill_alpha;
  clip["outline"] = f.outline;
  clip["outline_color"] = f.outline_color;
  clip["outline_width"] = f.outline_width;
  clip["angle"] = f.angle;
  clip["fade_in"] = f.fade_in;
  clip["fade_out"] = f.fade_out;
  clip["animation"] = f.animation;
  clip["use_fade"] = f.use_fade;
  clip["arrow_size"] = f.arrow_size;
  clip["arrow_angle"] = f.arrow_angle;
  clip["start_cap"] = f.start_cap;
  clip["end_cap"] = f.end_cap;
}

bool write_audio_fields(Json& clip, const AudioFields& f) {
  // Volume is read as a real number, so a stored 80.5 counts as different from 80. When nothing
  // differs the clip is left untouched, and keys it lacks are not added.
  const bool same = num(clip, "volume", 100) == f.volume && num(clip, "fade_in", 0.0) == f.fade_in &&
                    num(clip, "fade_out", 0.0) == f.fade_out && flag(clip, "use_fade", false) == f.use_fade;
  if (same) return false;
  clip["volume"] = f.volume;
  clip["fade_in"] = f.fade_in;
  clip["fade_out"] = f.fade_out;
  clip["use_fade"] = f.use_fade;
  return true;
}

std::string trimmed_caption(const std::string& box_text) {
  // The unsigned char parameter matters: isspace is undefined for negative values, which the bytes
  // of non-ASCII text can be where char is signed.
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  size_t b = 0;
  size_t e = box_text.size();
  while (b < e && space(box_text[b])) ++b;
  while (e > b && space(box_text[e - 1])) --e;
  // b and e enclose the kept range with e exclusive. For an empty or all-blank caption they meet,
  // and the result is an empty string.
  return box_text.substr(b, e - b);
}

// The position of the "x" does not matter: "x1.5" and "1.5x" both give 1.5. A lone "x" leaves an
// empty string, which gives nothing.
std::optional<double> speed_number(const std::string& speed_text) {
  std::string digits;
  for (char c : speed_text)
    if (c != 'x') digits += c;
  return number_of(digits);
}

void apply_speed_rule(Json& clip, const std::string& new_speed) {
  const std::optional<double> s = speed_number(new_speed);
  // An unreadable, zero or negative speed leaves the length alone, which also keeps the division
  // below from dividing by zero.
  if (!s || !(*s > 0)) return;
  const double longest = (num(clip, "media_duration", 5.0) - num(clip, "media_offset", 0.0)) / *s;
  // An offset at or past the media's end (a hand-edited file) leaves nothing to play; a
  // clip of no length would vanish from the timeline, so it is left alone.
  if (!(longest > 0)) return;
  const double start = start_time(clip);
  // With 10 s of media, an offset of 2 and speed 2, at most 4 s can play, so a clip from 3 to 10
  // now ends at 7. Slowing it down again raises the limit but does not bring the old end back.
  if (end_time(clip) - start > longest) clip["end_time"] = start + longest;
}

}  // namespace kr
