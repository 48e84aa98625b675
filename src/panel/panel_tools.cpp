// The panel's tools: colour choosers behind the swatches, caption presets, the rows
// shown and hidden by their check boxes, and the keying eyedropper.
#include <QColorDialog>
#include <QPushButton>
#include <QWidget>

#include <utility>
#include <vector>

#include "app/kinoroll_gui.h"
#include "app/project_commands.h"
#include "model/vocabulary.h"
#include "panel/control_panel.h"
#include "panel/eyedropper.h"
#include "panel/panel_fields.h"
#include "panel/panel_tools.h"
#include "panel/text_presets.h"
#include "preview/preview_room.h"

namespace vocab = kr::vocab;

namespace {

using Room = kr::PanelRoom;

// What follows a new colour: preview only redraws, setting commits the panel settings, clip
// updates the selected clip, and key_colour does the same after switching the key to the custom
// one.
enum class AfterColour { preview, setting, clip, key_colour };

// Member pointers rather than addresses let these be constants that work on whichever KinorollGUI
// is passed in, and let choose_colour serve all the swatches.
struct ColourChooser {
  std::string Room::*hex;
  std::vector<QPushButton* Room::*> swatches;
  const char* title;  // nullptr: the dialog's own
  AfterColour after;
};

const ColourChooser kBgStart{&Room::bg_color_start_hex, {&Room::btn_bg_color_start}, nullptr, AfterColour::setting};
const ColourChooser kBgEnd{&Room::bg_color_end_hex, {&Room::btn_bg_color_end}, nullptr, AfterColour::setting};
const ColourChooser kWaveform{&Room::waveform_color_hex, {&Room::btn_waveform_color}, nullptr, AfterColour::preview};
const ColourChooser kText{&Room::text_color_hex, {&Room::btn_text_color}, nullptr, AfterColour::clip};
const ColourChooser kOutline{&Room::outline_color_hex, {&Room::btn_outline_color}, nullptr, AfterColour::clip};
const ColourChooser kBgBox{&Room::bg_box_color_hex, {&Room::btn_bg_box_color}, nullptr, AfterColour::clip};
// The line colour of a "直線" is its fill colour, so both swatches show it.
const ColourChooser kShapeFill{&Room::shape_fill_color_hex,
                               {&Room::btn_shape_fill_color, &Room::btn_line_color},
                               "塗りつぶし色を選択",
                               AfterColour::clip};
const ColourChooser kShapeOutline{
    &Room::shape_outline_color_hex, {&Room::btn_shape_outline_color}, "枠線色を選択", AfterColour::clip};
const ColourChooser kChroma{&Room::chroma_color_hex, {&Room::btn_chroma_color}, "透過させる色を選択",
                            AfterColour::key_colour};

// Uses the dialog hook of the shell if one is set, else the Qt dialog. Nothing means the user
// backed out: Qt returns an invalid colour on cancel.
std::optional<std::string> ask_colour(KinorollGUI& gui, const std::string& current, const char* title) {
  if (gui.shell.dialogs.choose_color) return gui.shell.dialogs.choose_color(current, title ? title : "");
  const QColor c = QColorDialog::getColor(QColor(QString::fromStdString(current)), &gui,
                                          title ? QString::fromUtf8(title) : QString());
  if (!c.isValid()) return std::nullopt;
  return c.name().toStdString();  // "#rrggbb"
}

// Runs the whole path for one swatch: ask, store, paint, then pass the change on. A cancelled
// dialog leaves the panel untouched.
void choose_colour(KinorollGUI& gui, const ColourChooser& chooser) {
  std::string& hex = gui.panel.*chooser.hex;
  const std::optional<std::string> picked = ask_colour(gui, hex, chooser.title);
  if (!picked) return;
  hex = *picked;
  for (QPushButton* Room::*swatch : chooser.swatches) paint_swatch(gui.panel.*swatch, hex);
  if (chooser.after == AfterColour::preview) {
    gui.update_preview();
    return;
  }
  if (chooser.after == AfterColour::setting) {
    commit_panel_settings(gui, "background colour");
    return;
  }
  // The custom choice has to be in place before the clip is updated from the panel, or the update
  // would go out with the old key choice.
  if (chooser.after == AfterColour::key_colour) gui.panel.chroma_key_var.set(vocab::KEY_CUSTOM);
  gui.update_selected_clip(true);
}

// Shared by the check boxes that reveal option rows. A missing row is skipped, but the clip is
// still updated, because the flag itself is one of its fields.
void show_row_of(KinorollGUI& gui, const kr::BoolVar& flag, QWidget* row) {
  // Hidden fields keep their values; the clip goes on taking them.
  if (row) row->setVisible(flag.get());
  gui.update_selected_clip(true);
}

// Turns a click into the custom key colour. On failure it only posts a message, and the caller
// ends the picking either way.
void take_picked_colour(KinorollGUI& gui, const kr::CanvasEvent& e) {
  const cv::Mat& picture = gui.preview.cur_preview_cv;
  if (picture.empty()) {
    gui.post_status("エラー: サンプル画像が見つかりません", "error");
    return;
  }
  const kr::CanvasView* canvas = gui.preview.preview_canvas;
  const int cw = canvas ? canvas->canvas_width() : 0;
  const int ch = canvas ? canvas->canvas_height() : 0;
  // With a 1000 x 600 canvas and 1920 x 1080 output at scale 0.5, the picture covers 960 x 540 and
  // starts at (20, 30), so a click at (500, 300) means pixel (960, 540).
  const auto pixel = kr::pick_pixel(e.x, e.y, cw, ch, gui.document.settings().out_w, gui.document.settings().out_h,
                                    gui.preview.preview_scale);
  // pick_pixel can return a pixel beyond the picture's edge; block_colour_hex turns that into
  // nothing, so both cases end in the one warning.
  const auto colour = pixel ? kr::block_colour_hex(picture, pixel->px, pixel->py) : std::nullopt;
  if (!colour) {
    gui.post_status("警告: 画像の範囲外です", "warning");
    return;
  }
  gui.panel.chroma_color_hex = *colour;
  paint_swatch(gui.panel.btn_chroma_color, *colour);
  gui.panel.chroma_key_var.set(vocab::KEY_CUSTOM);
  gui.update_selected_clip(true);
  // After the clip update, so the status line shows the colour taken.
  gui.post_status("色を取得しました: " + *colour, "success");
}

}  // namespace

// ---- colour choosers -------------------------------------------------------------------

void choose_bg_color_start(KinorollGUI& gui) { choose_colour(gui, kBgStart); }
void choose_bg_color_end(KinorollGUI& gui) { choose_colour(gui, kBgEnd); }
void choose_waveform_color(KinorollGUI& gui) { choose_colour(gui, kWaveform); }
void choose_text_color(KinorollGUI& gui) { choose_colour(gui, kText); }
void choose_outline_color(KinorollGUI& gui) { choose_colour(gui, kOutline); }
void choose_bg_box_color(KinorollGUI& gui) { choose_colour(gui, kBgBox); }
void choose_shape_fill_color(KinorollGUI& gui) { choose_colour(gui, kShapeFill); }
void choose_shape_outline_color(KinorollGUI& gui) { choose_colour(gui, kShapeOutline); }
void choose_chroma_color(KinorollGUI& gui) { choose_colour(gui, kChroma); }

// ---- caption presets -------------------------------------------------------------------

void apply_text_preset(KinorollGUI& gui, const std::string& name) {
  // Starting from the current values means that whatever the preset leaves alone is written back
  // as it was.
  kr::TextFields f = kr::read_text_fields(gui.panel);
  // `f` is a copy, so giving up here leaves the panel as it was.
  if (!kr::apply_text_preset_to(f, name, gui.UI_FONT)) return;
  kr::show_text_fields(gui.panel, f);
  paint_swatch(gui.panel.btn_text_color, gui.panel.text_color_hex);
  paint_swatch(gui.panel.btn_outline_color, gui.panel.outline_color_hex);
  paint_swatch(gui.panel.btn_bg_box_color, gui.panel.bg_box_color_hex);
  // With no caption selected, the preset only changes the panel, where the next caption takes its
  // values from.
  if (gui.timeline.active_clip && kr::type_of(*gui.timeline.active_clip) == "text") gui.update_selected_clip(true);
}

// ---- rows shown by their check boxes -----------------------------------------------------

void toggle_motion_ui(KinorollGUI& gui) {
  show_row_of(gui, gui.panel.use_motion_var, gui.panel.motion_detail_frame);
}
void toggle_fade_ui(KinorollGUI& gui) {
  show_row_of(gui, gui.panel.use_fade_var, gui.panel.row_v4_fade);
}
void toggle_chroma_ui(KinorollGUI& gui) {
  show_row_of(gui, gui.panel.chroma_key_enabled_var, gui.panel.row_v3_chroma);
}
void toggle_audio_fade_ui(KinorollGUI& gui) {
  show_row_of(gui, gui.panel.use_audio_fade_var, gui.panel.row_audio_fade);
}
void toggle_text_fade_ui(KinorollGUI& gui) {
  show_row_of(gui, gui.panel.use_text_fade_var, gui.panel.row_text_fade);
}
void toggle_shape_fade_ui(KinorollGUI& gui) {
  show_row_of(gui, gui.panel.use_shape_fade_var, gui.panel.row_shape_fade);
}

// Recomputes all four rows from the shape type and both caps, so it can run after a change to any
// of them. A line with an arrow shows the line, cap and arrow-size rows; a line without arrows
// drops the last one.
void toggle_shape_fields(KinorollGUI& gui) {
  const bool line = gui.panel.shape_type_var.get() == vocab::SHAPE_LINE;
  const bool arrow =
      gui.panel.shape_start_cap_var.get() == vocab::CAP_ARROW || gui.panel.shape_end_cap_var.get() == vocab::CAP_ARROW;
  const std::pair<QWidget*, bool> rows[] = {
      {gui.panel.frame_area_config, !line},
      {gui.panel.frame_line_config, line},
      {gui.panel.row_s_cap, line},
      {gui.panel.row_s_arrow_size, line && arrow},
  };
  for (auto [row, shown] : rows)
    if (row) row->setVisible(shown);
  gui.update_selected_clip(false);
}

// An effect that is not in the list, such as vocab::EFFECT_NONE, leaves `shown` null and hides all
// four rows.
void show_effect_row(KinorollGUI& gui, const std::string& effect) {
  const std::pair<const char*, QWidget*> rows[] = {
      {vocab::EFFECT_FOCUS_LINES, gui.panel.shuchu_frame}, {vocab::EFFECT_SHAKE, gui.panel.shake_frame},
      {vocab::EFFECT_FLASH, gui.panel.flash_frame},       {vocab::EFFECT_MONOCHROME, gui.panel.filter_frame},
      {vocab::EFFECT_SEPIA, gui.panel.filter_frame},      {vocab::EFFECT_DUSK, gui.panel.filter_frame},
      {vocab::EFFECT_NIGHT, gui.panel.filter_frame},
  };
  QWidget* shown = nullptr;
  for (auto [name, row] : rows)
    if (effect == name) shown = row;
  // Looping over the list above instead would let a later filter entry hide the shared row again:
  // sepia would show it and dusk would hide it.
  for (QWidget* row : {gui.panel.shuchu_frame, gui.panel.shake_frame, gui.panel.flash_frame, gui.panel.filter_frame})
    if (row) row->setVisible(row == shown);
}

// ---- eyedropper ------------------------------------------------------------------------

void start_eyedropper(KinorollGUI& gui) {
  if (gui.preview.cur_preview_cv.empty()) {
    gui.post_status("警告: プレビューが表示されていません", "warning");
    return;
  }
  // Has to be set before the redraw at the end, which depends on it.
  gui.panel.is_eyedropper_active = true;
  if (gui.preview.preview_canvas) gui.preview.preview_canvas->viewport()->setCursor(Qt::CrossCursor);
  gui.post_status("スポイト: プレビュー上の透過させたい色をクリックしてください", "info");
  // While armed the active clip is drawn without its keying, so its own colours show.
  gui.update_preview();
}

// One click, one try: a click outside the picture also disarms the tool, and picking again needs
// another start_eyedropper.
void pick_color_from_canvas(KinorollGUI& gui, const kr::CanvasEvent& e) {
  if (!gui.panel.is_eyedropper_active) return;
  // Taken while still armed, from the picture drawn without keying; the redraw after disarming
  // brings the keying back.
  take_picked_colour(gui, e);
  gui.panel.is_eyedropper_active = false;
  if (gui.preview.preview_canvas) gui.preview.preview_canvas->viewport()->setCursor(Qt::ArrowCursor);
  gui.update_preview();
}
