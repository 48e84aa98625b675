/*
 * Holds the panel's state in one plain struct with ready defaults, grouped by tab. Variables carry
 * the values and notify their bound widgets, colours are bare strings that have to be painted onto
 * their swatches by hand, and the widget pointers start null and are filled in elsewhere. Other
 * code reaches the members by name or through member pointers, so a renamed or retyped member also
 * touches the field tables and the colour choosers.
 */
#pragma once
// The property panel's room: every panel variable (what the fields show and what a new
// clip is made from), the widgets that show them, and the colours kept as #rrggbb text.
#include <string>

#include "model/vocabulary.h"
#include "panel/output_presets.h"
#include "util/panel_var.h"

// Only pointers to these widgets are kept, so declarations are enough here; code that calls them
// includes the Qt headers itself.
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace kr {

class SpinBox;           // panel/panel_widgets.h
class PositiveIntEntry;  // panel/panel_widgets.h
class PathLabel;         // panel/panel_widgets.h

struct PanelRoom {
  // Group backgrounds.
  static constexpr const char* COL_BASIC = "#E0F7FA";
  static constexpr const char* COL_OUT = "#F3E5F5";
  static constexpr const char* COL_VIDEO = "#E8F5E9";
  static constexpr const char* COL_AUDIO = "#FFFDE7";
  static constexpr const char* COL_EFFECT = "#FFF9C4";

  // Column
  BoolVar auto_load_last_project_var{false};
  QPushButton* btn_open_project = nullptr;
  QPushButton* btn_save_project = nullptr;
  QPushButton* btn_generate = nullptr;
  QProgressBar* progress = nullptr;
  QTabWidget* notebook = nullptr;

  // Tab 0: settings
  kr::PathLabel* lbl_folder_path = nullptr;
  QPushButton* btn_select_folder = nullptr;
  BoolVar recursive_search_var{false};
  StringVar basename_var{"anime"};
  IntVar fps_var{30};
  // The starting name and the 1920 x 1080 below describe the same preset, so changing one means
  // changing the other.
  StringVar preset_var{OUTPUT_PRESETS[0].name};
  QComboBox* preset_combo = nullptr;
  IntVar out_w_var{1920};
  IntVar out_h_var{1080};
  // These take digits only, from 1 to 99999, and go back to the last good number when left empty.
  PositiveIntEntry* ent_w = nullptr;
  PositiveIntEntry* ent_h = nullptr;
  StringVar bg_type_var{vocab::BG_SOLID};
  // A change here reaches the swatch only through paint_swatch, since a string has no trace.
  std::string bg_color_start_hex = "#000000";
  std::string bg_color_end_hex = "#000000";
  QPushButton* btn_bg_color_start = nullptr;
  QPushButton* btn_bg_color_end = nullptr;
  BoolVar show_waveform_var{false};
  std::string waveform_color_hex = "#ffffff";
  QPushButton* btn_waveform_color = nullptr;
  DoubleVar waveform_x_pct{50.0};
  DoubleVar waveform_y_pct{85.0};
  SpinBox* sb_wf_x = nullptr;
  SpinBox* sb_wf_y = nullptr;

  // Tab 1: video
  StringVar video_layer_var{vocab::VIDEO_TRACKS[0]};
  QComboBox* video_layer_combo = nullptr;
  BoolVar flip_x_var{false};
  // No field table lists this, so the scene read and show functions leave it alone.
  BoolVar lock_aspect_var{false};
  StringVar active_image_var{"選択してください"};
  QToolButton* active_image_menu = nullptr;  // its QMenu: active_image_menu->menu()
  StringVar video_zoom_var{vocab::EFFECT_NONE};
  QComboBox* video_zoom_combo = nullptr;
  QVBoxLayout* effect_rows_layout = nullptr;  // holds the four effect parameter rows
  QWidget* shuchu_frame = nullptr;
  QWidget* shake_frame = nullptr;
  QWidget* flash_frame = nullptr;
  // One row serves the monochrome, sepia, dusk and night effects.
  QWidget* filter_frame = nullptr;
  DoubleVar shuchu_cx_var{50.0};
  DoubleVar shuchu_cy_var{50.0};
  IntVar shuchu_num_var{100};
  DoubleVar shuchu_radius_var{20.0};
  DoubleVar shake_amp_var{20.0};
  DoubleVar shake_freq_var{0.5};
  StringVar flash_color_var{vocab::FLASH_WHITE};
  DoubleVar effect_strength_var{100.0};
  DoubleVar clip_pos_x_var{50.0};
  DoubleVar clip_pos_y_var{50.0};
  DoubleVar clip_scale_var{1.0};
  QWidget* motion_container = nullptr;
  // Visible while use_motion_var is set; hiding it leaves the end values as they were.
  QWidget* motion_detail_frame = nullptr;
  BoolVar use_motion_var{false};
  StringVar clip_pos_x_end_var{"50.0"};  // text, as stored by the panel
  StringVar clip_pos_y_end_var{"50.0"};
  DoubleVar clip_scale_end_var{1.0};
  QWidget* fade_container = nullptr;
  QWidget* row_v4_fade = nullptr;
  BoolVar use_fade_var{false};
  DoubleVar video_fade_in_var{0.0};
  DoubleVar video_fade_out_var{0.0};
  BoolVar auto_crossfade_var{false};
  // Outside the scene field table, so whoever selects a scene has to set it separately.
  DoubleVar scene_duration_var{5.0};  // seconds of the next scene, or of the selected one
  QWidget* chroma_container = nullptr;
  QWidget* row_v3_chroma = nullptr;
  BoolVar chroma_key_enabled_var{false};
  // Picking a colour with the dialog or the eyedropper switches this to vocab::KEY_CUSTOM.
  StringVar chroma_key_var{vocab::KEY_GREEN};
  QComboBox* chroma_key_combo = nullptr;
  QPushButton* btn_eyedropper = nullptr;
  // Upper case here, but colours from the Qt dialog come back in lower case, so a plain text
  // comparison tells #00FF00 and #00ff00 apart.
  std::string chroma_color_hex = "#00FF00";
  QPushButton* btn_chroma_color = nullptr;
  IntVar chroma_tolerance_var{20};
  IntVar chroma_blur_var{3};
  IntVar chroma_erode_var{0};
  StringVar video_speed_var{vocab::SPEED_NORMAL};
  QComboBox* video_speed_combo = nullptr;
  BoolVar video_reverse_var{false};
  BoolVar extract_audio_var{true};

  // Tab 2: audio
  StringVar audio_track_var{vocab::AUDIO_TRACKS[0]};
  IntVar clip_volume_var{100};
  QWidget* audio_fade_container = nullptr;
  QWidget* row_audio_fade = nullptr;
  BoolVar use_audio_fade_var{false};
  // Audio fade lengths in spite of the bare names; video, text and shape have prefixed pairs.
  DoubleVar fade_in_var{0.0};
  DoubleVar fade_out_var{0.0};
  StringVar mic_device_var{""};
  QComboBox* mic_combo = nullptr;
  QPushButton* btn_record = nullptr;

  // Tab 3: text
  StringVar text_layer_var{vocab::TEXT_TRACKS[0]};
  StringVar text_anim_var{vocab::ANIM_NONE};
  QComboBox* text_anim_combo = nullptr;
  // The caption text has no variable; it lives in this widget and has to be read and written apart
  // from read_text_fields and show_text_fields.
  QPlainTextEdit* text_input = nullptr;
  QScrollBar* text_scroll = nullptr;
  StringVar font_var{"Yu Gothic"};
  QComboBox* font_combo = nullptr;
  IntVar size_var{40};
  BoolVar bold_var{false};
  std::string text_color_hex = "#ffffff";
  QPushButton* btn_text_color = nullptr;
  BoolVar outline_var{true};
  std::string outline_color_hex = "#000000";
  QPushButton* btn_outline_color = nullptr;
  IntVar outline_width_var{3};
  BoolVar shadow_var{false};
  BoolVar bg_box_var{false};
  std::string bg_box_color_hex = "#000000";
  QPushButton* btn_bg_box_color = nullptr;
  QWidget* text_fade_container = nullptr;
  QWidget* row_text_fade = nullptr;
  BoolVar use_text_fade_var{false};
  DoubleVar text_fade_in_var{0.0};
  DoubleVar text_fade_out_var{0.0};
  DoubleVar angle_var{0.0};

  // Tab 4: shapes
  StringVar shape_layer_var{vocab::SHAPE_TRACKS[0]};
  StringVar shape_type_var{vocab::SHAPE_RECTANGLE};
  QComboBox* shape_type_combo = nullptr;
  StringVar shape_anim_var{vocab::ANIM_NONE};
  QComboBox* shape_anim_combo = nullptr;
  QWidget* shape_fade_container = nullptr;
  QWidget* row_shape_fade = nullptr;
  BoolVar use_shape_fade_var{false};
  DoubleVar shape_fade_in_var{0.0};
  DoubleVar shape_fade_out_var{0.0};
  QWidget* shape_config_container = nullptr;
  // toggle_shape_fields shows exactly one of these two: the line frame for vocab::SHAPE_LINE, the
  // area frame for any other shape.
  QWidget* frame_area_config = nullptr;
  QWidget* frame_line_config = nullptr;
  std::string shape_fill_color_hex = "#ff0000";
  QPushButton* btn_shape_fill_color = nullptr;
  IntVar shape_fill_alpha_var{255};
  BoolVar shape_outline_var{false};
  std::string shape_outline_color_hex = "#ffffff";
  QPushButton* btn_shape_outline_color = nullptr;
  IntVar shape_outline_width_var{3};
  QPushButton* btn_line_color = nullptr;
  QWidget* row_s_cap = nullptr;
  QComboBox* cb_start_cap = nullptr;
  QComboBox* cb_end_cap = nullptr;
  StringVar shape_start_cap_var{vocab::CAP_NONE};
  StringVar shape_end_cap_var{vocab::CAP_NONE};
  // Needs a line with an arrow at one end or both; a rectangle keeps it hidden even if a cap is
  // still set to arrow.
  QWidget* row_s_arrow_size = nullptr;
  DoubleVar shape_arrow_size_var{20.0};
  DoubleVar shape_arrow_angle_var{35.0};
  DoubleVar shape_angle_var{0.0};

  bool _is_updating_ui = false;  // the panel is being filled from a clip
  bool _showing_settings = false;  // the settings tab is being filled from the document
  // Set by start_eyedropper and cleared by the next click on the preview, whether or not that
  // click gave a colour.
  bool is_eyedropper_active = false;
};

}  // namespace kr
