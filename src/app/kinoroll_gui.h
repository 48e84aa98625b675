#pragma once
// The one main window object. It holds the document and one room of state per
// subsystem; each room is declared in its subsystem's folder. The members below are the
// window's own interface; every subsystem's other operations are free functions
// `name(KinorollGUI& gui, ...)` declared in that subsystem's headers (app/autosave.h,
// source/media_panel.h, timeline/timeline_view.h, preview/preview_mouse.h,
// panel/control_panel.h, ...).
#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/autosave_room.h"
#include "app/export_room.h"
#include "app/playback_room.h"
#include "app/shell_room.h"
#include "model/document.h"
#include "model/editor_document.h"
#include "model/project_file.h"
#include "model/track_table.h"
#include "panel/panel_room.h"
#include "preview/preview_room.h"
#include "render/render_context.h"
#include "source/source_room.h"
#include "source/panel_boxes.h"
#include "timeline/timeline_room.h"
#include "util/diagnostics.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

namespace kr {
struct PreviewGeometry;  // preview/preview_geometry.h
class EngineContext;     // render/engine_context.h
class PictureCache;      // render/picture_cache.h
}  // namespace kr

class KinorollGUI : public QMainWindow {
  Q_OBJECT

 public:
  // `run_startup` false builds the window and state but skips the FFmpeg search, the
  // session file and the auto-load (tests drive those steps themselves).
  explicit KinorollGUI(QWidget* parent = nullptr, bool run_startup = true);
  ~KinorollGUI() override;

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

  // ==== the document ==========================================================
  // Tracks, project settings and media list; every change goes through its edits, and
  // the views refresh themselves from its notices (on_document_changed).
  kr::EditorDocument document;
  static constexpr size_t MAX_UNDO = kr::EditorDocument::MAX_UNDO;
  double CROSSFADE_SEC = 0.5;
  std::optional<std::string> last_project_path;

  // ==== rooms =================================================================
  kr::ShellRoom shell;
  kr::TimelineRoom timeline;
  kr::PreviewRoom preview;
  kr::SourceRoom source;
  kr::PanelBoxesRoom panel_boxes;
  kr::PanelRoom panel;
  kr::PlaybackRoom playback;
  kr::ExportRoom exporting;
  kr::AutosaveRoom autosave;

  // ==== shell: start-up, status line, closing ====================================
  void post_status(const std::string& message, const std::string& level = "info");
  // Any thread; shown on the UI thread in the order posted.
  void post_status_safe(const std::string& message, const std::string& level = "info");
  // The engine's messages and the window's own diagnostics: all of them to standard
  // error, warnings and errors on the status line too. Any thread.
  void report_diagnostic(kr::Level level, const std::string& message);
  kr::DiagnosticSink diagnostics_sink();
  static std::string get_build_datetime_str();
  // Looks for ffmpeg on PATH, then beside the program; puts a found local copy's folder
  // in front of PATH (once).
  bool check_ffmpeg();
  std::string program_folder() const;
  // Start-up after the widgets: FFmpeg search, session file, auto-load.
  void startup();
  // Opens a project given on the command line shortly after start (instead of the
  // auto-load).
  void open_on_start(const std::string& path);
  void deselect_all_clips();
  // A modal warning box (or the test hook in its place).
  void show_warning(const std::string& title, const std::string& text);
  void on_closing();  // close button: writes the session, then closes
  // "終了": writes the session and ends the event loop; `ask`: offers to save unsaved
  // changes first (a quit signal does not ask, nor write the session).
  void quit_app(bool ask = true);
  // Every end of the program writes the session once, however it comes.
  void save_session_on_exit();

  // ==== document: selection, undo, project file, session =======================
  // `from_key`: Ctrl+Z, Ctrl+Y or Ctrl+Shift+Z (ignored while a text field, spin box or
  // list has the focus: the field undoes its own typing).
  void undo(bool from_key = false);
  void redo(bool from_key = false);
  // Every view follows the document from here: timeline, preview, panel, region boxes,
  // media menu, the title's changed mark.
  void on_document_changed(const kr::DocumentChange& change);
  // "● " in front of the project's name while the document differs from its file.
  void update_title();
  kr::ClipPtr find_clip_by_id(const std::string& clip_id) const;
  std::optional<std::string> get_track_of_clip(const std::string& clip_id) const;
  static const std::vector<std::string>& get_track_list();
  static std::optional<std::string> get_track_category(const std::string& name);
  // Clears selection and active clip (after the table was replaced).
  void clear_selection();
  // A text field, spin box or list has the keyboard focus: editing keys are its own.
  bool _focus_in_text_input() const;

  void new_project();
  // "現在のプロジェクトを保存しますか？": 1 yes, 0 no, -1 cancel (or the test hook).
  int ask_save_first();
  // Before the document is replaced or the editor ends: asks only when it has changes
  // since it was saved; false when the user cancelled or the save failed.
  bool settle_unsaved_changes();
  // Asks for a file name and writes; false when the dialog was cancelled or the write failed.
  bool save_project();
  void load_project(std::optional<std::string> path = std::nullopt);
  // Where stored media paths are looked for now (project folder, media folder).
  kr::RelocationContext relocation_context();
  // Writes the project to `path` (no dialog); false and a status message on failure.
  bool _write_project(const std::string& path);

  // Fills the tab of the clip's kind from it and makes it the active clip; the panel's
  // writes back are blocked until the event loop is next idle, so showing never edits.
  void reflect_clip_to_ui(const kr::ClipPtr& clip);
  // Writes the panel (and the region boxes) into the active clip. A committing change
  // closes the step; live changes of one field of one clip (typing, a drag) merge into one.
  void update_selected_clip(bool save_undo = true, kr::EditOrigin origin = kr::EditOrigin::Panel);

  // ==== views: timeline, preview, decoded pictures ==================================
  void draw_timeline();
  void update_preview();
  // The preview's renderer pointed at the live document and the panel's view options.
  kr::RenderContext& preview_renderer();
  // Current preview geometry; nothing before layout or without an output size.
  std::optional<kr::PreviewGeometry> preview_geometry() const;
  // The decoded pictures shared by the preview, the source canvas and the export.
  kr::PictureCache& picture_cache() const;
  kr::EngineContext& engine() const { return *preview.engine; }
  // Decoded pictures and open movie readers; emptied when a project is opened or reset.
  void clear_picture_caches();
  void clear_movie_readers();

  // ==== playback, mixdown, recording =============================================
  // Stops the music and deletes playback's stretches of mixdown; the closing window
  // calls it, so no mixdown outlives the window.
  void remove_playback_mix();
  void toggle_playback();
  void step_time(int seconds_sign);  // +1 / -1: one frame
  // Moves the playhead and its time label; the caller redraws.
  void set_playhead(double t);
  void pause_playback();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
};
