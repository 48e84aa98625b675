#pragma once
// The one main window object. It owns all editor state; its operations are defined in
// the folder of the subsystem they belong to (timeline/, preview/, panel/, ...).
// Each subsystem keeps its members in its own section below.
#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"
#include "model/track_table.h"
#include "util/panel_var.h"

class QLabel;

class KinorollGUI : public QMainWindow {
  Q_OBJECT

 public:
  explicit KinorollGUI(QWidget* parent = nullptr);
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

  // ---- app: shell, status line (app/) ---------------------------------------
  void post_status(const std::string& message, const std::string& level = "info");
  void post_status_safe(const std::string& message, const std::string& level = "info");
  kr::StringVar status_var{"準備完了"};

  // ---- model: document, selection, undo (app/document_commands.cpp) ---------
  kr::TrackTable tracks = kr::TrackTable::standard();
  std::vector<kr::ClipPtr> selected_clips;
  kr::ClipPtr active_clip;
  kr::UndoHistory undo_stack;
  static constexpr size_t MAX_UNDO = kr::UndoHistory::MAX_UNDO;
  double CROSSFADE_SEC = 0.5;

  // ---- project file and session (app/project_commands.cpp) ------------------
  std::optional<std::string> media_folder_path;
  std::optional<std::string> last_project_path;
  std::string session_file = "kinoroll_session.json";

  // ---- panel (panel/) -------------------------------------------------------

  // ---- render (app/render_bridge.cpp) -----------------------------------------

  // ---- audio, playback, export ------------------------------------------------

  // ---- timeline (timeline/) ---------------------------------------------------

  // ---- source canvas (source/) ------------------------------------------------

  // ---- preview (preview/) -----------------------------------------------------

 private:
  QLabel* status_label_ = nullptr;
};
