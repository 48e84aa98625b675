#pragma once
// What the property panel shows for a clip, and what it writes back into the clip, for
// each of the four kinds. No widgets here: the window copies these values to and from
// its panel variables, and the tests call the rules directly.
//
// Numeric fields refuse text that is not a number as it is typed, so the values below
// are numbers already. Only the fields that hold text (the end position of a motion and
// the movie speed) can be unreadable; they carry the fallbacks.
#include <optional>
#include <string>

#include "model/clip.h"
#include "model/vocabulary.h"

namespace kr {

// Video tab, for still and movie scenes. Positions are in percent as the fields show them.
struct SceneFields {
  std::string zoom_effect = vocab::NONE;
  double pos_x = 50.0;
  double pos_y = 50.0;
  double scale = 1.0;
  bool use_motion = false;
  std::string pos_x_end = "50.0";  // text fields
  std::string pos_y_end = "50.0";
  double scale_end = 1.0;
  bool chroma_enabled = false;
  std::string chroma_key = vocab::KEY_GREEN;
  std::string chroma_color = "#00FF00";
  int chroma_tolerance = 20;
  int chroma_blur = 3;
  int chroma_erode = 0;
  bool flip_x = false;
  bool use_fade = false;
  double fade_in = 0.0;
  double fade_out = 0.0;
  std::string speed = vocab::SPEED_NORMAL;
  bool reverse = false;
  double shuchu_cx = 50.0;
  double shuchu_cy = 50.0;
  int shuchu_num = 100;
  double shuchu_radius = 20.0;
  double shake_amp = 20.0;
  double shake_freq = 0.5;
  std::string flash_color = vocab::FLASH_WHITE;
  double effect_strength = 100.0;

  bool operator==(const SceneFields&) const = default;
};

// Text tab.
struct TextFields {
  std::string text;
  std::string font = "Yu Gothic";
  int size = 40;
  std::string color = "#ffffff";
  bool bold = false;
  bool outline = true;
  std::string outline_color = "#000000";
  int outline_width = 3;
  bool shadow = false;
  bool bg_box = false;
  std::string bg_box_color = "#000000";
  double angle = 0.0;
  std::string animation = vocab::NONE;
  bool use_fade = false;
  double fade_in = 0.0;
  double fade_out = 0.0;

  bool operator==(const TextFields&) const = default;
};

// Shape tab.
struct ShapeFields {
  std::string shape_type = vocab::SHAPE_RECTANGLE;
  std::string fill_color = "#ff0000";
  int fill_alpha = 255;
  bool outline = false;
  std::string outline_color = "#ffffff";
  int outline_width = 3;
  double angle = 0.0;
  double fade_in = 0.0;
  double fade_out = 0.0;
  std::string animation = vocab::NONE;
  bool use_fade = false;
  double arrow_size = 20.0;
  double arrow_angle = 35.0;
  std::string start_cap = vocab::NONE;
  std::string end_cap = vocab::NONE;

  bool operator==(const ShapeFields&) const = default;
};

// Audio tab.
struct AudioFields {
  int volume = 100;
  bool use_fade = false;
  double fade_in = 0.0;
  double fade_out = 0.0;

  bool operator==(const AudioFields&) const = default;
};

// ---- clip to panel --------------------------------------------------------------------
// `held` is what the fields hold now: a clip without keying leaves the keying fields as
// they are, and a caption without a font keeps the font field's value.
SceneFields scene_fields_of(const Json& clip, const SceneFields& held);
TextFields text_fields_of(const Json& clip, const TextFields& held);
ShapeFields shape_fields_of(const Json& clip);
AudioFields audio_fields_of(const Json& clip);

// The fade box is ticked when either shown duration is positive or the clip says so.
bool fade_box_ticked(double fade_in, double fade_out, bool stored_use_fade);
// The key list's choice for a stored `chroma_key` other than "なし".
std::string key_list_choice(const std::string& stored_key);
// A number as a text field shows it ("50.0", "12.5").
std::string number_text(double v);

// ---- panel to clip --------------------------------------------------------------------
// Writes every key of the video tab, with the motion rule (switching motion on gives
// missing end values the new start values) and, for a movie whose speed changes, the
// speed rule. The region keys are the caller's (they come from the source canvas).
void write_scene_fields(Json& clip, const SceneFields& f);
void write_text_fields(Json& clip, const TextFields& f);
void write_shape_fields(Json& clip, const ShapeFields& f);
// Writes the four audio keys only when one of them differs from the stored value (a
// missing volume counts as 100, missing fades as 0, a missing flag as false); true then.
bool write_audio_fields(Json& clip, const AudioFields& f);

// The caption box's content without white space (line breaks included) at both ends.
std::string trimmed_caption(const std::string& box_text);
// The number in a speed text with its lower-case "x" letters removed; nothing when the
// rest is not a number.
std::optional<double> speed_number(const std::string& speed_text);
// A movie's new speed never runs it past the end of its media: the clip is shortened to
// (media_duration - media_offset) / speed when longer, and never lengthened.
void apply_speed_rule(Json& clip, const std::string& new_speed);

}  // namespace kr
