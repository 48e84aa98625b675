// The main window: start-up order, window layout, menus, keys, status line, closing.
#include "app/folder_choice.h"
#include "app/kinoroll_gui.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QThread>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "app/autosave.h"
#include "app/ffmpeg_lookup.h"
#include "app/version.h"
#include "audio/music_stream.h"
#include "model/media_library.h"
#include "model/recovery_file.h"
#include "panel/control_panel.h"
#include "panel/help_window.h"
#include "panel/panel_tools.h"
#include "preview/preview_mouse.h"
#include "render/book_source.h"
#include "render/engine_context.h"
#include "panel/field_names.h"
#include "source/media_panel.h"
#include "source/panel_box_commands.h"
#include "source/region_selection.h"
#include "timeline/clip_editing.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_layout.h"
#include "timeline/timeline_view.h"

const char* const KinorollGUI::UI_FONT =
    KinorollGUI::IS_MAC ? "Hiragino Kaku Gothic ProN" : (KinorollGUI::IS_WIN ? "Yu Gothic UI" : "Arial");

KinorollGUI::KinorollGUI(QWidget* parent, bool run_startup) : QMainWindow(parent) {
  preview.engine = std::make_shared<kr::EngineContext>(diagnostics_sink());
  update_title();
  resize(1400, 900);
  setMinimumSize(1000, 700);
  setAcceptDrops(true);

  shell.audio_device_open = _open_audio_device();

  for (const auto& name : kr::get_track_list())
    timeline.track_heights.emplace_back(name, kr::default_track_height(name));

  setup_styles();
  create_widgets();

  panel.active_image_var.trace([this] { change_active_image(*this); });
  panel.shape_type_var.trace([this] { toggle_shape_fields(*this); });
  bind_keys();

  document.subscribe([this](const kr::DocumentChange& c) { on_document_changed(c); });
  document.subscribe_modified([this](bool) { update_title(); });
  // Leaving a field ends its live edit: what is typed next is a step of its own.
  connect(qApp, &QApplication::focusChanged, this, [this] { document.close_merge(); });

  if (run_startup) startup();
}

KinorollGUI::~KinorollGUI() {
  stop_work_for_exit();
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
    QTimer::singleShot(500, this, [this] { refresh_audio_devices(); });
  }

  load_session_settings();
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

void KinorollGUI::setup_styles() {
  if (!qApp) return;
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // Latin text in UI_FONT, Japanese from Noto CJK wherever UI_FONT lacks the glyphs.
  QFont f(UI_FONT, 10);
  f.setFamilies({UI_FONT, "Noto Sans CJK JP", "Noto Sans JP", "IPAGothic", "sans-serif"});
  QApplication::setFont(f);
  qApp->setStyleSheet(
      "QPushButton { font-size: 10pt; padding: 2px 6px; }"
      "QPushButton[krStyle=\"accent\"] { font-size: 11pt; font-weight: bold;"
      "  background: #4a7abc; color: white; padding: 4px; }"
      "QPushButton[krStyle=\"accent\"]:disabled { background: #9fb3cf; color: #eeeeee; }"
      "QPushButton[krStyle=\"preset\"] { font-size: 9pt; padding: 1px 4px; }");
}

namespace {

QSplitter* make_splitter(Qt::Orientation orientation, const char* name, int handle, const char* colour,
                         QWidget* parent) {
  auto* s = new QSplitter(orientation, parent);
  s->setObjectName(name);
  s->setHandleWidth(handle);
  s->setChildrenCollapsible(false);
  s->setStyleSheet(QString("QSplitter#%1::handle { background: %2; }").arg(name, colour));
  return s;
}

QLabel* make_status_line(kr::StringVar& status_var, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(status_var.get()), parent);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setContentsMargins(2, 2, 2, 2);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long message must not widen the window.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_var.trace([label, &status_var] { label->setText(QString::fromStdString(status_var.get())); });
  return label;
}

// A titled frame in the canvas split holding one canvas.
kr::CanvasView* make_canvas_frame(QSplitter* split, const char* title, const char* name, const char* colour,
                                  Qt::CursorShape cursor) {
  auto* box = new QGroupBox(QString::fromUtf8(title), split);
  // Never narrower than its title: a window at its smallest still shows it whole.
  box->setMinimumWidth(std::max(200, box->minimumSizeHint().width()));
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(2, 2, 2, 2);
  auto* view = new kr::CanvasView(box);
  view->setAccessibleName(QString::fromUtf8(name));
  view->setBackgroundBrush(QColor(colour));
  view->setStyleSheet(QString("background: %1;").arg(colour));
  view->viewport()->setCursor(cursor);
  l->addWidget(view);
  split->addWidget(box);
  return view;
}

}  // namespace

void KinorollGUI::create_widgets() {
  build_menu();

  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  shell.main_paned = make_splitter(Qt::Vertical, "main_paned", 6, "#999", central);
  outer->addWidget(shell.main_paned, 1);
  shell.status_label = make_status_line(shell.status_var, central);
  outer->addWidget(shell.status_label);

  shell.main_paned->addWidget(create_top_pane());
  route_canvas_gestures();

  shell.timeline_pane = new QWidget(shell.main_paned);
  shell.timeline_pane->setObjectName("timeline_pane");
  shell.timeline_pane->setMinimumHeight(200);
  shell.main_paned->addWidget(shell.timeline_pane);
  shell.main_paned->setStretchFactor(0, 1);
  shell.main_paned->setStretchFactor(1, 1);
  create_timeline_panel(*this, shell.timeline_pane);
  if (timeline.tl_canvas) timeline.tl_canvas->setAccessibleName("タイムライン");
  // Files dropped on a canvas go to the window (a view would take and drop them).
  for (QGraphicsView* view : {static_cast<QGraphicsView*>(source.canvas), static_cast<QGraphicsView*>(preview.preview_canvas),
                              static_cast<QGraphicsView*>(timeline.tl_canvas)}) {
    view->setAcceptDrops(false);
    view->viewport()->setAcceptDrops(false);
  }

  setCentralWidget(central);
  QTimer::singleShot(100, this, [this] { set_initial_sash_pos(); });
}

QWidget* KinorollGUI::create_top_pane() {
  // Control column, then source | preview.
  auto* top = new QWidget(shell.main_paned);
  top->setMinimumHeight(300);
  auto* top_row = new QHBoxLayout(top);
  top_row->setContentsMargins(0, 0, 0, 0);
  top_row->setSpacing(0);

  shell.control_column = new QFrame(top);
  shell.control_column->setFixedWidth(380 + 2 * 5);
  auto* column_layout = new QVBoxLayout(shell.control_column);
  column_layout->setContentsMargins(5, 2, 5, 2);
  top_row->addWidget(shell.control_column);
  create_control_panel(*this, shell.control_column);
  kr::name_fields_after_labels(shell.control_column);

  shell.canvas_paned = make_splitter(Qt::Horizontal, "canvas_paned", 4, "#ccc", top);
  auto* canvas_holder = new QWidget(top);
  auto* canvas_holder_layout = new QVBoxLayout(canvas_holder);
  canvas_holder_layout->setContentsMargins(5, 2, 5, 2);
  canvas_holder_layout->addWidget(shell.canvas_paned);
  top_row->addWidget(canvas_holder, 1);

  source.canvas =
      make_canvas_frame(shell.canvas_paned, "元画像/動画 (カメラワーク編集可能)", "元画像キャンバス", "grey", Qt::CrossCursor);
  preview.preview_canvas = make_canvas_frame(shell.canvas_paned, "プレビュー (クリック選択・ドラッグ操作・トリミング可)", "プレビューキャンバス",
                                             "black", Qt::ArrowCursor);
  shell.canvas_paned->setStretchFactor(0, 1);
  shell.canvas_paned->setStretchFactor(1, 1);
  return top;
}

void KinorollGUI::route_canvas_gestures() {
  // Ctrl (Command on macOS, which Qt also reports as ControlModifier) marks the
  // secondary press on the source canvas.
  source.canvas->on_press = [this](const kr::CanvasEvent& e) {
    if (e.button != Qt::LeftButton) return;
    if (e.modifiers & Qt::ControlModifier)
      on_canvas_press_ctrl(*this, e);
    else
      on_canvas_press_normal(*this, e);
  };
  source.canvas->on_drag = [this](const kr::CanvasEvent& e) {
    if (e.buttons & Qt::LeftButton) on_canvas_drag(*this, e);
  };
  source.canvas->on_release = [this](const kr::CanvasEvent& e) {
    if (e.button == Qt::LeftButton) on_canvas_release(*this, e);
  };
  source.canvas->on_context_menu = [this](const kr::CanvasEvent& e) { show_canvas_context_menu(*this, e); };
  source.canvas->on_motion = [this](const kr::CanvasEvent& e) { hover_panel_box(*this, e); };
  source.canvas->on_key = [this](QKeyEvent* e) { on_panel_box_key(*this, e); };
  // Fitted once per burst of size changes (a sash drag sends many).
  source.canvas->on_resize = [this](int, int) {
    if (source.refit_pending) return;
    source.refit_pending = true;
    QMetaObject::invokeMethod(this, [this] { refit_source_canvas(*this); }, Qt::QueuedConnection);
  };

  preview.preview_canvas->on_press = [this](const kr::CanvasEvent& e) {
    if (e.button != Qt::LeftButton) return;
    // While the eyedropper waits, a press on the preview only picks a colour.
    if (panel.is_eyedropper_active) pick_color_from_canvas(*this, e);
    else on_preview_press(*this, e);
  };
  preview.preview_canvas->on_drag = [this](const kr::CanvasEvent& e) {
    if (e.buttons & Qt::LeftButton) on_preview_drag(*this, e);
  };
  preview.preview_canvas->on_release = [this](const kr::CanvasEvent& e) {
    if (e.button == Qt::LeftButton) on_preview_release(*this, e);
  };
  preview.preview_canvas->on_wheel = [this](const kr::CanvasEvent& e) { on_preview_wheel(*this, e); };
  preview.preview_canvas->on_resize = [this](int, int) { update_preview(); };
}

void KinorollGUI::set_initial_sash_pos() {
  const int h = height();
  if (h <= 400 || !shell.main_paned) return;
  const int total = shell.main_paned->height();
  const int handle = shell.main_paned->handleWidth();
  int top = std::max(0, h - 420);
  // The menu bar and the status line take their share of those 420 px; give the
  // timeline what it lacks to show every row without scrolling, where the top has room.
  if (timeline.tl_canvas && shell.timeline_pane && isVisible()) {
    const int chrome = shell.timeline_pane->height() - timeline.tl_canvas->viewport()->height();
    const int rows = static_cast<int>(std::ceil(kr::track_rows_bottom(timeline.track_heights)));
    const int top_least = shell.main_paned->widget(0)->minimumSizeHint().height();
    top = std::max(std::min(top, total - handle - chrome - rows), std::min(top, top_least));
  }
  shell.main_paned->setSizes({top, std::max(0, total - top - handle)});
}

void KinorollGUI::build_menu() {
  shell.file_menu = menuBar()->addMenu("ファイル");
  shell.file_menu->addAction("新規作成", this, [this] { new_project(); });
  shell.file_menu->addAction("プロジェクトを開く", this, [this] { load_project(); });
  shell.file_menu->addAction("プロジェクトを保存", this, [this] { save_project(); });
  shell.file_menu->addAction("素材の場所を指定…", this, [this] { locate_missing_media(); });
  shell.file_menu->addSeparator();
  shell.file_menu->addAction("元に戻す (Ctrl+Z)", this, [this] { undo(false); });
  shell.file_menu->addAction("やり直し (Ctrl+Y)", this, [this] { redo(false); });
  shell.file_menu->addSeparator();
  shell.file_menu->addAction("終了", this, [this] { quit_app(); });
  shell.help_menu = menuBar()->addMenu("ヘルプ");
  shell.help_menu->addAction("使い方", this, [this] { show_help(*this); });
}

void KinorollGUI::bind_keys() {
  struct Key {
    const char* sequence;
    std::function<void()> action;
  };
  const Key keys[] = {
      {"Ctrl+C", [this] { copy_clip(*this, true); }},
      {"Ctrl+V", [this] { paste_clip(*this, true); }},
      {"Ctrl+Z", [this] { undo(true); }},
      {"Ctrl+Y", [this] { redo(true); }},
      {"Ctrl+Shift+Z", [this] { redo(true); }},
      {"Escape", [this] { deselect_all_clips(); }},
  };
  for (const auto& k : keys) {
    auto* sc = new QShortcut(QKeySequence(k.sequence), this);
    sc->setContext(Qt::WindowShortcut);
    connect(sc, &QShortcut::activated, this, k.action);
  }
}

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
  save_session_settings();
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
  stop_work_for_exit();  // a take being recorded joins the document here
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
  if (playback.recording_process) _finish_recorder();
  // Secondary windows (help) would otherwise keep the program running.
  for (QWidget* w : findChildren<QWidget*>())
    if (w->isWindow() && w->isVisible()) w->close();
  remove_playback_mix();
  e->accept();
}

void KinorollGUI::stop_work_for_exit() {
  if (playback.is_playing) pause_playback();
  // Stopping keeps the narration recorded so far.
  if (playback.is_recording) toggle_recording();
  cancel_generation();
  exporting.export_run.reset();  // waits for the worker, which removes its unfinished file
  playback.music.unload();
  remove_playback_mix();
}

bool KinorollGUI::_open_audio_device() { return kr::open_audio_device(diagnostics_sink()); }
