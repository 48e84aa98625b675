#pragma once
// The one main window object. It owns all editor state; its operations are defined in
// the folder of the subsystem they belong to (timeline/, preview/, panel/, ...).
// Each subsystem keeps its members in its own section below.
#include <QMainWindow>
#include <QPointF>
#include <QRectF>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/canvas_view.h"
#include "model/document.h"
#include "model/track_table.h"
#include "render/render_context.h"
#include "util/panel_var.h"

#include <opencv2/core/mat.hpp>

class QButtonGroup;
class QComboBox;
class QFrame;
class QGraphicsItem;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace kr {
class TimelineCanvas;   // timeline/timeline_canvas.h
struct PreviewGeometry;  // preview/preview_geometry.h
class PictureCache;     // render/picture_cache.h
class SpinBox;        // panel/panel_widgets.h
class PositiveIntEntry;
}  // namespace kr

class KinorollGUI : public QMainWindow {
  Q_OBJECT

 public:
  // `run_startup` false builds the window and state but skips the FFmpeg search, the
  // session file and the auto-load (tests drive those steps themselves).
  explicit KinorollGUI(QWidget* parent = nullptr, bool run_startup = true);
  ~KinorollGUI() override;

  // ---- platform -------------------------------------------------------------
#if defined(__APPLE__)
  static constexpr bool IS_MAC = true;
#else
  static constexpr bool IS_MAC = false;
#endif
#if defined(_WIN32)
  static constexpr bool IS_WIN = true;
#else
  static constexpr bool IS_WIN = false;
#endif
  // Qt falls back through fontconfig; Japanese glyphs come from Noto Sans CJK JP.
  static const char* const UI_FONT;

  // ---- app: shell, status line (app/) ---------------------------------------
  void post_status(const std::string& message, const std::string& level = "info");
  // Any thread; shown on the UI thread in the order posted.
  void post_status_safe(const std::string& message, const std::string& level = "info");
  kr::StringVar status_var{"準備完了"};
  QLabel* status_label = nullptr;

  static std::string get_build_datetime_str();
  // Looks for ffmpeg on PATH, then beside the program; puts a found local copy's folder
  // in front of PATH (once).
  bool check_ffmpeg();
  // Folder searched for a bundled ffmpeg; the executable's folder unless overridden.
  std::string program_folder() const;
  std::optional<std::string> program_folder_override;
  bool has_nvenc = false;
  bool ffmpeg_found = false;
  bool audio_device_open = false;
  // Start-up after the widgets: FFmpeg search, session file, auto-load.
  void startup();
  // Opens a project given on the command line shortly after start (instead of the
  // auto-load).
  void open_on_start(const std::string& path);
  // Opens the audio output (44100 Hz, 16-bit, stereo); false when there is none.
  bool _open_audio_device();

  void setup_styles();
  void create_widgets();
  void set_initial_sash_pos();
  void deselect_all_clips();
  void on_closing();  // close button: writes the session, then closes
  void quit_app();    // "終了": ends the event loop without writing the session
  // Before the program ends, by whatever road: stops playback and recording, cancels an
  // export (its unfinished file is removed) and deletes the playback mixdown.
  void stop_work_for_exit();

  QSplitter* main_paned = nullptr;    // top: column + canvases, bottom: timeline
  QSplitter* canvas_paned = nullptr;  // source | preview
  QFrame* control_column = nullptr;   // fixed 380 px
  kr::CanvasView* canvas = nullptr;          // source canvas
  kr::CanvasView* preview_canvas = nullptr;  // preview canvas
  QWidget* timeline_pane = nullptr;   // filled by create_timeline_panel
  QMenu* file_menu = nullptr;
  QMenu* help_menu = nullptr;

  // Test hooks for the modal dialogs; when empty the real dialogs are shown.
  // ask_save_first: 1 yes, 0 no, -1 cancel.
  struct DialogHooks {
    std::function<int()> ask_save_first;
    std::function<std::optional<std::string>(const std::string& default_name)> save_file;
    std::function<std::optional<std::string>()> open_file;
  } dialogs;

  // ---- model: document, selection, undo (app/document_commands.cpp) ---------
  kr::TrackTable tracks = kr::TrackTable::standard();
  std::vector<std::pair<std::string, int>> track_heights;  // name, row height; table order
  std::vector<kr::ClipPtr> selected_clips;
  kr::ClipPtr active_clip;
  std::vector<kr::ClipPtr> clipboard;
  kr::UndoHistory undo_stack;
  static constexpr size_t MAX_UNDO = kr::UndoHistory::MAX_UNDO;
  double CROSSFADE_SEC = 0.5;

  void save_state();
  // `from_key`: Ctrl+Z (ignored while a text field, spin box or list has the focus).
  void undo(bool from_key = false);
  kr::ClipPtr find_clip_by_id(const std::string& clip_id) const;
  std::optional<std::string> get_track_of_clip(const std::string& clip_id) const;
  static const std::vector<std::string>& get_track_list();
  static std::optional<std::string> get_track_category(const std::string& name);
  // Clears selection and active clip (after the table was replaced).
  void clear_selection();

  // ---- project file and session (app/project_commands.cpp) ------------------
  std::optional<std::string> media_folder_path;
  std::optional<std::string> last_project_path;
  std::string session_file = "kinoroll_session.json";

  void new_project();
  void reset_project();
  void save_project();
  void load_project(std::optional<std::string> path = std::nullopt);
  std::string to_local_path(const std::string& path) const;
  // Writes the project to `path` (no dialog); false and a status message on failure.
  bool _write_project(const std::string& path);
  void load_session_settings();
  void save_session_settings();
  // Project-level settings as the panel holds them now, and a deep copy of the whole
  // document (what the export and the headless renderers work from).
  kr::ProjectSettings project_settings() const;
  kr::Document snapshot_document() const;

  // ---- panel (panel/) -------------------------------------------------------
  static constexpr const char* COL_BASIC = "#E0F7FA";
  static constexpr const char* COL_OUT = "#F3E5F5";
  static constexpr const char* COL_VIDEO = "#E8F5E9";
  static constexpr const char* COL_AUDIO = "#FFFDE7";
  static constexpr const char* COL_EFFECT = "#FFF9C4";

  void create_control_panel(QWidget* parent);  // panel/control_panel.cpp
  void on_preset_changed();
  void set_entry_state(const std::string& state);  // "normal" or "disabled"
  // Repaints a swatch button with a #rrggbb colour.
  static void paint_swatch(QPushButton* button, const std::string& hex);
  // Repaints every swatch from its `_hex` attribute.
  void refresh_color_buttons();
  // W/H entry left or Enter: rebuild region boxes, warn about odd sizes.
  void on_output_size_committed();

  // Column
  kr::BoolVar auto_load_last_project_var{false};
  kr::StringVar render_mode_var{"Normal"};
  QPushButton* btn_open_project = nullptr;
  QPushButton* btn_save_project = nullptr;
  QPushButton* btn_generate = nullptr;
  QProgressBar* progress = nullptr;
  QTabWidget* notebook = nullptr;

  // Tab 0: settings
  QLabel* lbl_folder_path = nullptr;
  QPushButton* btn_select_folder = nullptr;
  kr::BoolVar recursive_search_var{false};
  kr::StringVar basename_var{"anime"};
  kr::IntVar fps_var{30};
  kr::StringVar preset_var{"1920x1080 (横長HD)"};
  QComboBox* preset_combo = nullptr;
  kr::IntVar out_w_var{1920};
  kr::IntVar out_h_var{1080};
  kr::PositiveIntEntry* ent_w = nullptr;
  kr::PositiveIntEntry* ent_h = nullptr;
  kr::StringVar bg_type_var{"単色"};
  std::string bg_color_start_hex = "#000000";
  std::string bg_color_end_hex = "#000000";
  QPushButton* btn_bg_color_start = nullptr;
  QPushButton* btn_bg_color_end = nullptr;
  kr::BoolVar show_waveform_var{false};
  std::string waveform_color_hex = "#ffffff";
  QPushButton* btn_waveform_color = nullptr;
  kr::DoubleVar waveform_x_pct{50.0};
  kr::DoubleVar waveform_y_pct{85.0};
  kr::SpinBox* sb_wf_x = nullptr;
  kr::SpinBox* sb_wf_y = nullptr;

  // Tab 1: video
  kr::StringVar video_layer_var{"Video 1"};
  QComboBox* video_layer_combo = nullptr;
  kr::BoolVar flip_x_var{false};
  kr::BoolVar lock_aspect_var{false};
  kr::StringVar active_image_var{"選択してください"};
  QToolButton* active_image_menu = nullptr;  // its QMenu: active_image_menu->menu()
  kr::StringVar video_zoom_var{"なし"};
  QComboBox* video_zoom_combo = nullptr;
  QVBoxLayout* effect_rows_layout = nullptr;  // holds the four effect parameter rows
  QWidget* shuchu_frame = nullptr;
  QWidget* shake_frame = nullptr;
  QWidget* flash_frame = nullptr;
  QWidget* filter_frame = nullptr;
  kr::DoubleVar shuchu_cx_var{50.0};
  kr::DoubleVar shuchu_cy_var{50.0};
  kr::IntVar shuchu_num_var{100};
  kr::DoubleVar shuchu_radius_var{20.0};
  kr::DoubleVar shake_amp_var{20.0};
  kr::DoubleVar shake_freq_var{0.5};
  kr::StringVar flash_color_var{"白"};
  kr::DoubleVar effect_strength_var{100.0};
  kr::DoubleVar clip_pos_x_var{50.0};
  kr::DoubleVar clip_pos_y_var{50.0};
  kr::DoubleVar clip_scale_var{1.0};
  QWidget* motion_container = nullptr;
  QWidget* motion_detail_frame = nullptr;
  kr::BoolVar use_motion_var{false};
  kr::StringVar clip_pos_x_end_var{"50.0"};  // text, as stored by the panel
  kr::StringVar clip_pos_y_end_var{"50.0"};
  kr::DoubleVar clip_scale_end_var{1.0};
  QWidget* fade_container = nullptr;
  QWidget* row_v4_fade = nullptr;
  kr::BoolVar use_fade_var{false};
  kr::DoubleVar video_fade_in_var{0.0};
  kr::DoubleVar video_fade_out_var{0.0};
  kr::BoolVar auto_crossfade_var{false};
  QWidget* chroma_container = nullptr;
  QWidget* row_v3_chroma = nullptr;
  kr::BoolVar chroma_key_enabled_var{false};
  kr::StringVar chroma_key_var{"グリーン"};
  QComboBox* chroma_key_combo = nullptr;
  QPushButton* btn_eyedropper = nullptr;
  std::string chroma_color_hex = "#00FF00";
  QPushButton* btn_chroma_color = nullptr;
  kr::IntVar chroma_tolerance_var{20};
  kr::IntVar chroma_blur_var{3};
  kr::IntVar chroma_erode_var{0};
  kr::StringVar video_speed_var{"x1.0"};
  QComboBox* video_speed_combo = nullptr;
  kr::BoolVar video_reverse_var{false};
  kr::BoolVar extract_audio_var{true};

  // Tab 2: audio
  kr::StringVar audio_track_var{"Audio 1"};
  kr::IntVar clip_volume_var{100};
  QWidget* audio_fade_container = nullptr;
  QWidget* row_audio_fade = nullptr;
  kr::BoolVar use_audio_fade_var{false};
  kr::DoubleVar fade_in_var{0.0};
  kr::DoubleVar fade_out_var{0.0};
  kr::StringVar mic_device_var{""};
  QComboBox* mic_combo = nullptr;
  QPushButton* btn_record = nullptr;

  // Tab 3: text
  kr::StringVar text_layer_var{"Text 1"};
  kr::StringVar text_anim_var{"なし"};
  QComboBox* text_anim_combo = nullptr;
  QPlainTextEdit* text_input = nullptr;
  QScrollBar* text_scroll = nullptr;
  kr::StringVar font_var{"Yu Gothic"};
  QComboBox* font_combo = nullptr;
  kr::IntVar size_var{40};
  kr::BoolVar bold_var{false};
  std::string text_color_hex = "#ffffff";
  QPushButton* btn_text_color = nullptr;
  kr::BoolVar outline_var{true};
  std::string outline_color_hex = "#000000";
  QPushButton* btn_outline_color = nullptr;
  kr::IntVar outline_width_var{3};
  kr::BoolVar shadow_var{false};
  kr::BoolVar bg_box_var{false};
  std::string bg_box_color_hex = "#000000";
  QPushButton* btn_bg_box_color = nullptr;
  QWidget* text_fade_container = nullptr;
  QWidget* row_text_fade = nullptr;
  kr::BoolVar use_text_fade_var{false};
  kr::DoubleVar text_fade_in_var{0.0};
  kr::DoubleVar text_fade_out_var{0.0};
  kr::DoubleVar angle_var{0.0};

  // Tab 4: shapes
  kr::StringVar shape_layer_var{"Shape 1"};
  kr::StringVar shape_type_var{"四角形"};
  QComboBox* shape_type_combo = nullptr;
  kr::StringVar shape_anim_var{"なし"};
  QComboBox* shape_anim_combo = nullptr;
  QWidget* shape_fade_container = nullptr;
  QWidget* row_shape_fade = nullptr;
  kr::BoolVar use_shape_fade_var{false};
  kr::DoubleVar shape_fade_in_var{0.0};
  kr::DoubleVar shape_fade_out_var{0.0};
  QWidget* shape_config_container = nullptr;
  QWidget* frame_area_config = nullptr;
  QWidget* frame_line_config = nullptr;
  std::string shape_fill_color_hex = "#ff0000";
  QPushButton* btn_shape_fill_color = nullptr;
  kr::IntVar shape_fill_alpha_var{255};
  kr::BoolVar shape_outline_var{false};
  std::string shape_outline_color_hex = "#ffffff";
  QPushButton* btn_shape_outline_color = nullptr;
  kr::IntVar shape_outline_width_var{3};
  QPushButton* btn_line_color = nullptr;
  QWidget* row_s_cap = nullptr;
  QComboBox* cb_start_cap = nullptr;
  QComboBox* cb_end_cap = nullptr;
  kr::StringVar shape_start_cap_var{"なし"};
  kr::StringVar shape_end_cap_var{"なし"};
  QWidget* row_s_arrow_size = nullptr;
  kr::DoubleVar shape_arrow_size_var{20.0};
  kr::DoubleVar shape_arrow_angle_var{35.0};
  kr::DoubleVar shape_angle_var{0.0};

  // Binding and tools. Until their real definitions land these are empty stubs
  // (app/pending_stubs.cpp).
  bool _is_updating_ui = false;
  bool is_eyedropper_active = false;
  void update_selected_clip(bool save_undo = true);  // defined in panel/
  void toggle_motion_ui();                           // defined in panel/
  void toggle_fade_ui();                             // defined in panel/
  void toggle_chroma_ui();                           // defined in panel/
  void toggle_audio_fade_ui();                       // defined in panel/
  void toggle_text_fade_ui();                        // defined in panel/
  void toggle_shape_fade_ui();                       // defined in panel/
  void toggle_shape_fields();                        // defined in panel/
  void start_eyedropper();                           // defined in panel/
  void choose_bg_color_start();                      // defined in panel/
  void choose_bg_color_end();                        // defined in panel/
  void choose_waveform_color();                      // defined in panel/
  void choose_chroma_color();                        // defined in panel/
  void choose_text_color();                          // defined in panel/
  void choose_outline_color();                       // defined in panel/
  void choose_bg_box_color();                        // defined in panel/
  void choose_shape_fill_color();                    // defined in panel/
  void choose_shape_outline_color();                 // defined in panel/
  void apply_text_preset(const std::string& name);   // defined in panel/
  void show_help();                                  // panel/help_window.cpp

  // ---- render (app/render_bridge.cpp) -----------------------------------------
  // The preview's renderer, pointed at the live document and the panel's settings.
  kr::RenderContext& render_context();
  cv::Mat _generate_background(int width, int height);
  cv::Mat get_frame_at_time(double t, int out_w, int out_h, const cv::Mat& base_bg);
  cv::Mat _render_clip_frame(const kr::Json& clip, double t);
  // A copy of `frame` with `pic` laid in after the clip's placement, fades and keying.
  cv::Mat _overlay_clip(const cv::Mat& frame, const cv::Mat& pic, const kr::Json& clip, double t);
  static std::array<int, 4> hex_to_rgba(const std::string& hex, int alpha = 255);
  cv::Mat _render_shapes_on_pic(const cv::Mat& pic, double t, double scale);
  cv::Mat _render_texts_on_pic(const cv::Mat& pic, double t, double scale);
  cv::Mat _render_waveform_on_pic(const cv::Mat& pic, double t, double scale);
  static std::string _get_display_text(const kr::Json& clip, double t);
  static std::string _get_font_file(const std::string& family, bool bold);

  // ---- audio, playback, export ------------------------------------------------
  bool _build_audio_mix();           // defined in app/audio_commands.cpp
  // Playback transport (app/playback.cpp)
  double play_start_realtime = 0.0;  // steady-clock seconds when playback last started
  double play_start_timeline = 0.0;  // playhead when playback last started
  QTimer* update_id = nullptr;       // the pending 30 ms tick while it is active
  QPushButton* btn_play = nullptr;
  void toggle_playback();
  void periodic_update();
  void step_time(int seconds_sign);  // +1 / -1: one frame
  void pause_playback();
  void schedule_playback_tick();
  bool audio_needs_update = false;
  std::optional<std::string> temp_playback_file;
  bool is_playing = false;
  double current_playback_time = 0.0;
  void start_generation_thread();   // defined in app/export_commands.cpp
  // Export (app/export_commands.cpp). While an export runs the generate button reads
  // "キャンセル" and a click on it cancels. The worker renders from a snapshot taken
  // here, so later edits never reach it.
  struct ExportRun;
  std::shared_ptr<ExportRun> export_run;
  void create_animation(double total_time);  // snapshot, then the worker thread
  void cancel_generation();
  bool is_exporting() const;
  std::optional<std::string> last_export_path;  // output of the latest export
  void _finish_generation(const ExportRun* run);
  // Voice-over recording
  bool is_recording = false;
  std::optional<std::string> recording_file_path;
  void refresh_audio_devices();     // defined in app/ (recording)
  void toggle_recording();          // defined in app/ (recording)

  // ---- timeline (timeline/) ---------------------------------------------------
  // Timeline view (timeline/timeline_view.cpp)
  kr::TimelineCanvas* tl_canvas = nullptr;
  kr::StringVar time_var{"00:00.0"};
  std::optional<kr::Json> drag_info;  // a timeline gesture in progress (mouse editing)
  bool is_dragging_timeline = false;
  void draw_clip(const kr::ClipPtr& clip, const std::string& track_name, double y, double h);
  void set_zoom(double factor);
  // x in window coordinates of the canvas; never below 0.
  double get_time_from_x(double x) const;
  double get_track_y(const std::string& track_name) const;
  std::optional<std::string> get_track_from_y(double y) const;
  std::optional<std::string> get_track_at_y(double cy) const;
  double get_snapped_time(double raw_t) const;
  void update_track_labels();
  void update_ruler_position();
  struct TimelineState;
  std::shared_ptr<TimelineState> timeline_state;  // items kept between redraws
  TimelineState& timeline_view_state();
  uint64_t timeline_fingerprint() const;
  double timeline_duration = 60.0;
  double pixels_per_second = 20.0;
  QLabel* time_label = nullptr;     // "00:00.0"; made by create_timeline_panel
  void create_timeline_panel(QWidget* parent);  // defined in timeline/
  void draw_timeline();                         // defined in timeline/
  // Clip commands
  void add_media_scene();           // defined in timeline/
  void add_audio_clip();            // defined in timeline/
  void add_text_object();           // defined in timeline/
  void add_shape_object();          // defined in timeline/
  void copy_clip();                 // defined in timeline/
  void paste_clip();                // defined in timeline/

  // ---- source canvas (source/) ------------------------------------------------
  std::vector<std::string> media_paths;
  int active_image_index = 0;
  bool active_media_is_movie = false;
  // Decoded pictures and open movie readers; emptied when a project is opened or reset.
  // Call these so the owners of the caches can clear what they hold.
  void clear_picture_caches();      // app/project_commands.cpp
  void clear_movie_readers();       // defined in preview/ (the preview's movie readers)
  void select_media_folder();       // defined in source/
  void _scan_media_folder(bool append);  // defined in source/
  void change_active_image();       // defined in source/
  void change_effect();             // defined in source/
  void rebuild_roi_managers();      // defined in source/
  void on_canvas_press_normal(const kr::CanvasEvent& e);  // defined in source/
  void on_canvas_press_ctrl(const kr::CanvasEvent& e);    // defined in source/
  void on_canvas_drag(const kr::CanvasEvent& e);          // defined in source/
  void on_canvas_release(const kr::CanvasEvent& e);       // defined in source/
  void show_canvas_context_menu(const kr::CanvasEvent& e);  // defined in source/

  // ---- preview (preview/) -----------------------------------------------------
  // Preview rendering (preview/preview_view.cpp)
  double preview_scale = 1.0;
  int preview_w_curr = 0;
  int preview_h_curr = 0;
  cv::Mat cur_preview_cv;               // last composed frame, BGR, output size
  QGraphicsItem* preview_photo = nullptr;
  bool is_dragging_preview = false;
  bool is_drawing_shape = false;
  QPointF shape_draw_start_pos{0, 0};
  QPointF shape_draw_current_pos{0, 0};
  std::optional<std::array<double, 4>> last_waveform_rect_ui;  // x1, y1, x2, y2
  std::optional<kr::Json> preview_drag_data;  // a preview gesture in progress
  // Placement boxes; does nothing while none exist.
  void sync_preview_roi_boxes();
  // Current preview geometry; nothing before layout or without an output size.
  std::optional<kr::PreviewGeometry> preview_geometry() const;
  // The decoded pictures shared by the preview, the source canvas and the export.
  static kr::PictureCache& picture_cache();
  struct PreviewState;
  std::shared_ptr<PreviewState> preview_state;
  PreviewState& preview_view_state();
  void _draw_preview_picture(const kr::PreviewGeometry& g, double t);
  void _draw_shape_rubber_band();
  void _draw_motion_path(const kr::PreviewGeometry& g);
  void _draw_active_outline(const kr::PreviewGeometry& g, double t);
  QGraphicsItem* _add_preview_label(const std::string& text, QPointF centre, int points);
  std::pair<double, double> _measure_caption(const kr::Json& clip, double t, double scale);
  void update_preview();            // defined in preview/
  void on_preview_press(const kr::CanvasEvent& e);    // defined in preview/
  void on_preview_drag(const kr::CanvasEvent& e);     // defined in preview/
  void on_preview_release(const kr::CanvasEvent& e);  // defined in preview/
  void on_preview_wheel(const kr::CanvasEvent& e);    // defined in preview/

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void bind_keys();
  void build_menu();
  void apply_project_settings(const kr::ProjectSettings& s);
  bool quitting_ = false;
  bool closing_ = false;
  QTimer* auto_load_timer_ = nullptr;
};
