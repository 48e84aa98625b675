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

#include "app/kinoroll_gui.h"
#include "panel/panel_widgets.h"

namespace {

// Runs a callback for events of one widget; the callback returns true to eat the event.
class EventHook : public QObject {
 public:
  EventHook(QObject* parent, std::function<bool(QEvent*)> fn) : QObject(parent), fn_(std::move(fn)) {}
  bool eventFilter(QObject*, QEvent* e) override { return fn_(e); }

 private:
  std::function<bool(QEvent*)> fn_;
};

void fill_background(QWidget* w, const char* colour) {
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, QColor(colour));
  w->setPalette(p);
}

QLabel* label(const char* text, QWidget* parent = nullptr) { return new QLabel(QString::fromUtf8(text), parent); }

// A horizontal row inside `box`.
QHBoxLayout* add_row(QVBoxLayout* box, QWidget** row_out = nullptr) {
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 1, 0, 1);
  l->setSpacing(4);
  box->addWidget(row);
  if (row_out) *row_out = row;
  return l;
}

QComboBox* list_combo(const std::vector<const char*>& values, bool editable = false) {
  auto* c = new QComboBox;
  for (const char* v : values) c->addItem(QString::fromUtf8(v));
  c->setEditable(editable);
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return c;
}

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
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  auto* l = new QVBoxLayout(page);
  l->setContentsMargins(5, 5, 5, 5);
  l->setSpacing(4);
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

QPushButton* swatch(const std::string& hex, const char* text = "") {
  auto* b = new QPushButton(QString::fromUtf8(text));
  b->setFixedSize(28, 22);
  KinorollGUI::paint_swatch(b, hex);
  return b;
}

}  // namespace

void KinorollGUI::paint_swatch(QPushButton* button, const std::string& hex) {
  if (!button) return;
  const QColor c(QString::fromStdString(hex));
  const QString fg = c.isValid() && c.lightness() < 128 ? "white" : "black";
  button->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: 1px solid #555;"
                                " padding: 0px; }")
                            .arg(QString::fromStdString(hex), fg));
}

void KinorollGUI::refresh_color_buttons() {
  const std::pair<QPushButton*, const std::string*> swatches[] = {
      {panel.btn_bg_color_start, &panel.bg_color_start_hex},   {panel.btn_bg_color_end, &panel.bg_color_end_hex},
      {panel.btn_waveform_color, &panel.waveform_color_hex},   {panel.btn_chroma_color, &panel.chroma_color_hex},
      {panel.btn_text_color, &panel.text_color_hex},           {panel.btn_outline_color, &panel.outline_color_hex},
      {panel.btn_bg_box_color, &panel.bg_box_color_hex},       {panel.btn_shape_fill_color, &panel.shape_fill_color_hex},
      {panel.btn_shape_outline_color, &panel.shape_outline_color_hex}, {panel.btn_line_color, &panel.shape_fill_color_hex},
  };
  for (const auto& [button, hex] : swatches) paint_swatch(button, *hex);
}

void KinorollGUI::create_control_panel(QWidget* parent) {
  auto* column = qobject_cast<QVBoxLayout*>(parent->layout());
  if (!column) column = new QVBoxLayout(parent);

  // Wiring shorthands for the panel's triggers.
  auto commit = [this] { update_selected_clip(true); };   // with an undo snapshot
  auto live = [this] { update_selected_clip(false); };    // while typing
  auto wire_sw = [this, commit, live](kr::SpinBox* s) {
    connect(s, &kr::SpinBox::stepped, this, commit);
    connect(s, &kr::SpinBox::committed, this, commit);
    connect(s, &kr::SpinBox::keyReleased, this, live);
  };
  auto spin_d = [wire_sw](kr::DoubleVar& var, double lo, double hi, double step, int decimals, bool sw = true) {
    auto* s = new kr::SpinBox(lo, hi, step, decimals);
    kr::bind_spin(s, var);
    if (sw) wire_sw(s);
    return s;
  };
  auto spin_i = [wire_sw](kr::IntVar& var, double lo, double hi, double step, bool sw = true) {
    auto* s = new kr::SpinBox(lo, hi, step, 0);
    kr::bind_spin(s, var);
    if (sw) wire_sw(s);
    return s;
  };
  auto check = [this](const char* text, kr::BoolVar& var, std::function<void()> on_click = {}) {
    auto* c = new QCheckBox(QString::fromUtf8(text));
    kr::bind_check(c, var);
    if (on_click) connect(c, &QCheckBox::clicked, this, [on_click] { on_click(); });
    return c;
  };
  auto combo = [this](kr::StringVar& var, const std::vector<const char*>& values, std::function<void()> on_pick = {},
                      bool editable = false) {
    auto* c = list_combo(values, editable);
    kr::bind_combo(c, var);
    if (on_pick) connect(c, &QComboBox::activated, this, [on_pick] { on_pick(); });
    return c;
  };
  auto button = [this](const char* text, std::function<void()> fn) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    connect(b, &QPushButton::clicked, this, [fn] { fn(); });
    return b;
  };
  auto swatch_button = [this](const std::string& hex, std::function<void()> fn, const char* text = "") {
    auto* b = swatch(hex, text);
    connect(b, &QPushButton::clicked, this, [fn] { fn(); });
    return b;
  };

  // ---- project row ----------------------------------------------------------------
  {
    auto* row = new QHBoxLayout;
    panel.btn_open_project = button("📂 プロジェクトを開く", [this] { load_project(); });
    panel.btn_save_project = button("💾 保存", [this] { save_project(); });
    row->addWidget(panel.btn_open_project, 1);
    row->addWidget(panel.btn_save_project);
    row->addWidget(check("前回設定起動", panel.auto_load_last_project_var));
    column->addLayout(row);
  }

  panel.notebook = new QTabWidget;
  column->addWidget(panel.notebook, 1);

  // ---- output row -------------------------------------------------------------------
  {
    auto* row = new QHBoxLayout;
    panel.progress = new QProgressBar;
    panel.progress->setOrientation(Qt::Horizontal);
    panel.progress->setRange(0, 100);
    panel.progress->setValue(0);
    panel.progress->setTextVisible(false);
    panel.btn_generate = button("動画を生成！", [this] { start_generation_thread(); });
    panel.btn_generate->setProperty("krStyle", "accent");
    row->addWidget(panel.progress, 1);
    row->addWidget(panel.btn_generate, 1);
    column->addLayout(row);
  }

  // ---- tab 0: settings ----------------------------------------------------------------
  {
    QVBoxLayout* tab = add_tab(panel.notebook, " 設定 ");
    QVBoxLayout* basic = nullptr;
    tab->addWidget(group("1. 基本", panel.COL_BASIC, &basic));
    QHBoxLayout* r = add_row(basic);
    panel.btn_select_folder = button("素材フォルダ選択", [this] { select_media_folder(); });
    r->addWidget(panel.btn_select_folder);
    panel.lbl_folder_path = new QLabel("...");
    panel.lbl_folder_path->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panel.lbl_folder_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    r->addWidget(panel.lbl_folder_path, 1);
    r->addWidget(check("サブフォルダも含める", panel.recursive_search_var, [this] {
      if (source.media_folder_path) _scan_media_folder(false);
    }));

    QVBoxLayout* out = nullptr;
    tab->addWidget(group("2. 出力・背景", panel.COL_OUT, &out));
    r = add_row(out);
    r->addWidget(label("名:"));
    auto* name = new QLineEdit;
    kr::bind_line(name, panel.basename_var);
    r->addWidget(name, 1);

    r = add_row(out);
    r->addWidget(label("出力FPS:"));
    auto* fps24 = new QRadioButton("24");
    auto* fps30 = new QRadioButton("30");
    auto* fps_group = new QButtonGroup(this);
    fps_group->addButton(fps24);
    fps_group->addButton(fps30);
    kr::bind_radios(std::vector<std::pair<QAbstractButton*, int>>{{fps24, 24}, {fps30, 30}}, panel.fps_var);
    r->addWidget(fps24);
    r->addWidget(fps30);
    r->addStretch(1);

    r = add_row(out);
    panel.preset_combo = combo(panel.preset_var, {"1920x1080 (横長HD)", "1080x1920 (縦長HD)", "1080x1080 (正方形)", "任意設定"},
                         [this] { on_preset_changed(); });
    r->addWidget(panel.preset_combo);
    r->addStretch(1);

    r = add_row(out);
    panel.ent_w = new kr::PositiveIntEntry;
    panel.ent_h = new kr::PositiveIntEntry;
    for (auto [entry, var, text] : {std::tuple{panel.ent_w, &panel.out_w_var, "W:"}, std::tuple{panel.ent_h, &panel.out_h_var, "H:"}}) {
      entry->setFixedWidth(60);
      kr::bind_entry(entry, *var);
      connect(entry, &kr::PositiveIntEntry::committed, this, [this] { on_output_size_committed(); });
      r->addWidget(label(text));
      r->addWidget(entry);
    }
    r->addStretch(1);
    set_entry_state("disabled");

    r = add_row(out);
    r->addWidget(label("背景:"));
    auto* bg_group = new QButtonGroup(this);
    std::vector<std::pair<QAbstractButton*, std::string>> bg_buttons;
    const std::pair<const char*, const char*> bg_kinds[] = {{"単", "単色"}, {"縦", "縦"}, {"横", "横"}, {"ぼかし", "ぼかし"}};
    for (const auto& [text, value] : bg_kinds) {
      auto* b = new QRadioButton(QString::fromUtf8(text));
      bg_group->addButton(b);
      bg_buttons.emplace_back(b, value);
      connect(b, &QRadioButton::clicked, this, [this] { update_preview(); });
      r->addWidget(b);
    }
    kr::bind_radios(bg_buttons, panel.bg_type_var);
    panel.btn_bg_color_start = swatch_button(panel.bg_color_start_hex, [this] { choose_bg_color_start(); });
    panel.btn_bg_color_end = swatch_button(panel.bg_color_end_hex, [this] { choose_bg_color_end(); });
    r->addWidget(panel.btn_bg_color_start);
    r->addWidget(panel.btn_bg_color_end);
    r->addStretch(1);

    r = add_row(out);
    r->addWidget(check("🎵 音声波形を表示", panel.show_waveform_var, [this] { update_preview(); }));
    panel.btn_waveform_color = swatch_button(panel.waveform_color_hex, [this] { choose_waveform_color(); });
    r->addWidget(panel.btn_waveform_color);
    r->addStretch(1);

    r = add_row(out);
    panel.sb_wf_x = spin_d(panel.waveform_x_pct, 0, 100, 1, 1, false);
    panel.sb_wf_y = spin_d(panel.waveform_y_pct, 0, 100, 1, 1, false);
    for (kr::SpinBox* s : {panel.sb_wf_x, panel.sb_wf_y}) {
      connect(s, &kr::SpinBox::stepped, this, [this] { update_preview(); });
      connect(s, &kr::SpinBox::keyReleased, this, [this] { update_preview(); });
    }
    r->addWidget(label("  位置 X(%):"));
    r->addWidget(panel.sb_wf_x);
    r->addWidget(label(" Y(%):"));
    r->addWidget(panel.sb_wf_y);
    r->addStretch(1);
    tab->addStretch(1);
  }

  // ---- tab 1: video -------------------------------------------------------------------
  {
    QVBoxLayout* tab = add_tab(panel.notebook, " 映像 ");
    QVBoxLayout* v = nullptr;
    tab->addWidget(group("3. 映像", panel.COL_VIDEO, &v));

    QHBoxLayout* r = add_row(v);
    r->addWidget(label("レイヤー:"));
    panel.video_layer_combo = combo(panel.video_layer_var, {"Video 3", "Video 2", "Video 1"}, commit);
    r->addWidget(panel.video_layer_combo);
    r->addWidget(check("左右反転", panel.flip_x_var, commit));
    r->addWidget(check("縦横比固定", panel.lock_aspect_var));
    r->addStretch(1);

    r = add_row(v);
    panel.active_image_menu = new QToolButton;
    panel.active_image_menu->setPopupMode(QToolButton::InstantPopup);
    panel.active_image_menu->setMenu(new QMenu(panel.active_image_menu));
    panel.active_image_menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    panel.active_image_menu->setText(QString::fromStdString(panel.active_image_var.get()));
    panel.active_image_var.trace([this] { panel.active_image_menu->setText(QString::fromStdString(panel.active_image_var.get())); });
    r->addWidget(panel.active_image_menu, 1);
    r->addWidget(label("効果:"));
    panel.video_zoom_combo = combo(panel.video_zoom_var,
                             {"なし", "ズーム(Start->End)", "カメラワーク", "集中線", "揺れ", "フラッシュ", "セピア", "モノクロ"},
                             [this] { change_effect(); });
    r->addWidget(panel.video_zoom_combo);

    // Effect parameter rows: created hidden, at most one shown below the media row.
    auto* effects = new QWidget;
    panel.effect_rows_layout = new QVBoxLayout(effects);
    panel.effect_rows_layout->setContentsMargins(0, 0, 0, 0);
    panel.effect_rows_layout->setSpacing(0);
    v->addWidget(effects);
    auto effect_row = [this](QWidget*& frame) {
      frame = new QWidget;
      fill_background(frame, panel.COL_EFFECT);
      auto* lines = new QVBoxLayout(frame);
      lines->setContentsMargins(2, 2, 2, 2);
      lines->setSpacing(1);
      panel.effect_rows_layout->addWidget(frame);
      frame->setVisible(false);
      return lines;
    };
    QVBoxLayout* lines = effect_row(panel.shuchu_frame);
    QHBoxLayout* e = add_row(lines);
    e->addWidget(label("中心X:"));
    e->addWidget(spin_d(panel.shuchu_cx_var, 0, 100, 1, 1));
    e->addWidget(label("Y:"));
    e->addWidget(spin_d(panel.shuchu_cy_var, 0, 100, 1, 1));
    e->addStretch(1);
    e = add_row(lines);  // the narrow column needs a second line for these four
    e->addWidget(label("密度:"));
    e->addWidget(spin_i(panel.shuchu_num_var, 10, 500, 10));
    e->addWidget(label("空き:"));
    e->addWidget(spin_d(panel.shuchu_radius_var, 0, 90, 5, 1));
    e->addStretch(1);
    e = add_row(effect_row(panel.shake_frame));
    e->addWidget(label("揺れの大きさ(px):"));
    e->addWidget(spin_d(panel.shake_amp_var, 1, 100, 1, 1));
    e->addWidget(label(" 頻度:"));
    e->addWidget(spin_d(panel.shake_freq_var, 0.1, 1.0, 0.1, 1));
    e->addStretch(1);
    e = add_row(effect_row(panel.flash_frame));
    e->addWidget(label("フラッシュの色:"));
    e->addWidget(combo(panel.flash_color_var, {"白", "赤", "黄色"}, commit));
    e->addStretch(1);
    e = add_row(effect_row(panel.filter_frame));
    e->addWidget(label("エフェクトの強度(%):"));
    e->addWidget(spin_d(panel.effect_strength_var, 0, 100, 10, 1));
    e->addStretch(1);

    r = add_row(v);
    r->addWidget(label("X(%):"));
    r->addWidget(spin_d(panel.clip_pos_x_var, -200, 300, 2, 1));
    r->addWidget(label("Y(%):"));
    r->addWidget(spin_d(panel.clip_pos_y_var, -200, 300, 2, 1));
    r->addWidget(label("縮尺:"));
    r->addWidget(spin_d(panel.clip_scale_var, 0.01, 10.0, 0.05, 2));
    r->addStretch(1);

    r = add_row(v, &panel.motion_container);
    r->addWidget(check("移動:", panel.use_motion_var, [this] { toggle_motion_ui(); }));
    panel.motion_detail_frame = new QWidget;
    {
      auto* m = new QHBoxLayout(panel.motion_detail_frame);
      m->setContentsMargins(0, 0, 0, 0);
      m->setSpacing(3);
      for (auto [text, var] : {std::pair{" 終X:", &panel.clip_pos_x_end_var}, std::pair{" Y:", &panel.clip_pos_y_end_var}}) {
        auto* s = new kr::SpinBox(-200, 300, 2, 1);
        kr::bind_spin(s, *var);
        wire_sw(s);
        m->addWidget(label(text));
        m->addWidget(s);
      }
      m->addWidget(label(" 縮尺:"));
      m->addWidget(spin_d(panel.clip_scale_end_var, 0.01, 10.0, 0.05, 2));
    }
    panel.motion_detail_frame->setVisible(false);
    r->addWidget(panel.motion_detail_frame);
    r->addStretch(1);

    r = add_row(v, &panel.fade_container);
    r->addWidget(check("フェード:", panel.use_fade_var, [this] { toggle_fade_ui(); }));
    panel.row_v4_fade = new QWidget;
    {
      // The cross-dissolve box goes under the fades: one line is too wide for the column.
      auto* lines = new QVBoxLayout(panel.row_v4_fade);
      lines->setContentsMargins(0, 0, 0, 0);
      lines->setSpacing(1);
      QHBoxLayout* f = add_row(lines);
      f->setSpacing(3);
      f->addWidget(label("  In:"));
      f->addWidget(spin_d(panel.video_fade_in_var, 0.0, 60.0, 0.5, 1));
      f->addWidget(label(" Out:"));
      f->addWidget(spin_d(panel.video_fade_out_var, 0.0, 60.0, 0.5, 1));
      f->addStretch(1);
      lines->addWidget(check("クロスディゾルブ", panel.auto_crossfade_var));
    }
    panel.row_v4_fade->setVisible(false);
    r->addWidget(panel.row_v4_fade);
    r->addStretch(1);

    panel.chroma_container = new QWidget;
    {
      auto* c = new QVBoxLayout(panel.chroma_container);
      c->setContentsMargins(0, 0, 0, 0);
      c->setSpacing(1);
      c->addWidget(check("透過:", panel.chroma_key_enabled_var, [this] { toggle_chroma_ui(); }));
      panel.row_v3_chroma = new QWidget;
      auto* block = new QVBoxLayout(panel.row_v3_chroma);
      block->setContentsMargins(0, 0, 0, 0);
      block->setSpacing(1);
      QHBoxLayout* k = add_row(block);
      k->addWidget(label("    透過色:"));
      panel.chroma_key_combo = combo(panel.chroma_key_var, {"グリーン", "ブルー", "色指定"}, commit);
      k->addWidget(panel.chroma_key_combo);
      panel.btn_eyedropper = button("🔍 スポイト", [this] { start_eyedropper(); });
      panel.btn_eyedropper->setStyleSheet("QPushButton { background: #555555; color: white; }");
      k->addWidget(panel.btn_eyedropper);
      panel.btn_chroma_color = swatch_button(panel.chroma_color_hex, [this] { choose_chroma_color(); }, "■");
      k->addWidget(panel.btn_chroma_color);
      k->addStretch(1);
      k = add_row(block);
      k->addWidget(label("    許容:"));
      k->addWidget(spin_i(panel.chroma_tolerance_var, 1, 100, 1, false));
      k->addWidget(label(" ぼかし:"));
      k->addWidget(spin_i(panel.chroma_blur_var, 0, 20, 1, false));
      k->addWidget(label(" 収縮:"));
      k->addWidget(spin_i(panel.chroma_erode_var, 0, 10, 1, false));
      auto* apply = button("反映", commit);
      apply->setStyleSheet("QPushButton { background: #888888; color: white; font-weight: bold; }");
      k->addWidget(apply);
      k->addStretch(1);
      panel.row_v3_chroma->setVisible(false);
      c->addWidget(panel.row_v3_chroma);
    }
    v->addWidget(panel.chroma_container);

    v->addWidget(separator());
    auto* movie_label = label(" 動画専用設定 : ");
    QFont bold = movie_label->font();
    bold.setBold(true);
    movie_label->setFont(bold);
    r = add_row(v);
    r->addWidget(movie_label);
    r->addWidget(label("速度:"));
    panel.video_speed_combo = combo(panel.video_speed_var, {"x0.5", "x1.0", "x1.5", "x2.0"}, commit, true);
    panel.video_speed_combo->setFixedWidth(70);
    r->addWidget(panel.video_speed_combo);
    r->addWidget(check("<逆再生>", panel.video_reverse_var, commit));
    r->addStretch(1);
    r = add_row(v);
    r->addWidget(check("動画の音声をAudioトラックにも配置する", panel.extract_audio_var));
    r->addStretch(1);
    v->addWidget(button("タイムラインに追加", [this] { add_media_scene(); }));
    tab->addStretch(1);
  }

  // ---- tab 2: audio -------------------------------------------------------------------
  {
    QVBoxLayout* tab = add_tab(panel.notebook, " 音声 ");
    QVBoxLayout* a = nullptr;
    tab->addWidget(group("4. 音声", panel.COL_AUDIO, &a));
    QHBoxLayout* r = add_row(a);
    r->addWidget(label("レイヤー:"));
    r->addWidget(combo(panel.audio_track_var, {"Audio 1", "Audio 2", "Audio 3"}));
    r->addWidget(button("ファイル追加", [this] { add_audio_clip(); }), 1);

    r = add_row(a);
    r->addWidget(label("Vol%:"));
    r->addWidget(spin_i(panel.clip_volume_var, 0, 500, 10));
    r->addStretch(1);

    panel.audio_fade_container = new QWidget;
    {
      auto* f = new QVBoxLayout(panel.audio_fade_container);
      f->setContentsMargins(0, 0, 0, 0);
      f->setSpacing(1);
      f->addWidget(check("フェード:", panel.use_audio_fade_var, [this] { toggle_audio_fade_ui(); }));
      QHBoxLayout* fr = add_row(f, &panel.row_audio_fade);
      fr->addWidget(label("  In:"));
      fr->addWidget(spin_d(panel.fade_in_var, 0.0, 60.0, 0.5, 1));
      fr->addWidget(label(" Out:"));
      fr->addWidget(spin_d(panel.fade_out_var, 0.0, 60.0, 0.5, 1));
      fr->addStretch(1);
      panel.row_audio_fade->setVisible(false);
    }
    a->addWidget(panel.audio_fade_container);

    a->addWidget(separator());
    r = add_row(a);
    r->addWidget(label("🎤:"));
    panel.mic_combo = combo(panel.mic_device_var, {});
    panel.mic_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    panel.mic_combo->setMinimumContentsLength(10);
    r->addWidget(panel.mic_combo, 1);
    auto* refresh = button("🗘", [this] { refresh_audio_devices(); });
    refresh->setFixedWidth(30);
    r->addWidget(refresh);
    panel.btn_record = button("🔴アフレコ録音", [this] { toggle_recording(); });
    r->addWidget(panel.btn_record, 1);
    playback.is_recording = false;
    playback.recording_file_path.reset();
    tab->addStretch(1);
  }

  // ---- tab 3: text ----------------------------------------------------------------------
  {
    QVBoxLayout* tab = add_tab(panel.notebook, " テキスト ");
    QHBoxLayout* r = add_row(tab);
    r->addWidget(label("簡単設定:"));
    const std::pair<const char*, const char*> presets[] = {
        {"標準", "standard"}, {"叫び", "shout"}, {"モノローグ", "monologue"}, {"YouTuber風", "youtuber"}};
    for (const auto& [text, key] : presets) {
      const std::string name = key;
      auto* b = button(text, [this, name] { apply_text_preset(name); });
      b->setProperty("krStyle", "preset");
      r->addWidget(b);
    }
    r->addStretch(1);

    r = add_row(tab);
    r->addWidget(label("レイヤー:"));
    r->addWidget(combo(panel.text_layer_var, {"Text 1", "Text 2", "Text 3"}));
    r->addWidget(label("  効果:"));
    panel.text_anim_combo = combo(panel.text_anim_var, {"なし", "タイプライター", "フェードイン", "振動", "ポップアップ"}, commit);
    r->addWidget(panel.text_anim_combo);
    r->addStretch(1);

    panel.text_input = new QPlainTextEdit;
    panel.text_input->setFont(QFont(UI_FONT, 10));
    {
      QFont f(UI_FONT, 10);
      f.setFamilies({UI_FONT, "Noto Sans CJK JP"});
      panel.text_input->setFont(f);
      const QFontMetrics fm(f);
      panel.text_input->setMinimumHeight(fm.lineSpacing() * 5 + 12);
      panel.text_input->setMinimumWidth(std::min(fm.horizontalAdvance(QString(40, 'x')) + 24, 340));
    }
    panel.text_input->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    panel.text_scroll = panel.text_input->verticalScrollBar();
    panel.text_input->installEventFilter(new EventHook(panel.text_input, [this](QEvent* e) {
      if (e->type() == QEvent::FocusIn) begin_caption_edit();
      if (e->type() == QEvent::FocusOut) end_live_edit();
      if (e->type() == QEvent::KeyRelease) update_selected_clip(false);
      return false;
    }));
    tab->addWidget(panel.text_input, 1);

    r = add_row(tab);
    panel.font_combo = new QComboBox;
    panel.font_combo->setEditable(true);
    {
      std::vector<std::string> families;
      for (const QString& f : QFontDatabase::families()) families.push_back(f.toStdString());
      std::sort(families.begin(), families.end());  // UTF-8 byte order is code point order
      for (const auto& f : families) panel.font_combo->addItem(QString::fromStdString(f));
    }
    kr::bind_combo(panel.font_combo, panel.font_var);
    connect(panel.font_combo, &QComboBox::activated, this, commit);
    panel.font_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    panel.font_combo->setMinimumContentsLength(12);
    r->addWidget(panel.font_combo, 1);
    r->addWidget(spin_i(panel.size_var, 5, 500, 1));

    r = add_row(tab);
    r->addWidget(check("太", panel.bold_var, commit));
    panel.btn_text_color = swatch_button(panel.text_color_hex, [this] { choose_text_color(); });
    r->addWidget(panel.btn_text_color);
    r->addWidget(check("縁", panel.outline_var, commit));
    panel.btn_outline_color = swatch_button(panel.outline_color_hex, [this] { choose_outline_color(); });
    r->addWidget(panel.btn_outline_color);
    r->addWidget(spin_i(panel.outline_width_var, 0, 20, 1));
    r->addWidget(check("影", panel.shadow_var, commit));
    r->addWidget(check("座布団", panel.bg_box_var, commit));
    panel.btn_bg_box_color = swatch_button(panel.bg_box_color_hex, [this] { choose_bg_box_color(); });
    r->addWidget(panel.btn_bg_box_color);
    r->addStretch(1);

    panel.text_fade_container = new QWidget;
    {
      auto* f = new QVBoxLayout(panel.text_fade_container);
      f->setContentsMargins(0, 0, 0, 0);
      f->setSpacing(1);
      f->addWidget(check("フェード:", panel.use_text_fade_var, [this] { toggle_text_fade_ui(); }));
      QHBoxLayout* fr = add_row(f, &panel.row_text_fade);
      // Stepping only: a typed duration reaches the clip with its next update.
      auto* in = spin_d(panel.text_fade_in_var, 0.0, 60.0, 0.5, 1, false);
      auto* out = spin_d(panel.text_fade_out_var, 0.0, 60.0, 0.5, 1, false);
      connect(in, &kr::SpinBox::stepped, this, commit);
      connect(out, &kr::SpinBox::stepped, this, commit);
      fr->addWidget(label("  In(s):"));
      fr->addWidget(in);
      fr->addWidget(label(" Out(s):"));
      fr->addWidget(out);
      fr->addStretch(1);
      panel.row_text_fade->setVisible(false);
    }
    tab->addWidget(panel.text_fade_container);

    r = add_row(tab);
    r->addWidget(label("角度:"));
    r->addWidget(spin_d(panel.angle_var, -360, 360, 5, 1));
    r->addStretch(1);
    tab->addWidget(button("タイムラインに追加", [this] { add_text_object(); }));
  }

  // ---- tab 4: shapes --------------------------------------------------------------------
  {
    QVBoxLayout* tab = add_tab(panel.notebook, " 図形 ");
    QHBoxLayout* r = add_row(tab);
    r->addWidget(label("レイヤー:"));
    r->addWidget(combo(panel.shape_layer_var, {"Shape 3", "Shape 2", "Shape 1"}));
    r->addWidget(label(" 図形:"));
    panel.shape_type_combo = combo(panel.shape_type_var, {"四角形", "角丸四角形", "楕円", "三角形", "直線"}, commit);
    r->addWidget(panel.shape_type_combo);
    r->addStretch(1);

    r = add_row(tab);
    r->addWidget(label("アニメ:"));
    panel.shape_anim_combo = combo(panel.shape_anim_var, {"なし", "フェードイン", "振動", "ポップアップ"}, commit);
    r->addWidget(panel.shape_anim_combo);
    r->addStretch(1);

    panel.shape_fade_container = new QWidget;
    {
      auto* f = new QVBoxLayout(panel.shape_fade_container);
      f->setContentsMargins(0, 0, 0, 0);
      f->setSpacing(1);
      f->addWidget(check("フェード:", panel.use_shape_fade_var, [this] { toggle_shape_fade_ui(); }));
      QHBoxLayout* fr = add_row(f, &panel.row_shape_fade);
      fr->addWidget(label(" In(s):"));
      fr->addWidget(spin_d(panel.shape_fade_in_var, 0.0, 60.0, 0.5, 1));
      fr->addWidget(label(" Out(s):"));
      fr->addWidget(spin_d(panel.shape_fade_out_var, 0.0, 60.0, 0.5, 1));
      fr->addStretch(1);
      panel.row_shape_fade->setVisible(false);
    }
    tab->addWidget(panel.shape_fade_container);

    panel.shape_config_container = new QWidget;
    auto* config = new QVBoxLayout(panel.shape_config_container);
    config->setContentsMargins(0, 0, 0, 0);
    config->setSpacing(1);
    tab->addWidget(panel.shape_config_container);

    panel.frame_area_config = new QWidget;
    {
      auto* area = new QVBoxLayout(panel.frame_area_config);
      area->setContentsMargins(0, 0, 0, 0);
      area->setSpacing(1);
      QHBoxLayout* ar = add_row(area);
      ar->addWidget(label("塗り色:"));
      panel.btn_shape_fill_color = swatch_button(panel.shape_fill_color_hex, [this] { choose_shape_fill_color(); });
      ar->addWidget(panel.btn_shape_fill_color);
      ar->addWidget(label(" 透過度:"));
      ar->addWidget(spin_i(panel.shape_fill_alpha_var, 0, 255, 1));
      ar->addStretch(1);
      ar = add_row(area);
      ar->addWidget(check("枠線", panel.shape_outline_var, commit));
      panel.btn_shape_outline_color = swatch_button(panel.shape_outline_color_hex, [this] { choose_shape_outline_color(); });
      ar->addWidget(panel.btn_shape_outline_color);
      ar->addWidget(label("太さ:"));
      ar->addWidget(spin_i(panel.shape_outline_width_var, 1, 100, 1));
      ar->addStretch(1);
    }
    config->addWidget(panel.frame_area_config);

    panel.frame_line_config = new QWidget;
    {
      auto* line = new QVBoxLayout(panel.frame_line_config);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(1);
      QHBoxLayout* lr = add_row(line);
      lr->addWidget(label("線の色:"));
      panel.btn_line_color = swatch_button(panel.shape_fill_color_hex, [this] { choose_shape_fill_color(); });
      lr->addWidget(panel.btn_line_color);
      lr->addWidget(label(" 太さ:"));
      lr->addWidget(spin_i(panel.shape_outline_width_var, 1, 100, 1));
      lr->addStretch(1);
      lr = add_row(line, &panel.row_s_cap);
      lr->addWidget(label(" 始点:"));
      // The change notification writes the clip live; the choice is one undo step.
      auto cap_chosen = [this, commit] {
        toggle_shape_fields();
        commit();
      };
      panel.cb_start_cap = combo(panel.shape_start_cap_var, {"なし", "矢印"}, cap_chosen);
      lr->addWidget(panel.cb_start_cap);
      lr->addWidget(label(" 終点:"));
      panel.cb_end_cap = combo(panel.shape_end_cap_var, {"なし", "矢印"}, cap_chosen);
      lr->addWidget(panel.cb_end_cap);
      lr->addStretch(1);
      lr = add_row(line, &panel.row_s_arrow_size);
      lr->addWidget(label(" 矢印サイズ:"));
      lr->addWidget(spin_d(panel.shape_arrow_size_var, 5, 500, 5, 1));
      lr->addWidget(label(" 角度:"));
      lr->addWidget(spin_d(panel.shape_arrow_angle_var, 10, 90, 5, 1));
      lr->addStretch(1);
      panel.row_s_cap->setVisible(false);
      panel.row_s_arrow_size->setVisible(false);
    }
    panel.frame_line_config->setVisible(false);
    config->addWidget(panel.frame_line_config);

    r = add_row(tab);
    r->addWidget(label("角度:"));
    r->addWidget(spin_d(panel.shape_angle_var, -360, 360, 5, 1));
    r->addStretch(1);
    tab->addWidget(button("タイムラインに追加", [this] { add_shape_object(); }));
    tab->addStretch(1);
  }

  panel.notebook->setCurrentIndex(0);
  toggle_shape_fields();
}

void KinorollGUI::on_preset_changed() {
  struct Preset {
    const char* name;
    int w, h;
  };
  static const Preset presets[] = {
      {"1920x1080 (横長HD)", 1920, 1080}, {"1080x1920 (縦長HD)", 1080, 1920}, {"1080x1080 (正方形)", 1080, 1080}};
  const std::string choice = panel.preset_var.get();
  bool fixed = false;
  for (const auto& p : presets) {
    if (choice != p.name) continue;
    panel.out_w_var.set(p.w);
    panel.out_h_var.set(p.h);
    fixed = true;
  }
  if (choice == "任意設定") set_entry_state("normal");
  else if (fixed) set_entry_state("disabled");
  update_preview();
  rebuild_roi_managers();
}

void KinorollGUI::set_entry_state(const std::string& state) {
  const bool enabled = state == "normal";
  if (panel.ent_w) panel.ent_w->setEnabled(enabled);
  if (panel.ent_h) panel.ent_h->setEnabled(enabled);
}

void KinorollGUI::on_output_size_committed() {
  rebuild_roi_managers();
  // H.264 in 4:2:0 needs even sizes; say so at once rather than at export time.
  if (panel.out_w_var.get() % 2 != 0 || panel.out_h_var.get() % 2 != 0)
    post_status("警告: 出力サイズが奇数です (" + std::to_string(panel.out_w_var.get()) + "x" +
                    std::to_string(panel.out_h_var.get()) + ")。H.264 の書き出しには偶数の幅と高さが必要です。",
                "warning");
}
