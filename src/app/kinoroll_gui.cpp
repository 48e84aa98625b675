// The main window: start-up order, status line, closing. Its layout, menu and keys are
// made in app/window_layout.cpp.
#include "app/folder_choice.h"
#include "app/kinoroll_gui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <filesystem>

#include "app/autosave.h"
#include "app/export_commands.h"
#include "app/ffmpeg_lookup.h"
#include "app/project_commands.h"
#include "app/recording_commands.h"
#include "app/version.h"
#include "app/window_layout.h"
#include "audio/music_stream.h"
#include "model/media_library.h"
#include "model/recovery_file.h"
#include "panel/panel_tools.h"
#include "render/book_source.h"
#include "render/engine_context.h"
#include "source/media_panel.h"
#include "source/region_selection.h"

const char* const KinorollGUI::UI_FONT =
    KinorollGUI::IS_MAC ? "Hiragino Kaku Gothic ProN" : (KinorollGUI::IS_WIN ? "Yu Gothic UI" : "Arial");

namespace {

// Before the program ends, by whatever road: stops playback and recording, cancels an
// export (its unfinished file is removed) and deletes the playback mixdown.
void stop_work_for_exit(KinorollGUI& gui) {
  if (gui.playback.is_playing) gui.pause_playback();
  // Stopping keeps the narration recorded so far.
  if (gui.playback.is_recording) toggle_recording(gui);
  cancel_generation(gui);
  gui.exporting.export_run.reset();  // waits for the worker, which removes its unfinished file
  gui.playback.music.unload();
  gui.remove_playback_mix();
}

}  // namespace

KinorollGUI::KinorollGUI(QWidget* parent, bool run_startup) : QMainWindow(parent) {
  preview.engine = std::make_shared<kr::EngineContext>(diagnostics_sink());
  update_title();
  resize(1400, 900);
  setMinimumSize(1000, 700);
  setAcceptDrops(true);

  shell.audio_device_open = kr::open_audio_device(diagnostics_sink());

  for (const auto& name : kr::get_track_list())
    timeline.track_heights.emplace_back(name, kr::default_track_height(name));

  setup_styles();
  create_widgets(*this);

  panel.active_image_var.trace([this] { change_active_image(*this); });
  panel.shape_type_var.trace([this] { toggle_shape_fields(*this); });
  bind_keys(*this);

  document.subscribe([this](const kr::DocumentChange& c) { on_document_changed(c); });
  document.subscribe_modified([this](bool) { update_title(); });
  // Leaving a field ends its live edit: what is typed next is a step of its own.
  connect(qApp, &QApplication::focusChanged, this, [this] { document.close_merge(); });

  if (run_startup) startup();
}

KinorollGUI::~KinorollGUI() {
  stop_work_for_exit(*this);
  // The region boxes own items of the source canvas, which goes with the widgets.
  source.active_roi = nullptr;
  source.roi_manager.reset();
  source.roi_manager_end.reset();
  // Placement boxes own items of the preview's scene: they go before the scene does.
  preview.preview_roi.reset();
  preview.preview_roi_end.reset();
  // Widgets go first, while the panel variables they write to still exist.
  delete takeCentralWidget();
}

void KinorollGUI::startup() {
  shell.ffmpeg_found = check_ffmpeg();
  if (!shell.ffmpeg_found) {
    post_status(std::string("警告: FFmpegが見つかりません。同じフォルダにffmpeg") + (IS_WIN ? ".exe" : "") +
                    "を置いてください。",
                "error");
    if (panel.btn_generate) panel.btn_generate->setEnabled(false);
  } else {
    QTimer::singleShot(500, this, [this] { refresh_audio_devices(*this); });
  }

  load_session_settings(*this);
  // Unsaved work lives in the user's state folder; the question about work an editor
  // left behind comes first, before anything is opened.
  const std::string recovery = kr::recovery_folder();
  start_autosave(*this, recovery);
  QTimer::singleShot(0, this, [this, recovery] { offer_recovery(*this, recovery); });

  if (!panel.auto_load_last_project_var.get()) return;
  std::error_code ec;
  if (last_project_path && std::filesystem::is_regular_file(*last_project_path, ec)) {
    const std::string path = *last_project_path;
    schedule_start_load(*this, 100, [this, path] { load_project(path); });
  } else if (document.settings().media_folder_path && std::filesystem::is_directory(*document.settings().media_folder_path, ec)) {
    // The remembered folder's media make the new, untouched document's list.
    schedule_start_load(*this, 150, [this] {
      kr::Document fresh;
      fresh.settings.media_folder_path = document.settings().media_folder_path;
      fresh.settings.media_paths =
          kr::scan_media_folder(*fresh.settings.media_folder_path, {}, false, panel.recursive_search_var.get(),
                                kr::book_page_lister(diagnostics_sink()))
              .value_or(std::vector<std::string>{});
      document.replace(std::move(fresh));
    });
  }
}

void KinorollGUI::open_on_start(const std::string& path) {
  // A project named on the command line wins over the remembered one.
  schedule_start_load(*this, 100, [this, path] { load_project(path); });
}

std::string KinorollGUI::get_build_datetime_str() {
  const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  if (exe.isEmpty()) return "不明";
  const QFileInfo info(exe);
  if (!info.exists()) return "不明";
  const QDateTime t = info.lastModified().toLocalTime();
  if (!t.isValid()) return "不明";
  return t.toString("yyMMdd-HHmm").toStdString();
}

std::string KinorollGUI::program_folder() const {
  if (shell.program_folder_override) return *shell.program_folder_override;
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString() : "";
}

bool KinorollGUI::check_ffmpeg() { return kr::locate_ffmpeg(program_folder(), IS_WIN, IS_MAC); }

void KinorollGUI::post_status(const std::string& message, const std::string& /*level*/) {
  // Every level looks the same on the status line.
  shell.status_var.set(message);
}

void KinorollGUI::post_status_safe(const std::string& message, const std::string& level) {
  // Queued events to one receiver are delivered in the order posted.
  QMetaObject::invokeMethod(
      this, [this, message, level] { post_status(message, level); }, Qt::QueuedConnection);
}

void KinorollGUI::report_diagnostic(kr::Level level, const std::string& message) {
  kr::report({}, level, message);  // standard error
  if (level == kr::Level::Info) return;
  // On the UI thread at once, so a status the caller posts next still has the last word.
  if (QThread::currentThread() == thread()) post_status(message, kr::level_name(level));
  else post_status_safe(message, kr::level_name(level));
}

kr::DiagnosticSink KinorollGUI::diagnostics_sink() {
  return [this](kr::Level level, const std::string& message) { report_diagnostic(level, message); };
}

void KinorollGUI::deselect_all_clips() {
  if (timeline.selected_clips.empty() && !timeline.active_clip) return;
  timeline.selected_clips.clear();
  timeline.active_clip.reset();
  draw_timeline();
  update_preview();
  rebuild_roi_managers(*this);
  post_status("クリップの選択を解除しました", "info");
}

void KinorollGUI::show_warning(const std::string& title, const std::string& text) {
  if (shell.dialogs.warning) {
    shell.dialogs.warning(title, text);
    return;
  }
  QMessageBox::warning(this, QString::fromStdString(title), QString::fromStdString(text));
}

std::optional<std::string> choose_folder(KinorollGUI& gui, const char* title) {
  if (gui.shell.dialogs.choose_folder) return gui.shell.dialogs.choose_folder();
  const QString chosen = QFileDialog::getExistingDirectory(&gui, title);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

void KinorollGUI::save_session_on_exit() {
  if (shell.closing) return;
  shell.closing = true;
  save_session_settings(*this);
}

void KinorollGUI::on_closing() {
  save_session_on_exit();
  close();
}

void KinorollGUI::quit_app(bool ask) {
  if (ask && !settle_unsaved_changes()) return;
  shell.quitting = true;
  // A signal is no normal end: the session stays as the last normal end left it.
  if (ask) save_session_on_exit();
  stop_work_for_exit(*this);  // a take being recorded joins the document here
  // Asked: the answer settled the work. Not asked (a quit signal): the work stays kept,
  // up to the last change, for the next start to offer.
  if (ask) remove_recovery_file(*this);
  else write_recovery_file(*this);
  // exit(), not quit(): quit() would close the windows and run the close handler.
  QCoreApplication::exit(0);
}

void KinorollGUI::closeEvent(QCloseEvent* e) {
  if (!shell.quitting && !settle_unsaved_changes()) {
    shell.closing = false;
    e->ignore();
    return;
  }
  if (!shell.quitting) save_session_on_exit();
  if (!shell.quitting) remove_recovery_file(*this);
  // A narration still being recorded is finished properly rather than cut off.
  if (playback.recording_process) finish_recorder(*this);
  // Secondary windows (help) would otherwise keep the program running.
  for (QWidget* w : findChildren<QWidget*>())
    if (w->isWindow() && w->isVisible()) w->close();
  remove_playback_mix();
  e->accept();
}

