/*
 * Copies values between the panel's variables and the field structs of scenes, captions and shapes
 * through tables of member pointers, one table per kind. The same table drives both directions, so
 * a new field needs one row and is then both read and shown. Audio is copied by hand. Colours are
 * plain strings without any notification, so whoever shows fields must repaint the swatches
 * afterwards.
 */
#include "panel/panel_fields.h"

#include <utility>
#include <vector>

namespace kr {

namespace {

// The rows are split by value type because a member pointer's type is fixed at compile time; a row
// put in the wrong list does not compile. The braces of a table must follow this member order.
template <class F>
struct FieldTable {
  std::vector<std::pair<double F::*, DoubleVar PanelRoom::*>> reals;
  std::vector<std::pair<int F::*, IntVar PanelRoom::*>> ints;
  std::vector<std::pair<bool F::*, BoolVar PanelRoom::*>> flags;
  std::vector<std::pair<std::string F::*, StringVar PanelRoom::*>> texts;
  std::vector<std::pair<std::string F::*, std::string PanelRoom::*>> colours;
};

// A field without a row stays as `F f` leaves it, so the caller has to fill it from elsewhere, as
// with the caption text.
template <class F>
F read(const FieldTable<F>& table, const PanelRoom& p) {
  F f;
  for (auto [field, var] : table.reals) f.*field = (p.*var).get();
  for (auto [field, var] : table.ints) f.*field = (p.*var).get();
  for (auto [field, var] : table.flags) f.*field = (p.*var).get();
  for (auto [field, var] : table.texts) f.*field = (p.*var).get();
  for (auto [field, hex] : table.colours) f.*field = p.*hex;
  return f;
}

// The variables change one after another, numbers before flags and texts, so code reacting to an
// early one can still find old values in the later ones.
template <class F>
void show(const FieldTable<F>& table, PanelRoom& p, const F& f) {
  for (auto [field, var] : table.reals) (p.*var).set(f.*field);
  for (auto [field, var] : table.ints) (p.*var).set(f.*field);
  for (auto [field, var] : table.flags) (p.*var).set(f.*field);
  for (auto [field, var] : table.texts) (p.*var).set(f.*field);
  for (auto [field, hex] : table.colours) p.*hex = f.*field;
}

using S = SceneFields;
using R = PanelRoom;
// The end position is stored as text while the end scale is a number, so pos_x_end and pos_y_end
// sit in the fourth list and scale_end in the first.
const FieldTable<S> kScene = {
    {{&S::pos_x, &R::clip_pos_x_var},
     {&S::pos_y, &R::clip_pos_y_var},
     {&S::scale, &R::clip_scale_var},
     {&S::scale_end, &R::clip_scale_end_var},
     {&S::fade_in, &R::video_fade_in_var},
     {&S::fade_out, &R::video_fade_out_var},
     {&S::shuchu_cx, &R::shuchu_cx_var},
     {&S::shuchu_cy, &R::shuchu_cy_var},
     {&S::shuchu_radius, &R::shuchu_radius_var},
     {&S::shake_amp, &R::shake_amp_var},
     {&S::shake_freq, &R::shake_freq_var},
     {&S::effect_strength, &R::effect_strength_var}},
    {{&S::chroma_tolerance, &R::chroma_tolerance_var},
     {&S::chroma_blur, &R::chroma_blur_var},
     {&S::chroma_erode, &R::chroma_erode_var},
     {&S::shuchu_num, &R::shuchu_num_var}},
    {{&S::use_motion, &R::use_motion_var},
     {&S::chroma_enabled, &R::chroma_key_enabled_var},
     {&S::flip_x, &R::flip_x_var},
     {&S::use_fade, &R::use_fade_var},
     {&S::reverse, &R::video_reverse_var}},
    {{&S::zoom_effect, &R::video_zoom_var},
     {&S::pos_x_end, &R::clip_pos_x_end_var},
     {&S::pos_y_end, &R::clip_pos_y_end_var},
     {&S::chroma_key, &R::chroma_key_var},
     {&S::speed, &R::video_speed_var},
     {&S::flash_color, &R::flash_color_var}},
    {{&S::chroma_color, &R::chroma_color_hex}},
};

using T = TextFields;
// The plain fade_in_var and fade_out_var belong to audio; captions use the text_ pair. Both are
// DoubleVar, so mixing them up would compile.
const FieldTable<T> kText = {
    {{&T::angle, &R::angle_var}, {&T::fade_in, &R::text_fade_in_var}, {&T::fade_out, &R::text_fade_out_var}},
    {{&T::size, &R::size_var}, {&T::outline_width, &R::outline_width_var}},
    {{&T::bold, &R::bold_var},
     {&T::outline, &R::outline_var},
     {&T::shadow, &R::shadow_var},
     {&T::bg_box, &R::bg_box_var},
     {&T::use_fade, &R::use_text_fade_var}},
    {{&T::font, &R::font_var}, {&T::animation, &R::text_anim_var}},
    {{&T::color, &R::text_color_hex},
     {&T::outline_color, &R::outline_color_hex},
     {&T::bg_box_color, &R::bg_box_color_hex}},
};

using P = ShapeFields;
// The angle here is shape_angle_var; the unprefixed angle_var is the caption's.
const FieldTable<P> kShape = {
    {{&P::angle, &R::shape_angle_var},
     {&P::fade_in, &R::shape_fade_in_var},
     {&P::fade_out, &R::shape_fade_out_var},
     {&P::arrow_size, &R::shape_arrow_size_var},
     {&P::arrow_angle, &R::shape_arrow_angle_var}},
    {{&P::fill_alpha, &R::shape_fill_alpha_var}, {&P::outline_width, &R::shape_outline_width_var}},
    {{&P::outline, &R::shape_outline_var}, {&P::use_fade, &R::use_shape_fade_var}},
    {{&P::shape_type, &R::shape_type_var},
     {&P::animation, &R::shape_anim_var},
     {&P::start_cap, &R::shape_start_cap_var},
     {&P::end_cap, &R::shape_end_cap_var}},
    {{&P::fill_color, &R::shape_fill_color_hex}, {&P::outline_color, &R::shape_outline_color_hex}},
};

}  // namespace

SceneFields read_scene_fields(const PanelRoom& panel) { return read(kScene, panel); }
TextFields read_text_fields(const PanelRoom& panel) { return read(kText, panel); }
ShapeFields read_shape_fields(const PanelRoom& panel) { return read(kShape, panel); }
// Audio has no text fields; listing it in a table would instantiate text copies for a
// struct without any.
AudioFields read_audio_fields(const PanelRoom& panel) {
  // The values fill AudioFields by position. The two fade lengths have the same type, so swapping
  // them would go unnoticed by the compiler.
  return {panel.clip_volume_var.get(), panel.use_audio_fade_var.get(), panel.fade_in_var.get(),
          panel.fade_out_var.get()};
}

void show_scene_fields(PanelRoom& panel, const SceneFields& f) { show(kScene, panel, f); }
void show_text_fields(PanelRoom& panel, const TextFields& f) { show(kText, panel, f); }
void show_shape_fields(PanelRoom& panel, const ShapeFields& f) { show(kShape, panel, f); }
void show_audio_fields(PanelRoom& panel, const AudioFields& f) {
  panel.clip_volume_var.set(f.volume);
  panel.fade_in_var.set(f.fade_in);
  panel.fade_out_var.set(f.fade_out);
  panel.use_audio_fade_var.set(f.use_fade);
}

}  // namespace kr
