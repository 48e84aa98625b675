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
      {btn_bg_color_start, &bg_color_start_hex},   {btn_bg_color_end, &bg_color_end_hex},
      {btn_waveform_color, &waveform_color_hex},   {btn_chroma_color, &chroma_color_hex},
      {btn_text_color, &text_color_hex},           {btn_outline_color, &outline_color_hex},
      {btn_bg_box_color, &bg_box_color_hex},       {btn_shape_fill_color, &shape_fill_color_hex},
      {btn_shape_outline_color, &shape_outline_color_hex}, {btn_line_color, &shape_fill_color_hex},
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
    connect(s, &QAbstractSpinBox::editingFinished, this, commit);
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
    btn_open_project = button("📂 プロジェクトを開く", [this] { load_project(); });
    btn_save_project = button("💾 保存", [this] { save_project(); });
    row->addWidget(btn_open_project, 1);
    row->addWidget(btn_save_project);
    row->addWidget(check("前回設定起動", auto_load_last_project_var));
    column->addLayout(row);
  }

  notebook = new QTabWidget;
  column->addWidget(notebook, 1);

  // ---- output row -------------------------------------------------------------------
  {
    auto* row = new QHBoxLayout;
    progress = new QProgressBar;
    progress->setOrientation(Qt::Horizontal);
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setTextVisible(false);
    btn_generate = button("動画を生成！", [this] { start_generation_thread(); });
    btn_generate->setProperty("krStyle", "accent");
    row->addWidget(progress, 1);
    row->addWidget(btn_generate, 1);
    column->addLayout(row);
  }

  // ---- tab 0: settings ----------------------------------------------------------------
  {
    QVBoxLayout* tab = add_tab(notebook, " 設定 ");
    QVBoxLayout* basic = nullptr;
    tab->addWidget(group("1. 基本", COL_BASIC, &basic));
    QHBoxLayout* r = add_row(basic);
    btn_select_folder = button("素材フォルダ選択", [this] { select_media_folder(); });
    r->addWidget(btn_select_folder);
    lbl_folder_path = new QLabel("...");
    lbl_folder_path->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_folder_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    r->addWidget(lbl_folder_path, 1);
    r->addWidget(check("サブフォルダも含める", recursive_search_var, [this] {
      if (media_folder_path) _scan_media_folder(false);
    }));

    QVBoxLayout* out = nullptr;
    tab->addWidget(group("2. 出力・背景", COL_OUT, &out));
    r = add_row(out);
    r->addWidget(label("名:"));
    auto* name = new QLineEdit;
    kr::bind_line(name, basename_var);
    r->addWidget(name, 1);

    r = add_row(out);
    r->addWidget(label("出力FPS:"));
    auto* fps24 = new QRadioButton("24");
    auto* fps30 = new QRadioButton("30");
    auto* fps_group = new QButtonGroup(this);
    fps_group->addButton(fps24);
    fps_group->addButton(fps30);
    kr::bind_radios(std::vector<std::pair<QAbstractButton*, int>>{{fps24, 24}, {fps30, 30}}, fps_var);
    r->addWidget(fps24);
    r->addWidget(fps30);
    r->addStretch(1);

    r = add_row(out);
    preset_combo = combo(preset_var, {"1920x1080 (横長HD)", "1080x1920 (縦長HD)", "1080x1080 (正方形)", "任意設定"},
                         [this] { on_preset_changed(); });
    r->addWidget(preset_combo);
    r->addStretch(1);

    r = add_row(out);
    ent_w = new kr::PositiveIntEntry;
    ent_h = new kr::PositiveIntEntry;
    for (auto [entry, var, text] : {std::tuple{ent_w, &out_w_var, "W:"}, std::tuple{ent_h, &out_h_var, "H:"}}) {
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
    kr::bind_radios(bg_buttons, bg_type_var);
    btn_bg_color_start = swatch_button(bg_color_start_hex, [this] { choose_bg_color_start(); });
    btn_bg_color_end = swatch_button(bg_color_end_hex, [this] { choose_bg_color_end(); });
    r->addWidget(btn_bg_color_start);
    r->addWidget(btn_bg_color_end);
    r->addStretch(1);

    r = add_row(out);
    r->addWidget(check("🎵 音声波形を表示", show_waveform_var, [this] { update_preview(); }));
    btn_waveform_color = swatch_button(waveform_color_hex, [this] { choose_waveform_color(); });
    r->addWidget(btn_waveform_color);
    r->addStretch(1);

    r = add_row(out);
    sb_wf_x = spin_d(waveform_x_pct, 0, 100, 1, 1, false);
    sb_wf_y = spin_d(waveform_y_pct, 0, 100, 1, 1, false);
    for (kr::SpinBox* s : {sb_wf_x, sb_wf_y}) {
      connect(s, &kr::SpinBox::stepped, this, [this] { update_preview(); });
      connect(s, &kr::SpinBox::keyReleased, this, [this] { update_preview(); });
    }
    r->addWidget(label("  位置 X(%):"));
    r->addWidget(sb_wf_x);
    r->addWidget(label(" Y(%):"));
    r->addWidget(sb_wf_y);
    r->addStretch(1);
    tab->addStretch(1);
  }

  // ---- tab 1: video -------------------------------------------------------------------
  {
    QVBoxLayout* tab = add_tab(notebook, " 映像 ");
    QVBoxLayout* v = nullptr;
    tab->addWidget(group("3. 映像", COL_VIDEO, &v));

    QHBoxLayout* r = add_row(v);
    r->addWidget(label("レイヤー:"));
    video_layer_combo = combo(video_layer_var, {"Video 3", "Video 2", "Video 1"}, commit);
    r->addWidget(video_layer_combo);
    r->addWidget(check("左右反転", flip_x_var, commit));
    r->addWidget(check("縦横比固定", lock_aspect_var));
    r->addStretch(1);

    r = add_row(v);
    active_image_menu = new QToolButton;
    active_image_menu->setPopupMode(QToolButton::InstantPopup);
    active_image_menu->setMenu(new QMenu(active_image_menu));
    active_image_menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    active_image_menu->setText(QString::fromStdString(active_image_var.get()));
    active_image_var.trace([this] { active_image_menu->setText(QString::fromStdString(active_image_var.get())); });
    r->addWidget(active_image_menu, 1);
    r->addWidget(label("効果:"));
    video_zoom_combo = combo(video_zoom_var,
                             {"なし", "ズーム(Start->End)", "カメラワーク", "集中線", "揺れ", "フラッシュ", "セピア", "モノクロ"},
                             [this] { change_effect(); });
    r->addWidget(video_zoom_combo);

    // Effect parameter rows: created hidden, at most one shown below the media row.
    auto* effects = new QWidget;
    effect_rows_layout = new QVBoxLayout(effects);
    effect_rows_layout->setContentsMargins(0, 0, 0, 0);
    effect_rows_layout->setSpacing(0);
    v->addWidget(effects);
    auto effect_row = [this](QWidget*& frame) {
      frame = new QWidget;
      fill_background(frame, COL_EFFECT);
      auto* lines = new QVBoxLayout(frame);
      lines->setContentsMargins(2, 2, 2, 2);
      lines->setSpacing(1);
      effect_rows_layout->addWidget(frame);
      frame->setVisible(false);
      return lines;
    };
    QVBoxLayout* lines = effect_row(shuchu_frame);
    QHBoxLayout* e = add_row(lines);
    e->addWidget(label("中心X:"));
    e->addWidget(spin_d(shuchu_cx_var, 0, 100, 1, 1));
    e->addWidget(label("Y:"));
    e->addWidget(spin_d(shuchu_cy_var, 0, 100, 1, 1));
    e->addStretch(1);
    e = add_row(lines);  // the narrow column needs a second line for these four
    e->addWidget(label("密度:"));
    e->addWidget(spin_i(shuchu_num_var, 10, 500, 10));
    e->addWidget(label("空き:"));
    e->addWidget(spin_d(shuchu_radius_var, 0, 90, 5, 1));
    e->addStretch(1);
    e = add_row(effect_row(shake_frame));
    e->addWidget(label("揺れの大きさ(px):"));
    e->addWidget(spin_d(shake_amp_var, 1, 100, 1, 1));
    e->addWidget(label(" 頻度:"));
    e->addWidget(spin_d(shake_freq_var, 0.1, 1.0, 0.1, 1));
    e->addStretch(1);
    e = add_row(effect_row(flash_frame));
    e->addWidget(label("フラッシュの色:"));
    e->addWidget(combo(flash_color_var, {"白", "赤", "黄色"}, commit));
    e->addStretch(1);
    e = add_row(effect_row(filter_frame));
    e->addWidget(label("エフェクトの強度(%):"));
    e->addWidget(spin_d(effect_strength_var, 0, 100, 10, 1));
    e->addStretch(1);

    r = add_row(v);
    r->addWidget(label("X(%):"));
    r->addWidget(spin_d(clip_pos_x_var, -200, 300, 2, 1));
    r->addWidget(label("Y(%):"));
    r->addWidget(spin_d(clip_pos_y_var, -200, 300, 2, 1));
    r->addWidget(label("縮尺:"));
    r->addWidget(spin_d(clip_scale_var, 0.01, 10.0, 0.05, 2));
    r->addStretch(1);

    r = add_row(v, &motion_container);
    r->addWidget(check("移動:", use_motion_var, [this] { toggle_motion_ui(); }));
    motion_detail_frame = new QWidget;
    {
      auto* m = new QHBoxLayout(motion_detail_frame);
      m->setContentsMargins(0, 0, 0, 0);
      m->setSpacing(3);
      for (auto [text, var] : {std::pair{" 終X:", &clip_pos_x_end_var}, std::pair{" Y:", &clip_pos_y_end_var}}) {
        auto* s = new kr::SpinBox(-200, 300, 2, 1);
        kr::bind_spin(s, *var);
        wire_sw(s);
        m->addWidget(label(text));
        m->addWidget(s);
      }
      m->addWidget(label(" 縮尺:"));
      m->addWidget(spin_d(clip_scale_end_var, 0.01, 10.0, 0.05, 2));
    }
    motion_detail_frame->setVisible(false);
    r->addWidget(motion_detail_frame);
    r->addStretch(1);

    r = add_row(v, &fade_container);
    r->addWidget(check("フェード:", use_fade_var, [this] { toggle_fade_ui(); }));
    row_v4_fade = new QWidget;
    {
      // The cross-dissolve box goes under the fades: one line is too wide for the column.
      auto* lines = new QVBoxLayout(row_v4_fade);
      lines->setContentsMargins(0, 0, 0, 0);
      lines->setSpacing(1);
      QHBoxLayout* f = add_row(lines);
      f->setSpacing(3);
      f->addWidget(label("  In:"));
      f->addWidget(spin_d(video_fade_in_var, 0.0, 60.0, 0.5, 1));
      f->addWidget(label(" Out:"));
      f->addWidget(spin_d(video_fade_out_var, 0.0, 60.0, 0.5, 1));
      f->addStretch(1);
      lines->addWidget(check("クロスディゾルブ", auto_crossfade_var));
    }
    row_v4_fade->setVisible(false);
    r->addWidget(row_v4_fade);
    r->addStretch(1);

    chroma_container = new QWidget;
    {
      auto* c = new QVBoxLayout(chroma_container);
      c->setContentsMargins(0, 0, 0, 0);
      c->setSpacing(1);
      c->addWidget(check("透過:", chroma_key_enabled_var, [this] { toggle_chroma_ui(); }));
      row_v3_chroma = new QWidget;
      auto* block = new QVBoxLayout(row_v3_chroma);
      block->setContentsMargins(0, 0, 0, 0);
      block->setSpacing(1);
      QHBoxLayout* k = add_row(block);
      k->addWidget(label("    透過色:"));
      chroma_key_combo = combo(chroma_key_var, {"グリーン", "ブルー", "色指定"}, commit);
      k->addWidget(chroma_key_combo);
      btn_eyedropper = button("🔍 スポイト", [this] { start_eyedropper(); });
      btn_eyedropper->setStyleSheet("QPushButton { background: #555555; color: white; }");
      k->addWidget(btn_eyedropper);
      btn_chroma_color = swatch_button(chroma_color_hex, [this] { choose_chroma_color(); }, "■");
      k->addWidget(btn_chroma_color);
      k->addStretch(1);
      k = add_row(block);
      k->addWidget(label("    許容:"));
      k->addWidget(spin_i(chroma_tolerance_var, 1, 100, 1, false));
      k->addWidget(label(" ぼかし:"));
      k->addWidget(spin_i(chroma_blur_var, 0, 20, 1, false));
      k->addWidget(label(" 収縮:"));
      k->addWidget(spin_i(chroma_erode_var, 0, 10, 1, false));
      auto* apply = button("反映", commit);
      apply->setStyleSheet("QPushButton { background: #888888; color: white; font-weight: bold; }");
      k->addWidget(apply);
      k->addStretch(1);
      row_v3_chroma->setVisible(false);
      c->addWidget(row_v3_chroma);
    }
    v->addWidget(chroma_container);

    v->addWidget(separator());
    auto* movie_label = label(" 動画専用設定 : ");
    QFont bold = movie_label->font();
    bold.setBold(true);
    movie_label->setFont(bold);
    r = add_row(v);
    r->addWidget(movie_label);
    r->addWidget(label("速度:"));
    video_speed_combo = combo(video_speed_var, {"x0.5", "x1.0", "x1.5", "x2.0"}, commit, true);
    video_speed_combo->setFixedWidth(70);
    r->addWidget(video_speed_combo);
    r->addWidget(check("<逆再生>", video_reverse_var, commit));
    r->addStretch(1);
    r = add_row(v);
    r->addWidget(check("動画の音声をAudioトラックにも配置する", extract_audio_var));
    r->addStretch(1);
    v->addWidget(button("タイムラインに追加", [this] { add_media_scene(); }));
    tab->addStretch(1);
  }

  // ---- tab 2: audio -------------------------------------------------------------------
  {
    QVBoxLayout* tab = add_tab(notebook, " 音声 ");
    QVBoxLayout* a = nullptr;
    tab->addWidget(group("4. 音声", COL_AUDIO, &a));
    QHBoxLayout* r = add_row(a);
    r->addWidget(label("レイヤー:"));
    r->addWidget(combo(audio_track_var, {"Audio 1", "Audio 2", "Audio 3"}));
    r->addWidget(button("ファイル追加", [this] { add_audio_clip(); }), 1);

    r = add_row(a);
    r->addWidget(label("Vol%:"));
    r->addWidget(spin_i(clip_volume_var, 0, 500, 10));
    r->addStretch(1);

    audio_fade_container = new QWidget;
    {
      auto* f = new QVBoxLayout(audio_fade_container);
      f->setContentsMargins(0, 0, 0, 0);
      f->setSpacing(1);
      f->addWidget(check("フェード:", use_audio_fade_var, [this] { toggle_audio_fade_ui(); }));
      QHBoxLayout* fr = add_row(f, &row_audio_fade);
      fr->addWidget(label("  In:"));
      fr->addWidget(spin_d(fade_in_var, 0.0, 60.0, 0.5, 1));
      fr->addWidget(label(" Out:"));
      fr->addWidget(spin_d(fade_out_var, 0.0, 60.0, 0.5, 1));
      fr->addStretch(1);
      row_audio_fade->setVisible(false);
    }
    a->addWidget(audio_fade_container);

    a->addWidget(separator());
    r = add_row(a);
    r->addWidget(label("🎤:"));
    mic_combo = combo(mic_device_var, {});
    mic_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mic_combo->setMinimumContentsLength(10);
    r->addWidget(mic_combo, 1);
    auto* refresh = button("🗘", [this] { refresh_audio_devices(); });
    refresh->setFixedWidth(30);
    r->addWidget(refresh);
    btn_record = button("🔴アフレコ録音", [this] { toggle_recording(); });
    r->addWidget(btn_record, 1);
    is_recording = false;
    recording_file_path.reset();
    tab->addStretch(1);
  }

  // ---- tab 3: text ----------------------------------------------------------------------
  {
    QVBoxLayout* tab = add_tab(notebook, " テキスト ");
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
    r->addWidget(combo(text_layer_var, {"Text 1", "Text 2", "Text 3"}));
    r->addWidget(label("  効果:"));
    text_anim_combo = combo(text_anim_var, {"なし", "タイプライター", "フェードイン", "振動", "ポップアップ"}, commit);
    r->addWidget(text_anim_combo);
    r->addStretch(1);

    text_input = new QPlainTextEdit;
    text_input->setFont(QFont(UI_FONT, 10));
    {
      QFont f(UI_FONT, 10);
      f.setFamilies({UI_FONT, "Noto Sans CJK JP"});
      text_input->setFont(f);
      const QFontMetrics fm(f);
      text_input->setMinimumHeight(fm.lineSpacing() * 5 + 12);
      text_input->setMinimumWidth(std::min(fm.horizontalAdvance(QString(40, 'x')) + 24, 340));
    }
    text_input->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_scroll = text_input->verticalScrollBar();
    text_input->installEventFilter(new EventHook(text_input, [this](QEvent* e) {
      if (e->type() == QEvent::FocusIn) save_state();
      if (e->type() == QEvent::KeyRelease) update_selected_clip(false);
      return false;
    }));
    tab->addWidget(text_input, 1);

    r = add_row(tab);
    font_combo = new QComboBox;
    font_combo->setEditable(true);
    {
      std::vector<std::string> families;
      for (const QString& f : QFontDatabase::families()) families.push_back(f.toStdString());
      std::sort(families.begin(), families.end());  // UTF-8 byte order is code point order
      for (const auto& f : families) font_combo->addItem(QString::fromStdString(f));
    }
    kr::bind_combo(font_combo, font_var);
    connect(font_combo, &QComboBox::activated, this, commit);
    font_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    font_combo->setMinimumContentsLength(12);
    r->addWidget(font_combo, 1);
    r->addWidget(spin_i(size_var, 5, 500, 1));

    r = add_row(tab);
    r->addWidget(check("太", bold_var, commit));
    btn_text_color = swatch_button(text_color_hex, [this] { choose_text_color(); });
    r->addWidget(btn_text_color);
    r->addWidget(check("縁", outline_var, commit));
    btn_outline_color = swatch_button(outline_color_hex, [this] { choose_outline_color(); });
    r->addWidget(btn_outline_color);
    r->addWidget(spin_i(outline_width_var, 0, 20, 1));
    r->addWidget(check("影", shadow_var, commit));
    r->addWidget(check("座布団", bg_box_var, commit));
    btn_bg_box_color = swatch_button(bg_box_color_hex, [this] { choose_bg_box_color(); });
    r->addWidget(btn_bg_box_color);
    r->addStretch(1);

    text_fade_container = new QWidget;
    {
      auto* f = new QVBoxLayout(text_fade_container);
      f->setContentsMargins(0, 0, 0, 0);
      f->setSpacing(1);
      f->addWidget(check("フェード:", use_text_fade_var, [this] { toggle_text_fade_ui(); }));
      QHBoxLayout* fr = add_row(f, &row_text_fade);
      // Stepping only: a typed duration reaches the clip with its next update.
      auto* in = spin_d(text_fade_in_var, 0.0, 60.0, 0.5, 1, false);
      auto* out = spin_d(text_fade_out_var, 0.0, 60.0, 0.5, 1, false);
      connect(in, &kr::SpinBox::stepped, this, commit);
      connect(out, &kr::SpinBox::stepped, this, commit);
      fr->addWidget(label("  In(s):"));
      fr->addWidget(in);
      fr->addWidget(label(" Out(s):"));
      fr->addWidget(out);
      fr->addStretch(1);
      row_text_fade->setVisible(false);
    }
    tab->addWidget(text_fade_container);

    r = add_row(tab);
    r->addWidget(label("角度:"));
    r->addWidget(spin_d(angle_var, -360, 360, 5, 1));
    r->addStretch(1);
    tab->addWidget(button("タイムラインに追加", [this] { add_text_object(); }));
  }

  // ---- tab 4: shapes --------------------------------------------------------------------
  {
    QVBoxLayout* tab = add_tab(notebook, " 図形 ");
    QHBoxLayout* r = add_row(tab);
    r->addWidget(label("レイヤー:"));
    r->addWidget(combo(shape_layer_var, {"Shape 3", "Shape 2", "Shape 1"}));
    r->addWidget(label(" 図形:"));
    shape_type_combo = combo(shape_type_var, {"四角形", "角丸四角形", "楕円", "三角形", "直線"}, commit);
    r->addWidget(shape_type_combo);
    r->addStretch(1);

    r = add_row(tab);
    r->addWidget(label("アニメ:"));
    shape_anim_combo = combo(shape_anim_var, {"なし", "フェードイン", "振動", "ポップアップ"}, commit);
    r->addWidget(shape_anim_combo);
    r->addStretch(1);

    shape_fade_container = new QWidget;
    {
      auto* f = new QVBoxLayout(shape_fade_container);
      f->setContentsMargins(0, 0, 0, 0);
      f->setSpacing(1);
      f->addWidget(check("フェード:", use_shape_fade_var, [this] { toggle_shape_fade_ui(); }));
      QHBoxLayout* fr = add_row(f, &row_shape_fade);
      fr->addWidget(label(" In(s):"));
      fr->addWidget(spin_d(shape_fade_in_var, 0.0, 60.0, 0.5, 1));
      fr->addWidget(label(" Out(s):"));
      fr->addWidget(spin_d(shape_fade_out_var, 0.0, 60.0, 0.5, 1));
      fr->addStretch(1);
      row_shape_fade->setVisible(false);
    }
    tab->addWidget(shape_fade_container);

    shape_config_container = new QWidget;
    auto* config = new QVBoxLayout(shape_config_container);
    config->setContentsMargins(0, 0, 0, 0);
    config->setSpacing(1);
    tab->addWidget(shape_config_container);

    frame_area_config = new QWidget;
    {
      auto* area = new QVBoxLayout(frame_area_config);
      area->setContentsMargins(0, 0, 0, 0);
      area->setSpacing(1);
      QHBoxLayout* ar = add_row(area);
      ar->addWidget(label("塗り色:"));
      btn_shape_fill_color = swatch_button(shape_fill_color_hex, [this] { choose_shape_fill_color(); });
      ar->addWidget(btn_shape_fill_color);
      ar->addWidget(label(" 透過度:"));
      ar->addWidget(spin_i(shape_fill_alpha_var, 0, 255, 1));
      ar->addStretch(1);
      ar = add_row(area);
      ar->addWidget(check("枠線", shape_outline_var, commit));
      btn_shape_outline_color = swatch_button(shape_outline_color_hex, [this] { choose_shape_outline_color(); });
      ar->addWidget(btn_shape_outline_color);
      ar->addWidget(label("太さ:"));
      ar->addWidget(spin_i(shape_outline_width_var, 1, 100, 1));
      ar->addStretch(1);
    }
    config->addWidget(frame_area_config);

    frame_line_config = new QWidget;
    {
      auto* line = new QVBoxLayout(frame_line_config);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(1);
      QHBoxLayout* lr = add_row(line);
      lr->addWidget(label("線の色:"));
      btn_line_color = swatch_button(shape_fill_color_hex, [this] { choose_shape_fill_color(); });
      lr->addWidget(btn_line_color);
      lr->addWidget(label(" 太さ:"));
      lr->addWidget(spin_i(shape_outline_width_var, 1, 100, 1));
      lr->addStretch(1);
      lr = add_row(line, &row_s_cap);
      lr->addWidget(label(" 始点:"));
      cb_start_cap = combo(shape_start_cap_var, {"なし", "矢印"}, [this] { toggle_shape_fields(); });
      lr->addWidget(cb_start_cap);
      lr->addWidget(label(" 終点:"));
      cb_end_cap = combo(shape_end_cap_var, {"なし", "矢印"}, [this] { toggle_shape_fields(); });
      lr->addWidget(cb_end_cap);
      lr->addStretch(1);
      lr = add_row(line, &row_s_arrow_size);
      lr->addWidget(label(" 矢印サイズ:"));
      lr->addWidget(spin_d(shape_arrow_size_var, 5, 500, 5, 1));
      lr->addWidget(label(" 角度:"));
      lr->addWidget(spin_d(shape_arrow_angle_var, 10, 90, 5, 1));
      lr->addStretch(1);
      row_s_cap->setVisible(false);
      row_s_arrow_size->setVisible(false);
    }
    frame_line_config->setVisible(false);
    config->addWidget(frame_line_config);

    r = add_row(tab);
    r->addWidget(label("角度:"));
    r->addWidget(spin_d(shape_angle_var, -360, 360, 5, 1));
    r->addStretch(1);
    tab->addWidget(button("タイムラインに追加", [this] { add_shape_object(); }));
    tab->addStretch(1);
  }

  notebook->setCurrentIndex(0);
  toggle_shape_fields();
}

void KinorollGUI::on_preset_changed() {
  struct Preset {
    const char* name;
    int w, h;
  };
  static const Preset presets[] = {
      {"1920x1080 (横長HD)", 1920, 1080}, {"1080x1920 (縦長HD)", 1080, 1920}, {"1080x1080 (正方形)", 1080, 1080}};
  const std::string choice = preset_var.get();
  bool fixed = false;
  for (const auto& p : presets) {
    if (choice != p.name) continue;
    out_w_var.set(p.w);
    out_h_var.set(p.h);
    fixed = true;
  }
  if (choice == "任意設定") set_entry_state("normal");
  else if (fixed) set_entry_state("disabled");
  update_preview();
  rebuild_roi_managers();
}

void KinorollGUI::set_entry_state(const std::string& state) {
  const bool enabled = state == "normal";
  if (ent_w) ent_w->setEnabled(enabled);
  if (ent_h) ent_h->setEnabled(enabled);
}

void KinorollGUI::on_output_size_committed() {
  rebuild_roi_managers();
  // H.264 in 4:2:0 needs even sizes; say so at once rather than at export time.
  if (out_w_var.get() % 2 != 0 || out_h_var.get() % 2 != 0)
    post_status("警告: 出力サイズが奇数です (" + std::to_string(out_w_var.get()) + "x" +
                    std::to_string(out_h_var.get()) + ")。H.264 の書き出しには偶数の幅と高さが必要です。",
                "warning");
}
