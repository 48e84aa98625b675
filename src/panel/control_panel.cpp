// The property panel: project row, the five tabs and the output row, with every field,
// its panel variable and what a change of it triggers.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <span>

#include "app/export_commands.h"
#include "app/kinoroll_gui.h"
#include "app/project_commands.h"
#include "app/recording_commands.h"
#include "model/vocabulary.h"
#include "panel/clip_binding.h"
#include "panel/control_panel.h"
#include "panel/output_presets.h"
#include "panel/panel_tools.h"
#include "panel/panel_widgets.h"
#include "source/media_panel.h"
#include "source/panel_box_commands.h"
#include "timeline/clip_creation_commands.h"

namespace {

namespace vocab = kr::vocab;

// Runs a callback for events of one widget; the callback returns true to eat the event.
class EventHook : public QObject {
 public:
  // The parent owns the hook and deletes it along with itself. installEventFilter takes no
  // ownership, so a hook made without a parent would never be freed.
  EventHook(QObject* parent, std::function<bool(QEvent*)> fn) : QObject(parent), fn_(std::move(fn)) {}
  bool eventFilter(QObject*, QEvent* e) override { return fn_(e); }

 private:
  std::function<bool(QEvent*)> fn_;
};

// A plain QWidget does not paint its own background, so the palette colour would stay unseen
// without auto-fill. palette() is changed as a copy, which is why it has to be set back on the
// widget at the end.
void fill_background(QWidget* w, const char* colour) {
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, QColor(colour));
  w->setPalette(p);
}

// The captions are UTF-8 literals, many of them Japanese, so they are converted explicitly.
// Without a parent the label is owned by nobody until a layout that sits on a widget adopts it.
QLabel* label(const char* text, QWidget* parent = nullptr) { return new QLabel(QString::fromUtf8(text), parent); }

// A horizontal row inside `box`.
QHBoxLayout* add_row(QVBoxLayout* box, QWidget** row_out = nullptr) {
  // The row is a widget with a layout inside, not a bare layout, because a widget can be hidden as
  // a whole. Callers that need this pass `row_out` and keep the pointer in PanelRoom.
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 1, 0, 1);
  l->setSpacing(4);
  box->addWidget(row);
  if (row_out) *row_out = row;
  return l;
}

// The track lists show each category's rows as the timeline does, top to bottom.
constexpr vocab::TrackNames PANEL_AUDIO_TRACKS = vocab::tracks_in_table_order(vocab::TrackCategory::Audio);
// For video the table order is "Video 3", "Video 2", "Video 1", with the highest number on top;
// tracks_by_number would list them the other way round.
constexpr vocab::TrackNames PANEL_VIDEO_TRACKS = vocab::tracks_in_table_order(vocab::TrackCategory::Video);
constexpr vocab::TrackNames PANEL_TEXT_TRACKS = vocab::tracks_in_table_order(vocab::TrackCategory::Text);
constexpr vocab::TrackNames PANEL_SHAPE_TRACKS = vocab::tracks_in_table_order(vocab::TrackCategory::Shape);

// Fills the list and nothing more; binding to a variable and wiring a callback are left to
// PanelBuilder::combo. An empty span is allowed and gives an empty list, as for the microphones.
QComboBox* list_combo(std::span<const char* const> values, bool editable = false) {
  auto* c = new QComboBox;
  for (const char* v : values) c->addItem(QString::fromUtf8(v));
  c->setEditable(editable);
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return c;
}

// Gives back two things: the box, which the caller must put into a layout, and through `body` the
// layout to fill, which belongs to the box. A null `colour` leaves the background as it is.
QGroupBox* group(const char* title, const char* colour, QVBoxLayout** body) {
  auto* g = new QGroupBox(QString::fromUtf8(title));
  if (colour) fill_background(g, colour);
  auto* l = new QVBoxLayout(g);
  l->setContentsMargins(5, 5, 5, 5);
  l->setSpacing(2);
  *body = l;
  return g;
}

// A tab page that scrolls when the column is shorter than its content.
QVBoxLayout* add_tab(QTabWidget* tabs, const char* title) {
  auto* scroll = new QScrollArea;
  // Lets the page follow the size of the view instead of keeping its own size hint, so stretches
  // and expanding fields can use the column's full width. With the horizontal bar switched off,
  // content whose minimum width exceeds the column is cut at the edge, so rows have to stay
  // narrow.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  auto* l = new QVBoxLayout(page);
  l->setContentsMargins(5, 5, 5, 5);
  l->setSpacing(4);
  // The page must have its layout before this call: a layout set on it later would leave the page
  // invisible until shown by hand. Rows may still be added to that layout afterwards, which is how
  // the tabs are filled.
  scroll->setWidget(page);
  tabs->addTab(scroll, QString::fromUtf8(title));
  return l;
}

QFrame* separator() {
  auto* f = new QFrame;
  f->setFrameShape(QFrame::HLine);
  f->setFrameShadow(QFrame::Sunken);
  return f;
}

// Paints the colour once, as it is now. Later changes reach the button only through paint_swatch,
// so a swatch that can change must be stored in PanelRoom and listed in refresh_color_buttons.
QPushButton* swatch(const std::string& hex, const char* text = "") {
  auto* b = new QPushButton(QString::fromUtf8(text));
  b->setFixedSize(28, 22);
  paint_swatch(b, hex);
  return b;
}

}  // namespace

void paint_swatch(QPushButton* button, const std::string& hex) {
  // refresh_color_buttons passes every swatch the panel knows, including those not created yet, so
  // a null button is skipped.
  if (!button) return;
  const QColor c(QString::fromStdString(hex));
  // Picks a text colour that stands out from the background. Lightness is the mean of the largest
  // and smallest channel: #000080 gives (128 + 0) / 2 = 64 and white text, #ffffff gives 255 and
  // black text. An invalid colour string gets black text.
  const QString fg = c.isValid() && c.lightness() < 128 ? "white" : "black";
  button->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: 1px solid #555;"
                                " padding: 0px; }")
                            .arg(QString::fromStdString(hex), fg));
}

// The colours are plain strings that carry no trace, so changing one does not repaint its button.
// Code that changes a colour, such as showing a clip in its tab, has to call this afterwards.
void refresh_color_buttons(KinorollGUI& gui) {
  const kr::PanelRoom& p = gui.panel;
  // shape_fill_color_hex stands here twice, for the fill swatch of the area shapes and the colour
  // swatch of the line: both buttons edit the same value and must show the same colour. The table
  // holds pointers into the panel, so it reads the strings as they are at the call.
  const std::pair<QPushButton*, const std::string*> swatches[] = {
      {p.btn_bg_color_start, &p.bg_color_start_hex},   {p.btn_bg_color_end, &p.bg_color_end_hex},
      {p.btn_waveform_color, &p.waveform_color_hex},   {p.btn_chroma_color, &p.chroma_color_hex},
      {p.btn_text_color, &p.text_color_hex},           {p.btn_outline_color, &p.outline_color_hex},
      {p.btn_bg_box_color, &p.bg_box_color_hex},       {p.btn_shape_fill_color, &p.shape_fill_color_hex},
      {p.btn_shape_outline_color, &p.shape_outline_color_hex}, {p.btn_line_color, &p.shape_fill_color_hex},
  };
  for (const auto& [button, hex] : swatches) paint_swatch(button, *hex);
}

namespace {

// Makes the panel's fields, binds each to its panel variable and wires what a change of
// it triggers.
class PanelBuilder {
 public:
  // Borrows the window and its panel and owns neither. The connections use the window as context
  // object, so Qt drops them when the window is destroyed and no callback runs on a dead window.
  explicit PanelBuilder(KinorollGUI& gui) : gui(gui), p(gui.panel) {}

  KinorollGUI& gui;
  kr::PanelRoom& p;

  // A finished edit updates the clip with an undo snapshot; typing updates it live.
  std::function<void()> commit() const {
    // Captures the window's address rather than `this`: the builder is a local of
    // create_control_panel and is gone long before a field fires. All callbacks made by this class
    // follow that rule. Passing true also closes the running merge, so the next change starts a
    // new undo step.
    return [g = &gui] { g->update_selected_clip(true); };
  }
  std::function<void()> live() const {
    // Passing false leaves the merge open, so successive key releases in one field join into a
    // single undo step. The step ends with the next commit() or an explicit close_merge.
    return [g = &gui] { g->update_selected_clip(false); };
  }
  // A step of the box or a finished entry is a complete edit and is committed; a key release is
  // only a change under way and goes in live. Swapping the two would make one undo step for each
  // key typed.
  void wire_sw(kr::SpinBox* s) const {
    QObject::connect(s, &kr::SpinBox::stepped, &gui, commit());
    QObject::connect(s, &kr::SpinBox::committed, &gui, commit());
    QObject::connect(s, &kr::SpinBox::keyReleased, &gui, live());
  }
  // Slots run in the order they were connected, so the box is bound to its variable before the
  // edit callbacks are wired. With `sw` false the box is bound only, and the caller decides how
  // the value travels on: through a trace on the variable, a button or connections of its own.
  kr::SpinBox* spin_d(kr::DoubleVar& var, double lo, double hi, double step, int decimals, bool sw = true) const {
    auto* s = new kr::SpinBox(lo, hi, step, decimals);
    kr::bind_spin(s, var);
    if (sw) wire_sw(s);
    return s;
  }
  // The limits and step are doubles because the SpinBox constructor takes them so; zero decimals
  // keep the entry to whole numbers, as the IntVar needs.
  kr::SpinBox* spin_i(kr::IntVar& var, double lo, double hi, double step, bool sw = true) const {
    auto* s = new kr::SpinBox(lo, hi, step, 0);
    kr::bind_spin(s, var);
    if (sw) wire_sw(s);
    return s;
  }
  QCheckBox* check(const char* text, kr::BoolVar& var, std::function<void()> on_click = {}) const {
    auto* c = new QCheckBox(QString::fromUtf8(text));
    kr::bind_check(c, var);
    // `clicked` comes from the user and not from setChecked, so filling the tab from a clip moves
    // the tick without running the callback. `toggled` would fire in both cases and write back
    // while a clip is being shown.
    if (on_click) QObject::connect(c, &QCheckBox::clicked, &gui, [on_click] { on_click(); });
    return c;
  }
  QComboBox* combo(kr::StringVar& var, std::span<const char* const> values, std::function<void()> on_pick = {},
                   bool editable = false) const {
    auto* c = list_combo(values, editable);
    kr::bind_combo(c, var);
    // `activated` is emitted when the user picks an entry and not when code moves the list, so
    // showing a clip does not start an edit. An empty `on_pick` leaves the list bound to its
    // variable with no action attached.
    if (on_pick) QObject::connect(c, &QComboBox::activated, &gui, [on_pick] { on_pick(); });
    return c;
  }
  QPushButton* button(const char* text, std::function<void()> fn) const {
    auto* b = new QPushButton(QString::fromUtf8(text));
    QObject::connect(b, &QPushButton::clicked, &gui, [fn] { fn(); });
    return b;
  }
  // `hex` is read once, for the first painting. The callback is expected to open the colour
  // choice, and the button is repainted later through refresh_color_buttons.
  QPushButton* swatch_button(const std::string& hex, std::function<void()> fn, const char* text = "") const {
    auto* b = swatch(hex, text);
    QObject::connect(b, &QPushButton::clicked, &gui, [fn] { fn(); });
    return b;
  }
  // Runs one of the window's operations.
  std::function<void()> op(void (KinorollGUI::*fn)()) const {
    return [g = &gui, fn] { (g->*fn)(); };
  }
  // The function receives the window when the callback runs, so it works on the panel's state at
  // that moment and not on the state at build time.
  std::function<void()> op(void (*fn)(KinorollGUI&)) const {
    return [g = &gui, fn] { fn(*g); };
  }
};

// One text label and the field after it.
struct Labelled {
  const char* text;
  QWidget* field;
};

// Adds label, field, label, field, ... to a row, then the stretch that packs them left.
void add_fields(QHBoxLayout* row, std::initializer_list<Labelled> fields) {
  for (const auto& f : fields) {
    row->addWidget(label(f.text));
    row->addWidget(f.field);
  }
  // Closes the row: a widget added after this call would land to the right of the stretch, at the
  // far edge. Callers with other widgets in the same row therefore add those first and call
  // add_fields last.
  row->addStretch(1);
}

// A colour row: its caption, the swatch, then one labelled field.
void add_colour_row(QHBoxLayout* row, const char* caption, QPushButton* swatch, Labelled field) {
  row->addWidget(label(caption));
  row->addWidget(swatch);
  add_fields(row, {field});
}

// A block of no margins and tight spacing inside `host`.
template <class Layout>
Layout* tight(QWidget* host, int spacing = 1) {
  // Constructing the layout with `host` installs it there, and a widget accepts only one layout,
  // so `host` must not have one yet.
  auto* l = new Layout(host);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return l;
}

// The fade switch of a tab with its In and Out durations on the line below, shown
// while the switch is on.
struct FadeBlock {
  // Addresses of PanelRoom members. fade_block stores the widgets it makes through them, so the
  // panel can find the block and its hidden line again when the switch is used.
  QWidget** container;
  QWidget** row;
  kr::BoolVar* use;
  kr::DoubleVar* in;
  kr::DoubleVar* out;
  const char* in_text;
  const char* out_text;
  void (*toggle)(KinorollGUI&);
  bool typed_edits;  // false: only stepping reaches the clip at once
};

// Builds the whole block and stores its two widgets through the pointers in `f`. The returned
// container has no parent yet; the caller must add it to the tab.
QWidget* fade_block(const PanelBuilder& b, const FadeBlock& f) {
  *f.container = new QWidget;
  auto* lines = tight<QVBoxLayout>(*f.container);
  lines->addWidget(b.check("フェード:", *f.use, b.op(f.toggle)));
  QHBoxLayout* row = add_row(lines, f.row);
  // `typed_edits` is passed on as spin_d's `sw`. True wires stepping, finished entries and typing;
  // false leaves both boxes bound to their variables only, and the branch below puts back stepping
  // alone. Wiring stepping there in both cases would commit each step twice.
  auto* in = b.spin_d(*f.in, 0.0, 60.0, 0.5, 1, f.typed_edits);
  auto* out = b.spin_d(*f.out, 0.0, 60.0, 0.5, 1, f.typed_edits);
  if (!f.typed_edits) {
    // Stepping only: a typed duration reaches the clip with its next update.
    QObject::connect(in, &kr::SpinBox::stepped, &b.gui, b.commit());
    QObject::connect(out, &kr::SpinBox::stepped, &b.gui, b.commit());
  }
  // The durations sit in their own row widget, so hiding that row leaves the switch above it
  // visible. The row starts hidden and the `toggle` function is run on each click of the switch.
  add_fields(row, {{f.in_text, in}, {f.out_text, out}});
  (*f.row)->setVisible(false);
  return *f.container;
}

void add_project_row(const PanelBuilder& b, QVBoxLayout* column) {
  kr::PanelRoom& p = b.p;
  auto* row = new QHBoxLayout;
  p.btn_open_project = b.button("📂 プロジェクトを開く", [g = &b.gui] { g->load_project(); });
  p.btn_save_project = b.button("💾 保存", [g = &b.gui] { g->save_project(); });
  row->addWidget(p.btn_open_project, 1);
  row->addWidget(p.btn_save_project);
  row->addWidget(b.check("前回設定起動", p.auto_load_last_project_var));
  column->addLayout(row);
}

void add_output_row(const PanelBuilder& b, QVBoxLayout* column) {
  kr::PanelRoom& p = b.p;
  auto* row = new QHBoxLayout;
  p.progress = new QProgressBar;
  p.progress->setOrientation(Qt::Horizontal);
  // Progress is set in percent, from 0 to 100, and the bar starts empty.
  p.progress->setRange(0, 100);
  p.progress->setValue(0);
  p.progress->setTextVisible(false);
  p.btn_generate = b.button("動画を生成！", b.op(start_generation_thread));
  // A dynamic property for style sheet selectors to match. Qt evaluates it when the widget is
  // polished, so it is set before the button is first shown; a later change would need the style
  // applied again.
  p.btn_generate->setProperty("krStyle", "accent");
  row->addWidget(p.progress, 1);
  row->addWidget(p.btn_generate, 1);
  column->addLayout(row);
}

// Settings tab, group 1: the media folder.
void add_basic_group(const PanelBuilder& b, QVBoxLayout* tab) {
  kr::PanelRoom& p = b.p;
  QVBoxLayout* basic = nullptr;
  // group() sets `basic` during this call, so rows can be added only after it.
  tab->addWidget(group("1. 基本", kr::PanelRoom::COL_BASIC, &basic));
  QHBoxLayout* r = add_row(basic);
  p.btn_select_folder = b.button("素材フォルダ選択", b.op(select_media_folder));
  r->addWidget(p.btn_select_folder);
  // A folder path can be far longer than the column is wide, so it gets a label class of its own
  // and the row's spare width.
  p.lbl_folder_path = new kr::PathLabel("...");
  r->addWidget(p.lbl_folder_path, 1);
  r->addWidget(b.check("サブフォルダも含める", p.recursive_search_var, b.op(on_recursive_search_toggled)));
}

// Settings tab, group 2, first half: name, frame rate and output size.
void add_output_size_rows(const PanelBuilder& b, QVBoxLayout* out) {
  kr::PanelRoom& p = b.p;
  KinorollGUI* g = &b.gui;
  QHBoxLayout* r = add_row(out);
  r->addWidget(label("名:"));
  auto* name = new QLineEdit;
  kr::bind_line(name, p.basename_var);
  // The trace hangs on the variable and not on the entry, so a name set by code reaches the
  // project settings by the same way as a typed one.
  p.basename_var.trace([g] { commit_panel_settings(*g, "basename"); });
  r->addWidget(name, 1);

  r = add_row(out);
  r->addWidget(label("出力FPS:"));
  auto* fps24 = new QRadioButton("24");
  auto* fps30 = new QRadioButton("30");
  // A button group is no widget and no layout would adopt it, so the window is given as its
  // parent. The group makes 24 and 30 exclude each other.
  auto* fps_group = new QButtonGroup(g);
  fps_group->addButton(fps24);
  fps_group->addButton(fps30);
  kr::bind_radios(std::vector<std::pair<QAbstractButton*, int>>{{fps24, 24}, {fps30, 30}}, p.fps_var);
  p.fps_var.trace([g] { commit_panel_settings(*g, "fps"); });
  r->addWidget(fps24);
  r->addWidget(fps30);
  r->addStretch(1);

  r = add_row(out);
  p.preset_combo = b.combo(p.preset_var, kr::OUTPUT_PRESET_NAMES,
                           b.op(on_preset_changed));
  r->addWidget(p.preset_combo);
  r->addStretch(1);

  r = add_row(out);
  p.ent_w = new kr::PositiveIntEntry;
  p.ent_h = new kr::PositiveIntEntry;
  // Width and height get the same treatment, so one loop wires both and they cannot drift apart.
  for (auto [entry, var, text] : {std::tuple{p.ent_w, &p.out_w_var, "W:"}, std::tuple{p.ent_h, &p.out_h_var, "H:"}}) {
    entry->setFixedWidth(60);
    kr::bind_entry(entry, *var);
    // on_preset_changed relies on this trace: it only sets out_w_var and out_h_var, and the trace
    // carries the new size into the document's settings. Without it a chosen preset would change
    // the fields and not the project.
    var->trace([g] { commit_panel_settings(*g, "output size"); });
    QObject::connect(entry, &kr::PositiveIntEntry::committed, g, [g] { on_output_size_committed(*g); });
    r->addWidget(label(text));
    r->addWidget(entry);
  }
  r->addStretch(1);
  // Has to come after both entries exist, because set_entry_state skips a null one and would lock
  // nothing. Choosing the custom preset unlocks them.
  set_entry_state(*g, "disabled");
}

// Settings tab, group 2, second half: background and waveform.
void add_background_rows(const PanelBuilder& b, QVBoxLayout* out) {
  kr::PanelRoom& p = b.p;
  KinorollGUI* g = &b.gui;
  QHBoxLayout* r = add_row(out);
  r->addWidget(label("背景:"));
  auto* bg_group = new QButtonGroup(g);
  std::vector<std::pair<QAbstractButton*, std::string>> bg_buttons;
  // The first text is the button's short caption, the second the value stored in the project. The
  // stored words must equal those in vocab::BG_TYPES: the button showing 単 stores 単色, the word of
  // BG_SOLID.
  const std::pair<const char*, const char*> bg_kinds[] = {{"単", "単色"}, {"縦", "縦"}, {"横", "横"}, {"ぼかし", "ぼかし"}};
  for (const auto& [text, value] : bg_kinds) {
    auto* radio = new QRadioButton(QString::fromUtf8(text));
    bg_group->addButton(radio);
    bg_buttons.emplace_back(radio, value);
    r->addWidget(radio);
  }
  kr::bind_radios(bg_buttons, p.bg_type_var);
  p.bg_type_var.trace([g] { commit_panel_settings(*g, "background"); });
  p.btn_bg_color_start = b.swatch_button(p.bg_color_start_hex, b.op(choose_bg_color_start));
  p.btn_bg_color_end = b.swatch_button(p.bg_color_end_hex, b.op(choose_bg_color_end));
  r->addWidget(p.btn_bg_color_start);
  r->addWidget(p.btn_bg_color_end);
  r->addStretch(1);

  r = add_row(out);
  r->addWidget(b.check("🎵 音声波形を表示", p.show_waveform_var));
  p.show_waveform_var.trace([g] { commit_panel_settings(*g, "waveform shown"); });
  p.btn_waveform_color = b.swatch_button(p.waveform_color_hex, b.op(choose_waveform_color));
  r->addWidget(p.btn_waveform_color);
  r->addStretch(1);

  // The waveform's place is a project setting and no clip field, so `sw` is false and the traces
  // below save it. Wired like clip fields, a step here would write the tab into the selected clip
  // as well.
  p.sb_wf_x = b.spin_d(p.waveform_x_pct, 0, 100, 1, 1, false);
  p.sb_wf_y = b.spin_d(p.waveform_y_pct, 0, 100, 1, 1, false);
  for (kr::DoubleVar* v : {&p.waveform_x_pct, &p.waveform_y_pct})
    v->trace([g] { commit_panel_settings(*g, "waveform place"); });
  add_fields(add_row(out), {{"  位置 X(%):", p.sb_wf_x}, {" Y(%):", p.sb_wf_y}});
}

void add_settings_tab(const PanelBuilder& b) {
  QVBoxLayout* tab = add_tab(b.p.notebook, " 設定 ");
  add_basic_group(b, tab);
  QVBoxLayout* out = nullptr;
  tab->addWidget(group("2. 出力・背景", kr::PanelRoom::COL_OUT, &out));
  add_output_size_rows(b, out);
  add_background_rows(b, out);
  tab->addStretch(1);
}

// Video tab: layer, the medium and its effect.
void add_media_rows(const PanelBuilder& b, QVBoxLayout* v) {
  kr::PanelRoom& p = b.p;
  QHBoxLayout* r = add_row(v);
  r->addWidget(label("レイヤー:"));
  // Layer and mirroring write to the selected clip as soon as they are changed; the aspect lock
  // further along the row is given no clip callback.
  p.video_layer_combo = b.combo(p.video_layer_var, PANEL_VIDEO_TRACKS, b.commit());
  r->addWidget(p.video_layer_combo);
  r->addWidget(b.check("左右反転", p.flip_x_var, b.commit()));
  r->addWidget(b.check("縦横比固定", p.lock_aspect_var));
  r->addStretch(1);

  r = add_row(v);
  p.active_image_menu = new QToolButton;
  p.active_image_menu->setPopupMode(QToolButton::InstantPopup);
  // The menu starts without entries. show_media_label takes an empty menu to mean that no media
  // list is loaded and then leaves the caption alone.
  p.active_image_menu->setMenu(new QMenu(p.active_image_menu));
  p.active_image_menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The trace in the next statement answers later changes only, so the first caption is set by
  // hand. From then on, setting active_image_var is enough to change the button's text.
  p.active_image_menu->setText(QString::fromStdString(p.active_image_var.get()));
  p.active_image_var.trace([&p] { p.active_image_menu->setText(QString::fromStdString(p.active_image_var.get())); });
  r->addWidget(p.active_image_menu, 1);
  r->addWidget(label("効果:"));
  p.video_zoom_combo =
      b.combo(p.video_zoom_var, vocab::EFFECTS_BEFORE_MEDIA,
              b.op(change_effect));
  r->addWidget(p.video_zoom_combo);
}

// Video tab: the effect parameter rows, created hidden; at most one shows below the
// media row.
void add_effect_rows(const PanelBuilder& b, QVBoxLayout* v) {
  kr::PanelRoom& p = b.p;
  auto* effects = new QWidget;
  p.effect_rows_layout = tight<QVBoxLayout>(effects, 0);
  v->addWidget(effects);
  // Makes one tinted, hidden frame at the end of effect_rows_layout and returns the layout for its
  // lines. The parameter is a reference to a pointer, so the new frame is stored directly in the
  // PanelRoom member given, where the code that shows an effect's row can find it.
  auto effect_row = [&p](QWidget*& frame) {
    frame = new QWidget;
    fill_background(frame, kr::PanelRoom::COL_EFFECT);
    auto* lines = new QVBoxLayout(frame);
    lines->setContentsMargins(2, 2, 2, 2);
    lines->setSpacing(1);
    p.effect_rows_layout->addWidget(frame);
    frame->setVisible(false);
    return lines;
  };
  QVBoxLayout* lines = effect_row(p.shuchu_frame);
  add_fields(add_row(lines), {{"中心X:", b.spin_d(p.shuchu_cx_var, 0, 100, 1, 1)},
                              {"Y:", b.spin_d(p.shuchu_cy_var, 0, 100, 1, 1)}});
  // The narrow column needs a second line for these four.
  add_fields(add_row(lines), {{"密度:", b.spin_i(p.shuchu_num_var, 10, 500, 10)},
                              {"空き:", b.spin_d(p.shuchu_radius_var, 0, 90, 5, 1)}});
  add_fields(add_row(effect_row(p.shake_frame)), {{"揺れの大きさ(px):", b.spin_d(p.shake_amp_var, 1, 100, 1, 1)},
                                                  {" 頻度:", b.spin_d(p.shake_freq_var, 0.1, 1.0, 0.1, 1)}});
  add_fields(add_row(effect_row(p.flash_frame)),
             {{"フラッシュの色:", b.combo(p.flash_color_var, vocab::FLASH_COLOURS, b.commit())}});
  add_fields(add_row(effect_row(p.filter_frame)),
             {{"エフェクトの強度(%):", b.spin_d(p.effect_strength_var, 0, 100, 10, 1)}});
}

// Video tab: placement, movement to an end placement, and the fades.
void add_placement_rows(const PanelBuilder& b, QVBoxLayout* v) {
  kr::PanelRoom& p = b.p;
  // The length is no clip field like the others: it moves the selected scene's end.
  auto* length = new kr::SpinBox(0.5, 3600.0, 0.5, 2);
  kr::bind_spin(length, p.scene_duration_var);
  KinorollGUI* g = &b.gui;
  // Stepping or leaving the field closes the undo step, typing keeps it open. The handler ignores
  // differences below 0.005 because the field shows two decimals: a scene of 3.333 seconds shows
  // 3.33, the difference is 0.003, and passing through the field does not move the end.
  QObject::connect(length, &kr::SpinBox::stepped, g, [g] { set_selected_scene_length(*g, true); });
  QObject::connect(length, &kr::SpinBox::committed, g, [g] { set_selected_scene_length(*g, true); });
  QObject::connect(length, &kr::SpinBox::keyReleased, g, [g] { set_selected_scene_length(*g, false); });
  add_fields(add_row(v), {{"長さ(秒):", length}});
  add_fields(add_row(v), {{"X(%):", b.spin_d(p.clip_pos_x_var, -200, 300, 2, 1)},
                          {"Y(%):", b.spin_d(p.clip_pos_y_var, -200, 300, 2, 1)},
                          {"縮尺:", b.spin_d(p.clip_scale_var, 0.01, 10.0, 0.05, 2)}});

  QHBoxLayout* r = add_row(v, &p.motion_container);
  r->addWidget(b.check("移動:", p.use_motion_var, b.op(toggle_motion_ui)));
  p.motion_detail_frame = new QWidget;
  auto* m = tight<QHBoxLayout>(p.motion_detail_frame, 3);
  // The end placement has the same limits, steps and decimals as the start placement above, -200
  // to 300 and 0.01 to 10. Change them together, or a start value could be one that the end fields
  // cannot hold.
  for (auto [text, var] : {std::pair{" 終X:", &p.clip_pos_x_end_var}, std::pair{" Y:", &p.clip_pos_y_end_var}}) {
    auto* s = new kr::SpinBox(-200, 300, 2, 1);
    kr::bind_spin(s, *var);
    b.wire_sw(s);
    m->addWidget(label(text));
    m->addWidget(s);
  }
  m->addWidget(label(" 縮尺:"));
  m->addWidget(b.spin_d(p.clip_scale_end_var, 0.01, 10.0, 0.05, 2));
  p.motion_detail_frame->setVisible(false);
  r->addWidget(p.motion_detail_frame);
  r->addStretch(1);

  // Built by hand and not with fade_block, since here the durations stand beside the switch and
  // not on a line below it. The row goes to fade_container and the part that hides to row_v4_fade.
  r = add_row(v, &p.fade_container);
  r->addWidget(b.check("フェード:", p.use_fade_var, b.op(toggle_fade_ui)));
  p.row_v4_fade = new QWidget;
  auto* lines = tight<QVBoxLayout>(p.row_v4_fade);
  QHBoxLayout* f = add_row(lines);
  f->setSpacing(3);
  add_fields(f, {{"  In:", b.spin_d(p.video_fade_in_var, 0.0, 60.0, 0.5, 1)},
                 {" Out:", b.spin_d(p.video_fade_out_var, 0.0, 60.0, 0.5, 1)}});
  p.row_v4_fade->setVisible(false);
  r->addWidget(p.row_v4_fade);
  r->addStretch(1);
  // On a line of its own, shown whatever the fade switch says: on a selected scene it
  // tells whether the cut before it dissolves.
  r = add_row(v);
  // No plain commit(): a crossfade is recorded on both clips at the cut, which writing the tab
  // into one clip cannot do. set_selected_crossfade edits both in one undo step, and clears the
  // tick with a warning when no clip ends where the selected one starts.
  r->addWidget(b.check("クロスディゾルブ", p.auto_crossfade_var, b.op(set_selected_crossfade)));
  r->addStretch(1);
}

// Video tab: the keying switch and, while it is on, its colour and mask settings.
void add_chroma_block(const PanelBuilder& b, QVBoxLayout* v) {
  kr::PanelRoom& p = b.p;
  p.chroma_container = new QWidget;
  auto* c = tight<QVBoxLayout>(p.chroma_container);
  // The switch stays visible in chroma_container, while everything it governs sits in
  // row_v3_chroma, which starts hidden.
  c->addWidget(b.check("透過:", p.chroma_key_enabled_var, b.op(toggle_chroma_ui)));
  p.row_v3_chroma = new QWidget;
  auto* block = tight<QVBoxLayout>(p.row_v3_chroma);
  QHBoxLayout* k = add_row(block);
  k->addWidget(label("    透過色:"));
  p.chroma_key_combo = b.combo(p.chroma_key_var, vocab::KEY_COLOURS, b.commit());
  k->addWidget(p.chroma_key_combo);
  p.btn_eyedropper = b.button("🔍 スポイト", b.op(start_eyedropper));
  p.btn_eyedropper->setStyleSheet("QPushButton { background: #555555; color: white; }");
  k->addWidget(p.btn_eyedropper);
  // The square is drawn in the text colour, which paint_swatch chooses as black or white to stand
  // out from the key colour.
  p.btn_chroma_color = b.swatch_button(p.chroma_color_hex, b.op(choose_chroma_color), "■");
  k->addWidget(p.btn_chroma_color);
  k->addStretch(1);
  k = add_row(block);
  // These three are built with `sw` false, so stepping or typing leaves the clip as it is and the
  // values wait in their variables. The button below commits them together, as one undo step;
  // another committed field of this tab takes them along too, since a commit writes the whole tab.
  for (const Labelled& f : {Labelled{"    許容:", b.spin_i(p.chroma_tolerance_var, 1, 100, 1, false)},
                            Labelled{" ぼかし:", b.spin_i(p.chroma_blur_var, 0, 20, 1, false)},
                            Labelled{" 収縮:", b.spin_i(p.chroma_erode_var, 0, 10, 1, false)}}) {
    k->addWidget(label(f.text));
    k->addWidget(f.field);
  }
  auto* apply = b.button("反映", b.commit());
  apply->setStyleSheet("QPushButton { background: #888888; color: white; font-weight: bold; }");
  k->addWidget(apply);
  k->addStretch(1);
  p.row_v3_chroma->setVisible(false);
  c->addWidget(p.row_v3_chroma);
  v->addWidget(p.chroma_container);
}

// Video tab: settings that only movies have, and the add button.
void add_movie_rows(const PanelBuilder& b, QVBoxLayout* v) {
  kr::PanelRoom& p = b.p;
  v->addWidget(separator());
  auto* movie_label = label(" 動画専用設定 : ");
  QFont bold = movie_label->font();
  bold.setBold(true);
  movie_label->setFont(bold);
  QHBoxLayout* r = add_row(v);
  r->addWidget(movie_label);
  r->addWidget(label("速度:"));
  // The list offers four speeds, but the box is editable, so code that reads video_speed_var
  // cannot count on finding one of the SPEEDS texts there.
  p.video_speed_combo = b.combo(p.video_speed_var, vocab::SPEEDS, b.commit(), true);
  p.video_speed_combo->setFixedWidth(70);
  r->addWidget(p.video_speed_combo);
  r->addWidget(b.check("<逆再生>", p.video_reverse_var, b.commit()));
  r->addStretch(1);
  r = add_row(v);
  r->addWidget(b.check("動画の音声をAudioトラックにも配置する", p.extract_audio_var));
  r->addStretch(1);
  v->addWidget(b.button("タイムラインに追加", b.op(add_media_scene)));
}

// The panels of a comic page: found, put in order and laid out as a walk of the camera.
void add_panel_walk_rows(const PanelBuilder& b, QVBoxLayout* v) {
  kr::PanelBoxesRoom& room = b.gui.panel_boxes;
  v->addWidget(separator());
  QHBoxLayout* r = add_row(v);
  r->addWidget(b.button("コマを検出", b.op(detect_page_panels)));
  // Kept in the panel_boxes room, like btn_place_all below, so that other code can reach the
  // button after it is built.
  room.btn_show = b.button("コマを表示", b.op(toggle_panel_boxes));
  r->addWidget(room.btn_show);
  r->addWidget(b.button("順番を指定", b.op(start_panel_ordering)));
  QComboBox* order = b.combo(room.reading_order_var, kr::READING_ORDER_LABELS,
                             b.op(set_reading_order_from_panel));
  r->addWidget(order);
  r->addStretch(1);
  r = add_row(v);
  r->addWidget(label("1コマ(秒):"));
  // The holding time belongs to the walk commands and is no field of the selected clip, so `sw` is
  // false and changing it makes no clip edit.
  r->addWidget(b.spin_d(room.hold_seconds_var, 0.5, 30.0, 0.5, 1, false));
  r->addStretch(1);
  r = add_row(v);
  r->addWidget(b.button("コマ送りで追加", b.op(add_panel_walk)));
  room.btn_place_all = b.button("全ページを自動配置", b.op(place_all_pages));
  r->addWidget(room.btn_place_all);
  r->addStretch(1);
  // The project's reading order shows in the list whenever the settings change.
  b.gui.document.subscribe([g = &b.gui](const kr::DocumentChange& change) {
    // A replaced document counts like a settings change, because another project can have another
    // reading order.
    if (!change.settings && !change.replaced()) return;
    const bool ltr = g->document.settings().reading_order == "ltr";
    // Index 1 is the label for "ltr"; a setting with any other text shows label 0. Moving the list
    // by its variable does not emit `activated`, so this does not call
    // set_reading_order_from_panel again and no loop arises.
    g->panel_boxes.reading_order_var.set(kr::READING_ORDER_LABELS[ltr ? 1 : 0]);
  });
}

void add_video_tab(const PanelBuilder& b) {
  QVBoxLayout* tab = add_tab(b.p.notebook, " 映像 ");
  QVBoxLayout* v = nullptr;
  tab->addWidget(group("3. 映像", kr::PanelRoom::COL_VIDEO, &v));
  // The rows stand in the tab in the order of these calls, so moving a call moves its block on the
  // screen.
  add_media_rows(b, v);
  add_effect_rows(b, v);
  add_placement_rows(b, v);
  add_chroma_block(b, v);
  add_movie_rows(b, v);
  add_panel_walk_rows(b, v);
  tab->addStretch(1);
}

void add_audio_tab(const PanelBuilder& b) {
  kr::PanelRoom& p = b.p;
  QVBoxLayout* tab = add_tab(p.notebook, " 音声 ");
  QVBoxLayout* a = nullptr;
  tab->addWidget(group("4. 音声", kr::PanelRoom::COL_AUDIO, &a));
  QHBoxLayout* r = add_row(a);
  r->addWidget(label("レイヤー:"));
  // The track list has no pick callback, unlike the one on the video tab, so choosing another
  // track here does not by itself commit an edit of the selected clip.
  r->addWidget(b.combo(p.audio_track_var, PANEL_AUDIO_TRACKS));
  r->addWidget(b.button("ファイル追加", b.op(add_audio_clip)), 1);
  add_fields(add_row(a), {{"Vol%:", b.spin_i(p.clip_volume_var, 0, 500, 10)}});
  a->addWidget(fade_block(b, {&p.audio_fade_container, &p.row_audio_fade, &p.use_audio_fade_var, &p.fade_in_var,
                              &p.fade_out_var, "  In:", " Out:", toggle_audio_fade_ui, true}));

  a->addWidget(separator());
  r = add_row(a);
  r->addWidget(label("🎤:"));
  p.mic_combo = b.combo(p.mic_device_var, {});
  // Replaces the AdjustToContents policy set by list_combo, under which one long device name would
  // widen the whole column. The box now asks for room for about ten characters and takes more only
  // through its stretch.
  p.mic_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  p.mic_combo->setMinimumContentsLength(10);
  r->addWidget(p.mic_combo, 1);
  auto* refresh = b.button("🗘", b.op(refresh_audio_devices));
  refresh->setFixedWidth(30);
  r->addWidget(refresh);
  p.btn_record = b.button("🔴アフレコ録音", b.op(toggle_recording));
  r->addWidget(p.btn_record, 1);
  // The record button has just been made with its idle caption, so the recording state is set to
  // match: nothing running and no file path held.
  b.gui.playback.is_recording = false;
  b.gui.playback.recording_file_path.reset();
  tab->addStretch(1);
}

// Text tab: the caption presets, then layer and animation.
void add_caption_rows(const PanelBuilder& b, QVBoxLayout* tab) {
  kr::PanelRoom& p = b.p;
  QHBoxLayout* r = add_row(tab);
  r->addWidget(label("簡単設定:"));
  // Each pair is the caption on the button and the key handed to apply_text_preset. The caption
  // can be reworded freely; the key has to remain one which that function knows.
  const std::pair<const char*, const char*> presets[] = {
      {"標準", "standard"}, {"叫び", "shout"}, {"モノローグ", "monologue"}, {"YouTuber風", "youtuber"}};
  for (const auto& [text, key] : presets) {
    const std::string name = key;
    auto* preset = b.button(text, [g = &b.gui, name] { apply_text_preset(*g, name); });
    preset->setProperty("krStyle", "preset");
    r->addWidget(preset);
  }
  r->addStretch(1);

  r = add_row(tab);
  r->addWidget(label("レイヤー:"));
  // Picking a text track runs no commit, while the animation list beside it writes to the selected
  // caption at once.
  r->addWidget(b.combo(p.text_layer_var, PANEL_TEXT_TRACKS));
  r->addWidget(label("  効果:"));
  p.text_anim_combo = b.combo(p.text_anim_var, vocab::CAPTION_ANIMATIONS, b.commit());
  r->addWidget(p.text_anim_combo);
  r->addStretch(1);
}

// Text tab: the caption's text, five lines tall at least.
void add_text_input(const PanelBuilder& b, QVBoxLayout* tab) {
  kr::PanelRoom& p = b.p;
  KinorollGUI* g = &b.gui;
  p.text_input = new QPlainTextEdit;
  QFont f(KinorollGUI::UI_FONT, 10);
  // Names a second family for characters that the interface font lacks, so Japanese captions stay
  // readable while they are typed.
  f.setFamilies({KinorollGUI::UI_FONT, "Noto Sans CJK JP"});
  p.text_input->setFont(f);
  const QFontMetrics fm(f);
  p.text_input->setMinimumHeight(fm.lineSpacing() * 5 + 12);
  // Asks for the width of 40 letters plus 24 pixels for the surroundings, but at most 340, so that
  // a wide font cannot force the column wider. At 7 pixels a letter this is 280 + 24 = 304; at 9
  // it would be 384 and is cut to 340.
  p.text_input->setMinimumWidth(std::min(fm.horizontalAdvance(QString(40, 'x')) + 24, 340));
  // A bar that came and went would change the wrapping width while text is being typed.
  p.text_input->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  p.text_scroll = p.text_input->verticalScrollBar();
  // The hook is a child of the text field, so it lives as long as the field it watches.
  p.text_input->installEventFilter(new EventHook(p.text_input, [g](QEvent* e) {
    if (e->type() == QEvent::FocusOut) end_live_edit(*g);
    // Key releases are used because a filter runs before the widget handles the event: at KeyPress
    // the new character would not be in the text yet. The live updates merge into one undo step,
    // which the FocusOut line above closes.
    if (e->type() == QEvent::KeyRelease) g->update_selected_clip(false);
    // False lets the event go on to the text field; returning true would keep it from handling
    // focus changes and key releases.
    return false;
  }));
  tab->addWidget(p.text_input, 1);
}

// Text tab: font, size, colours, outline, shadow and plate.
void add_text_style_rows(const PanelBuilder& b, QVBoxLayout* tab) {
  kr::PanelRoom& p = b.p;
  QHBoxLayout* r = add_row(tab);
  p.font_combo = new QComboBox;
  p.font_combo->setEditable(true);
  // The names are sorted as byte strings and not by the user's language, so the order is the same
  // on every system and names in Latin letters come before Japanese ones.
  std::vector<std::string> families;
  for (const QString& f : QFontDatabase::families()) families.push_back(f.toStdString());
  std::sort(families.begin(), families.end());  // UTF-8 byte order is code point order
  for (const auto& f : families) p.font_combo->addItem(QString::fromStdString(f));
  kr::bind_combo(p.font_combo, p.font_var);
  QObject::connect(p.font_combo, &QComboBox::activated, &b.gui, b.commit());
  // Font names can be long, so the box is sized for twelve characters and not for its longest
  // entry; otherwise one installed font could widen the panel.
  p.font_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  p.font_combo->setMinimumContentsLength(12);
  r->addWidget(p.font_combo, 1);
  // These two have no caption of their own in front of them.
  QWidget* size = b.spin_i(p.size_var, 5, 500, 1);
  // Gives screen readers a name for the field, as there is no label from which they could take
  // one.
  size->setAccessibleName("文字サイズ");
  r->addWidget(size);

  r = add_row(tab);
  r->addWidget(b.check("太", p.bold_var, b.commit()));
  p.btn_text_color = b.swatch_button(p.text_color_hex, b.op(choose_text_color));
  r->addWidget(p.btn_text_color);
  r->addWidget(b.check("縁", p.outline_var, b.commit()));
  p.btn_outline_color = b.swatch_button(p.outline_color_hex, b.op(choose_outline_color));
  r->addWidget(p.btn_outline_color);
  QWidget* outline_width = b.spin_i(p.outline_width_var, 0, 20, 1);
  outline_width->setAccessibleName("縁の太さ");
  r->addWidget(outline_width);
  r->addWidget(b.check("影", p.shadow_var, b.commit()));
  r->addWidget(b.check("座布団", p.bg_box_var, b.commit()));
  p.btn_bg_box_color = b.swatch_button(p.bg_box_color_hex, b.op(choose_bg_box_color));
  r->addWidget(p.btn_bg_box_color);
  r->addStretch(1);
}

void add_text_tab(const PanelBuilder& b) {
  kr::PanelRoom& p = b.p;
  QVBoxLayout* tab = add_tab(p.notebook, " テキスト ");
  add_caption_rows(b, tab);
  add_text_input(b, tab);
  add_text_style_rows(b, tab);
  // The last value, false, sets this tab apart from the audio and shape tabs: stepping a duration
  // writes to the caption at once, while a typed one waits for the next update.
  tab->addWidget(fade_block(b, {&p.text_fade_container, &p.row_text_fade, &p.use_text_fade_var,
                                &p.text_fade_in_var, &p.text_fade_out_var, "  In(s):", " Out(s):",
                                toggle_text_fade_ui, false}));
  add_fields(add_row(tab), {{"角度:", b.spin_d(p.angle_var, -360, 360, 5, 1)}});
  tab->addWidget(b.button("タイムラインに追加", b.op(add_text_object)));
}

// Shapes tab: fill and outline of the area shapes.
QWidget* area_shape_config(const PanelBuilder& b) {
  kr::PanelRoom& p = b.p;
  p.frame_area_config = new QWidget;
  auto* area = tight<QVBoxLayout>(p.frame_area_config);
  p.btn_shape_fill_color = b.swatch_button(p.shape_fill_color_hex, b.op(choose_shape_fill_color));
  // The field holds an alpha value from 0 to 255, not a percentage.
  add_colour_row(add_row(area), "塗り色:", p.btn_shape_fill_color,
                 {" 透過度:", b.spin_i(p.shape_fill_alpha_var, 0, 255, 1)});
  QHBoxLayout* ar = add_row(area);
  ar->addWidget(b.check("枠線", p.shape_outline_var, b.commit()));
  p.btn_shape_outline_color =
      b.swatch_button(p.shape_outline_color_hex, b.op(choose_shape_outline_color));
  ar->addWidget(p.btn_shape_outline_color);
  // add_fields comes last in this row because it appends the stretch; the outline switch and its
  // swatch are therefore added before it.
  add_fields(ar, {{"太さ:", b.spin_i(p.shape_outline_width_var, 1, 100, 1)}});
  return p.frame_area_config;
}

// Shapes tab: colour, width and end caps of the line.
QWidget* line_shape_config(const PanelBuilder& b) {
  kr::PanelRoom& p = b.p;
  p.frame_line_config = new QWidget;
  auto* line = tight<QVBoxLayout>(p.frame_line_config);
  // The line has no colour or width of its own: it uses the fill colour and the outline width of
  // the area shapes. Both blocks thus show the same values in two sets of widgets, and a change in
  // one is a change in the other.
  p.btn_line_color = b.swatch_button(p.shape_fill_color_hex, b.op(choose_shape_fill_color));
  add_colour_row(add_row(line), "線の色:", p.btn_line_color,
                 {" 太さ:", b.spin_i(p.shape_outline_width_var, 1, 100, 1)});
  // The change notification writes the clip live; the choice is one undo step.
  const auto cap_chosen = [g = &b.gui] {
    // The end caps affect which of the line's rows are shown, so the rows are brought up to date
    // before the clip is written.
    toggle_shape_fields(*g);
    g->update_selected_clip(true);
  };
  p.cb_start_cap = b.combo(p.shape_start_cap_var, vocab::CAP_KINDS, cap_chosen);
  p.cb_end_cap = b.combo(p.shape_end_cap_var, vocab::CAP_KINDS, cap_chosen);
  add_fields(add_row(line, &p.row_s_cap), {{" 始点:", p.cb_start_cap}, {" 終点:", p.cb_end_cap}});
  add_fields(add_row(line, &p.row_s_arrow_size), {{" 矢印サイズ:", b.spin_d(p.shape_arrow_size_var, 5, 500, 5, 1)},
                                                  {" 角度:", b.spin_d(p.shape_arrow_angle_var, 10, 90, 5, 1)}});
  // The line's rows and the whole block start hidden. create_control_panel ends with a call of
  // toggle_shape_fields, which sets what is shown for the current shape.
  p.row_s_cap->setVisible(false);
  p.row_s_arrow_size->setVisible(false);
  p.frame_line_config->setVisible(false);
  return p.frame_line_config;
}

void add_shape_tab(const PanelBuilder& b) {
  kr::PanelRoom& p = b.p;
  QVBoxLayout* tab = add_tab(p.notebook, " 図形 ");
  QHBoxLayout* r = add_row(tab);
  r->addWidget(label("レイヤー:"));
  r->addWidget(b.combo(p.shape_layer_var, PANEL_SHAPE_TRACKS));
  p.shape_type_combo = b.combo(p.shape_type_var, vocab::SHAPE_KINDS, b.commit());
  // add_fields ends the row with its stretch, so the layer list had to be added before it.
  add_fields(r, {{" 図形:", p.shape_type_combo}});
  p.shape_anim_combo = b.combo(p.shape_anim_var, vocab::SHAPE_ANIMATIONS, b.commit());
  add_fields(add_row(tab), {{"アニメ:", p.shape_anim_combo}});
  tab->addWidget(fade_block(b, {&p.shape_fade_container, &p.row_shape_fade, &p.use_shape_fade_var,
                                &p.shape_fade_in_var, &p.shape_fade_out_var, " In(s):", " Out(s):",
                                toggle_shape_fade_ui, true}));

  p.shape_config_container = new QWidget;
  auto* config = tight<QVBoxLayout>(p.shape_config_container);
  tab->addWidget(p.shape_config_container);
  // The area and line settings share one container, one above the other. Only the line block hides
  // itself when built; toggle_shape_fields governs both afterwards.
  config->addWidget(area_shape_config(b));
  config->addWidget(line_shape_config(b));

  add_fields(add_row(tab), {{"角度:", b.spin_d(p.shape_angle_var, -360, 360, 5, 1)}});
  tab->addWidget(b.button("タイムラインに追加", b.op(add_shape_object)));
  tab->addStretch(1);
}

}  // namespace

void create_control_panel(KinorollGUI& gui, QWidget* parent) {
  // A column layout already on `parent` is reused, and one is made if there is none. `parent` must
  // not carry a layout of another kind, since a widget accepts only one and the new column would
  // not be installed.
  auto* column = qobject_cast<QVBoxLayout*>(parent->layout());
  if (!column) column = new QVBoxLayout(parent);
  const PanelBuilder b(gui);
  add_project_row(b, column);
  // The tab widget has to exist before the tab functions run, because each of them adds its page
  // to p.notebook. It joins the column between the project row and the output row, and its stretch
  // factor gives it the spare height.
  gui.panel.notebook = new QTabWidget;
  column->addWidget(gui.panel.notebook, 1);
  add_output_row(b, column);
  add_settings_tab(b);
  add_video_tab(b);
  add_audio_tab(b);
  add_text_tab(b);
  add_shape_tab(b);
  gui.panel.notebook->setCurrentIndex(0);
  // Runs last because it works on shape widgets that exist only once add_shape_tab has finished.
  toggle_shape_fields(gui);
}

// Copies a fixed preset's size into the two variables, whose traces pass it to the project
// settings, then locks or unlocks the entries.
void on_preset_changed(KinorollGUI& gui) {
  const std::string choice = gui.panel.preset_var.get();
  bool fixed = false;
  for (const auto& p : kr::OUTPUT_PRESETS) {
    if (choice != p.name) continue;
    gui.panel.out_w_var.set(p.w);
    gui.panel.out_h_var.set(p.h);
    fixed = true;
  }
  // The custom entry keeps the current size and opens the fields for typing; a preset with a size
  // locks them. A text that matches neither leaves the entries as they were.
  if (choice == kr::OUTPUT_PRESET_CUSTOM) set_entry_state(gui, "normal");
  else if (fixed) set_entry_state(gui, "disabled");
  gui.document.close_merge();  // a chosen size is a step of its own
}

// "normal" enables the entries and every other text disables them. An entry that has not been
// created yet is skipped.
void set_entry_state(KinorollGUI& gui, const std::string& state) {
  const bool enabled = state == "normal";
  if (gui.panel.ent_w) gui.panel.ent_w->setEnabled(enabled);
  if (gui.panel.ent_h) gui.panel.ent_h->setEnabled(enabled);
}

void on_output_size_committed(KinorollGUI& gui) {
  // Ends the merge, so the digits typed for this size form one undo step and the next change
  // starts another.
  gui.document.close_merge();
  // H.264 in 4:2:0 needs even sizes; say so at once rather than at export time.
  const kr::ProjectSettings& s = gui.document.settings();
  // Checks the size held by the document, which the traces have already updated, and not the text
  // in the entries. 1921x1080 gives 1921 % 2 = 1 and brings the warning. The size is kept either
  // way; the message does not correct it.
  if (s.out_w % 2 != 0 || s.out_h % 2 != 0)
    gui.post_status("警告: 出力サイズが奇数です (" + std::to_string(s.out_w) + "x" + std::to_string(s.out_h) +
                    ")。H.264 の書き出しには偶数の幅と高さが必要です。",
                "warning");
}
