// The window's layout: the style, the menu, the control column beside the source and
// preview canvases over the timeline, the status line, the canvases' mouse routing and the
// keys.
#include "app/window_layout.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QShortcut>
#include <QSplitter>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/kinoroll_gui.h"
#include "app/media_relocation.h"
#include "panel/control_panel.h"
#include "panel/field_names.h"
#include "panel/help_window.h"
#include "panel/panel_tools.h"
#include "preview/preview_mouse.h"
#include "source/media_panel.h"
#include "source/panel_box_commands.h"
#include "source/region_selection.h"
#include "timeline/clip_editing.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_layout.h"
#include "timeline/timeline_view.h"

// Needs the QApplication to exist and does nothing before that. The sheet picks buttons by their
// krStyle property; Qt does not restyle a widget when such a property changes later, so code that
// switches it must unpolish and polish the button, as show_record_button does.
void setup_styles() {
  if (!qApp) return;
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // Latin text in UI_FONT, Japanese from Noto CJK wherever UI_FONT lacks the glyphs.
  QFont f(KinorollGUI::UI_FONT, 10);
  f.setFamilies({KinorollGUI::UI_FONT, "Noto Sans CJK JP", "Noto Sans JP", "IPAGothic", "sans-serif"});
  QApplication::setFont(f);
  qApp->setStyleSheet(
      "QPushButton { font-size: 10pt; padding: 2px 6px; }"
      "QPushButton[krStyle=\"accent\"] { font-size: 11pt; font-weight: bold;"
      "  background: #4a7abc; color: white; padding: 4px; }"
      "QPushButton[krStyle=\"accent\"]:disabled { background: #9fb3cf; color: #eeeeee; }"
      "QPushButton[krStyle=\"preset\"] { font-size: 9pt; padding: 1px 4px; }");
}

namespace {

// The object name is also the selector in the style sheet. A sheet reaches child widgets as well,
// so without the name the main splitter's handle colour would spread to the canvas splitter nested
// inside it.
QSplitter* make_splitter(Qt::Orientation orientation, const char* name, int handle, const char* colour,
                         QWidget* parent) {
  auto* s = new QSplitter(orientation, parent);
  s->setObjectName(name);
  s->setHandleWidth(handle);
  // Dragging a handle stops at a pane's minimum size instead of folding the pane away.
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
  // The callback holds the label's pointer and a reference to the variable, so the variable must
  // stay at its address, and must not be set once the label is gone.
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
  // The cursor goes on the viewport, the child widget that covers the view's area and lies under
  // the mouse.
  view->viewport()->setCursor(cursor);
  l->addWidget(view);
  split->addWidget(box);
  return view;
}

// Builds the upper half from left to right. The control panel is made first, and the two canvas
// pointers are set only afterwards, so nothing that runs while the panel is being built may rely
// on them.
QWidget* create_top_pane(KinorollGUI& gui) {
  kr::ShellRoom& shell = gui.shell;
  // Control column, then source | preview.
  auto* top = new QWidget(shell.main_paned);
  top->setMinimumHeight(300);
  auto* top_row = new QHBoxLayout(top);
  top_row->setContentsMargins(0, 0, 0, 0);
  top_row->setSpacing(0);

  shell.control_column = new QFrame(top);
  // 380 px for the controls plus the 5 px margin on either side set below, 390 px in all; changing
  // those margins means changing this sum.
  shell.control_column->setFixedWidth(380 + 2 * 5);
  auto* column_layout = new QVBoxLayout(shell.control_column);
  column_layout->setContentsMargins(5, 2, 5, 2);
  top_row->addWidget(shell.control_column);
  create_control_panel(gui, shell.control_column);
  // Has to follow create_control_panel, which puts the fields and labels into the column.
  kr::name_fields_after_labels(shell.control_column);

  shell.canvas_paned = make_splitter(Qt::Horizontal, "canvas_paned", 4, "#ccc", top);
  auto* canvas_holder = new QWidget(top);
  auto* canvas_holder_layout = new QVBoxLayout(canvas_holder);
  canvas_holder_layout->setContentsMargins(5, 2, 5, 2);
  canvas_holder_layout->addWidget(shell.canvas_paned);
  // Only the canvas side stretches; the column keeps its fixed width when the window grows.
  top_row->addWidget(canvas_holder, 1);

  gui.source.canvas = make_canvas_frame(shell.canvas_paned, "元画像/動画 (カメラワーク編集可能)", "元画像キャンバス",
                                        "grey", Qt::CrossCursor);
  gui.preview.preview_canvas = make_canvas_frame(shell.canvas_paned, "プレビュー (クリック選択・ドラッグ操作・トリミング可)",
                                                 "プレビューキャンバス", "black", Qt::ArrowCursor);
  shell.canvas_paned->setStretchFactor(0, 1);
  shell.canvas_paned->setStretchFactor(1, 1);
  return top;
}

// Both canvases must exist by now, since the handlers are stored on them. Each handler keeps a
// pointer to the window and reads its state when the event arrives, so a mode switched later takes
// effect without routing again.
void route_canvas_gestures(KinorollGUI& gui) {
  // Ctrl (Command on macOS, which Qt also reports as ControlModifier) marks the
  // secondary press on the source canvas.
  gui.source.canvas->on_press = [g = &gui](const kr::CanvasEvent& e) {
    if (e.button != Qt::LeftButton) return;
    if (e.modifiers & Qt::ControlModifier)
      on_canvas_press_ctrl(*g, e);
    else
      on_canvas_press_normal(*g, e);
  };
  gui.source.canvas->on_drag = [g = &gui](const kr::CanvasEvent& e) {
    // A press or release is told by the button that changed, a drag by the buttons still held,
    // because a mouse move has no button of its own.
    if (e.buttons & Qt::LeftButton) on_canvas_drag(*g, e);
  };
  gui.source.canvas->on_release = [g = &gui](const kr::CanvasEvent& e) {
    if (e.button == Qt::LeftButton) on_canvas_release(*g, e);
  };
  gui.source.canvas->on_context_menu = [g = &gui](const kr::CanvasEvent& e) { show_canvas_context_menu(*g, e); };
  gui.source.canvas->on_motion = [g = &gui](const kr::CanvasEvent& e) { hover_panel_box(*g, e); };
  gui.source.canvas->on_key = [g = &gui](QKeyEvent* e) { on_panel_box_key(*g, e); };
  // Fitted once per burst of size changes (a sash drag sends many).
  gui.source.canvas->on_resize = [g = &gui](int, int) {
    // The first size change of a burst sets the flag and queues one fit; the following ones return
    // here, so ten changes in a row cost one fit. The flag must be cleared again before a later
    // resize can be fitted.
    if (g->source.refit_pending) return;
    g->source.refit_pending = true;
    // Queued, so the fit runs from the event loop after the current resize has been handled, and
    // works with the size reached by then. With the window as context object, the call is dropped
    // if the window is destroyed first.
    QMetaObject::invokeMethod(g, [g] { refit_source_canvas(*g); }, Qt::QueuedConnection);
  };

  gui.preview.preview_canvas->on_press = [g = &gui](const kr::CanvasEvent& e) {
    if (e.button != Qt::LeftButton) return;
    // While the eyedropper waits, a press on the preview only picks a colour.
    if (g->panel.is_eyedropper_active) pick_color_from_canvas(*g, e);
    else on_preview_press(*g, e);
  };
  gui.preview.preview_canvas->on_drag = [g = &gui](const kr::CanvasEvent& e) {
    if (e.buttons & Qt::LeftButton) on_preview_drag(*g, e);
  };
  gui.preview.preview_canvas->on_release = [g = &gui](const kr::CanvasEvent& e) {
    if (e.button == Qt::LeftButton) on_preview_release(*g, e);
  };
  gui.preview.preview_canvas->on_wheel = [g = &gui](const kr::CanvasEvent& e) { on_preview_wheel(*g, e); };
  gui.preview.preview_canvas->on_resize = [g = &gui](int, int) { g->update_preview(); };
}

// The key names in the undo and redo entries are plain text; the shortcuts themselves are made in
// bind_keys. These entries pass false where the keys pass true, which lets undo and redo tell the
// two apart.
void build_menu(KinorollGUI& gui) {
  KinorollGUI* g = &gui;
  QMenu* file = gui.shell.file_menu = gui.menuBar()->addMenu("ファイル");
  file->addAction("新規作成", g, [g] { g->new_project(); });
  file->addAction("プロジェクトを開く", g, [g] { g->load_project(); });
  file->addAction("プロジェクトを保存", g, [g] { g->save_project(); });
  file->addAction("素材の場所を指定…", g, [g] { locate_missing_media(*g); });
  file->addSeparator();
  file->addAction("元に戻す (Ctrl+Z)", g, [g] { g->undo(false); });
  file->addAction("やり直し (Ctrl+Y)", g, [g] { g->redo(false); });
  file->addSeparator();
  file->addAction("終了", g, [g] { g->quit_app(); });
  gui.shell.help_menu = gui.menuBar()->addMenu("ヘルプ");
  gui.shell.help_menu->addAction("使い方", g, [g] { show_help(*g); });
}

}  // namespace

// Builds from the menu inwards and makes the result the central widget at the end. The order of
// the calls counts: the panes go into the main splitter top first, and the gestures can be routed
// only once the top pane has created its canvases.
void create_widgets(KinorollGUI& gui) {
  kr::ShellRoom& shell = gui.shell;
  build_menu(gui);

  auto* central = new QWidget(&gui);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  shell.main_paned = make_splitter(Qt::Vertical, "main_paned", 6, "#999", central);
  outer->addWidget(shell.main_paned, 1);
  shell.status_label = make_status_line(shell.status_var, central);
  outer->addWidget(shell.status_label);

  // Becomes index 0 of the splitter, with the timeline after it; set_initial_sash_pos relies on
  // this order for widget(0) and for its two sizes.
  shell.main_paned->addWidget(create_top_pane(gui));
  route_canvas_gestures(gui);

  shell.timeline_pane = new QWidget(shell.main_paned);
  shell.timeline_pane->setObjectName("timeline_pane");
  shell.timeline_pane->setMinimumHeight(200);
  shell.main_paned->addWidget(shell.timeline_pane);
  shell.main_paned->setStretchFactor(0, 1);
  shell.main_paned->setStretchFactor(1, 1);
  create_timeline_panel(gui, shell.timeline_pane);
  if (gui.timeline.tl_canvas) gui.timeline.tl_canvas->setAccessibleName("タイムライン");
  // Files dropped on a canvas go to the window (a view would take and drop them).
  for (QGraphicsView* view : {static_cast<QGraphicsView*>(gui.source.canvas),
                              static_cast<QGraphicsView*>(gui.preview.preview_canvas),
                              static_cast<QGraphicsView*>(gui.timeline.tl_canvas)}) {
    // Qt offers a drop to the widget under the pointer and then to its parents until one accepts.
    // The viewport is the one under the pointer, so it has to refuse as well as the view.
    view->setAcceptDrops(false);
    view->viewport()->setAcceptDrops(false);
  }

  gui.setCentralWidget(central);
  // The heights that the split is worked out from are real only after the window has been shown
  // and laid out, hence the delay. The timer is tied to the window and does not fire once that is
  // destroyed.
  QTimer::singleShot(100, &gui, [g = &gui] { set_initial_sash_pos(*g); });
}

// Starts from 420 px for everything below the top pane, then moves the sash up if the timeline's
// rows need more. A window of 400 px or less keeps the split that the splitter chose itself.
void set_initial_sash_pos(KinorollGUI& gui) {
  const int h = gui.height();
  if (h <= 400 || !gui.shell.main_paned) return;
  const int total = gui.shell.main_paned->height();
  const int handle = gui.shell.main_paned->handleWidth();
  int top = std::max(0, h - 420);
  // The menu bar and the status line take their share of those 420 px; give the
  // timeline what it lacks to show every row without scrolling, where the top has room.
  if (gui.timeline.tl_canvas && gui.shell.timeline_pane && gui.isVisible()) {
    // What the timeline pane spends on anything but the rows. It is a difference of laid-out
    // heights, so it means something only while the window is visible.
    const int chrome = gui.shell.timeline_pane->height() - gui.timeline.tl_canvas->viewport()->height();
    const int rows = static_cast<int>(std::ceil(kr::track_rows_bottom(gui.timeline.track_heights)));
    const int top_least = gui.shell.main_paned->widget(0)->minimumSizeHint().height();
    // With h 1000, total 955, handle 6, chrome 30 and rows 420, top starts at 580 and the rows
    // allow 499. If the top pane needs 400, top becomes 499 and the timeline gets 450, exactly
    // chrome plus rows. If it needs 520, top stays at 520 and the timeline gets 429, so some rows
    // must be scrolled to. The sash is never moved below the starting 580.
    top = std::max(std::min(top, total - handle - chrome - rows), std::min(top, top_least));
  }
  // The handle's height is taken off too, so that the two sizes and the handle add up to the
  // splitter's height; the lower size stops at 0 when nothing is left.
  gui.shell.main_paned->setSizes({top, std::max(0, total - top - handle)});
}

// Two sequences lead to redo, Ctrl+Y and Ctrl+Shift+Z. To add a key, add a row to the table; the
// loop makes a shortcut owned by the window for each.
void bind_keys(KinorollGUI& gui) {
  struct Key {
    const char* sequence;
    std::function<void()> action;
  };
  const Key keys[] = {
      {"Ctrl+C", [g = &gui] { copy_clip(*g, true); }},
      {"Ctrl+V", [g = &gui] { paste_clip(*g, true); }},
      {"Ctrl+Z", [g = &gui] { g->undo(true); }},
      {"Ctrl+Y", [g = &gui] { g->redo(true); }},
      {"Ctrl+Shift+Z", [g = &gui] { g->redo(true); }},
      {"Escape", [g = &gui] { g->deselect_all_clips(); }},
  };
  for (const auto& k : keys) {
    auto* sc = new QShortcut(QKeySequence(k.sequence), &gui);
    // Fires whichever widget of this window has the focus, but not from another top-level window.
    sc->setContext(Qt::WindowShortcut);
    // The connection keeps its own copy of the action, so it outlives the local table.
    QObject::connect(sc, &QShortcut::activated, &gui, k.action);
  }
}
