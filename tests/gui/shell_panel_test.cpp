// The window and its property panel as built at start: tabs, defaults, presets and the
// output size fields.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <thread>

#include "app/kinoroll_gui.h"
#include "app/window_layout.h"
#include "panel/control_panel.h"
#include "panel/panel_widgets.h"
#include "support/qt_app.h"
#include "timeline/timeline_canvas.h"
#include "support/window_fixture.h"
#include "support/window_fixture.h"

namespace {

// Titles come out in index order, so comparing the list checks the order of the tabs as well as
// their names.
QStringList tab_titles(const QTabWidget* tabs) {
  QStringList out;
  for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
  return out;
}

// Searches the whole widget tree by visible text, boxes on tabs not in front included, and returns
// the first match. The result is null when no box has that text, so callers must check it before
// use.
QCheckBox* check_box(KinorollGUI& gui, const char* text) {
  for (auto* c : gui.findChildren<QCheckBox*>())
    if (c->text() == QString::fromUtf8(text)) return c;
  return nullptr;
}

}  // namespace

using ShellWindow = kr::test::WindowTest;

using PropertyPanel = kr::test::WindowTest;

TEST_F(ShellWindow, TitleSizesMenusKeysAndStatusLine) {
  // The bracket may hold either six digits, a hyphen and four digits, or the word 不明. Both anchors
  // are needed so that nothing may stand before or after the title.
  EXPECT_TRUE(QRegularExpression("^無題 - Kinoroll v4\\.00（(\\d{6}-\\d{4}|不明)）$").match(gui.windowTitle()).hasMatch())
      << gui.windowTitle().toStdString();
  EXPECT_EQ(gui.size(), QSize(1400, 900));
  EXPECT_EQ(gui.minimumSize(), QSize(1000, 700));
  EXPECT_EQ(gui.shell.status_label->text(), "準備完了");

  QStringList menus;
  for (QAction* a : gui.menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, QStringList({"ファイル", "ヘルプ"}));
  QStringList entries;
  // Separators are written as "-" so that their places in the menu are compared too.
  for (QAction* a : gui.shell.file_menu->actions()) entries << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(entries, QStringList({"新規作成", "プロジェクトを開く", "プロジェクトを保存", "素材の場所を指定…", "-", "元に戻す (Ctrl+Z)", "やり直し (Ctrl+Y)", "-", "終了"}));

  QStringList keys;
  for (auto* sc : gui.findChildren<QShortcut*>()) keys << sc->key().toString();
  // Only the presence of these keys is required; further shortcuts in the window do not fail the
  // test.
  for (const char* k : {"Ctrl+C", "Ctrl+V", "Ctrl+Z", "Ctrl+Y", "Ctrl+Shift+Z", "Esc"}) EXPECT_TRUE(keys.contains(k)) << k;

  ASSERT_NE(gui.source.canvas, nullptr);
  ASSERT_NE(gui.preview.preview_canvas, nullptr);
  // With one shared scene, whatever is drawn on one canvas would also appear on the other.
  EXPECT_NE(gui.source.canvas->canvas_scene(), gui.preview.preview_canvas->canvas_scene());
  EXPECT_EQ(gui.shell.main_paned->orientation(), Qt::Vertical);
  EXPECT_EQ(gui.shell.control_column->width(), 390);  // 380 plus the 5 px margins
}

TEST_F(ShellWindow, InitialSashLeavesTheTimeline420PixelsOnlyInATallWindow) {
  gui.show();
  // The placement runs 100 ms after the widgets exist. It leaves the timeline at least
  // the window's lowest 420 px, a little more where its rows need it.
  auto placed = [&] {
    // At the starting height of 900 the upper pane must end between 421 and 480. If the splitter
    // has no sizes yet, value(0) gives 0, which fails the second condition, so the wait goes on.
    const int top = gui.shell.main_paned->sizes().value(0);
    return top <= gui.height() - 420 && top > gui.height() - 480;
  };
  // Waiting this way keeps the event loop running, which the delayed placement needs in order to
  // happen at all.
  ASSERT_TRUE(QTest::qWaitFor(placed, 5000));
  const QList<int> sizes = gui.shell.main_paned->sizes();
  ASSERT_EQ(sizes.size(), 2);
  // Lets pending resize and layout events finish, so that the scroll bar's range belongs to the
  // new pane height.
  QCoreApplication::processEvents();
  EXPECT_EQ(gui.timeline.tl_canvas->verticalScrollBar()->maximum(), 0) << "every row shows at the default size";

  // The window's 1000 by 700 minimum would otherwise stop the resize. At 400 px the window is
  // lower than the 420 px the timeline asks for, so the call below must leave the sash where it
  // is.
  gui.setMinimumSize(0, 0);
  gui.resize(1000, 400);
  QCoreApplication::processEvents();
  const QList<int> before = gui.shell.main_paned->sizes();
  set_initial_sash_pos(gui);
  EXPECT_EQ(gui.shell.main_paned->sizes(), before);
}

TEST_F(ShellWindow, StatusLevelsLookAlikeAndSafePostsKeepTheirOrder) {
  // Both posts use the same text, so a difference in the joined string could come only from the
  // style sheet.
  gui.post_status("同じ", "error");
  const QString error_look = gui.shell.status_label->text() + gui.shell.status_label->styleSheet();
  gui.post_status("同じ", "info");
  EXPECT_EQ(gui.shell.status_label->text() + gui.shell.status_label->styleSheet(), error_look);
  // Measured while a short message is showing, as the width that 3000 characters must not exceed.
  const QSize least = gui.minimumSizeHint();
  gui.post_status(std::string(3000, 'x'));
  EXPECT_LE(gui.minimumSizeHint().width(), least.width()) << "a long message must not widen the window";

  std::vector<std::string> seen;
  gui.shell.status_var.trace([&] { seen.push_back(gui.shell.status_var.get()); });
  // The worker is joined before anything is checked, so all 200 posts have been made by then. The
  // UI thread has not run its event loop in the meantime, so none may have reached the variable;
  // processEvents then delivers them in posting order.
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) gui.post_status_safe(std::string("m").append(std::to_string(i)));
  });
  worker.join();
  EXPECT_TRUE(seen.empty()) << "posted messages must wait for the UI thread";
  QCoreApplication::processEvents();
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], std::string("m").append(std::to_string(i)));
}

TEST_F(PropertyPanel, FiveTabsAndStartingValues) {
  EXPECT_EQ(tab_titles(gui.panel.notebook), QStringList({" 設定 ", " 映像 ", " 音声 ", " テキスト ", " 図形 "}));
  EXPECT_EQ(gui.panel.notebook->currentIndex(), 0);

  EXPECT_EQ(gui.panel.preset_combo->currentText(), "1920x1080 (横長HD)");
  EXPECT_EQ(gui.panel.ent_w->text(), "1920");
  EXPECT_EQ(gui.panel.ent_h->text(), "1080");
  EXPECT_FALSE(gui.panel.ent_w->isEnabled());
  EXPECT_FALSE(gui.panel.ent_h->isEnabled());
  EXPECT_EQ(gui.panel.lbl_folder_path->text(), "...");
  EXPECT_EQ(gui.panel.active_image_menu->text(), "選択してください");
  EXPECT_EQ(gui.panel.btn_generate->text(), "動画を生成！");
  EXPECT_TRUE(gui.panel.btn_generate->isEnabled());
  EXPECT_EQ(gui.panel.progress->value(), 0);
  EXPECT_EQ(gui.panel.video_zoom_combo->count(), 8);
  EXPECT_EQ(gui.panel.video_speed_combo->currentText(), "x1.0");
  EXPECT_TRUE(gui.panel.video_speed_combo->isEditable());
  EXPECT_EQ(gui.panel.chroma_key_combo->currentText(), "グリーン");
  EXPECT_EQ(gui.panel.font_var.get(), "Yu Gothic");
  EXPECT_EQ(gui.panel.font_combo->currentText(), "Yu Gothic");

  struct Box {
    const char* text;
    bool on;
  };
  for (const Box& b : {Box{"動画の音声をAudioトラックにも配置する", true}, Box{"縁", true}, Box{"前回設定起動", false},
                       Box{"サブフォルダも含める", false}, Box{"左右反転", false}}) {
    QCheckBox* c = check_box(gui, b.text);
    ASSERT_NE(c, nullptr) << b.text;
    EXPECT_EQ(c->isChecked(), b.on) << b.text;
  }
  for (auto* r : gui.findChildren<QRadioButton*>())
    if (r->text() == "30" || r->text() == "単") { EXPECT_TRUE(r->isChecked()) << r->text().toStdString(); }

  // Optional rows start hidden; the shape tab shows the area block.
  for (QWidget* w : {gui.panel.motion_detail_frame, gui.panel.row_v4_fade, gui.panel.row_v3_chroma, gui.panel.row_audio_fade,
                     gui.panel.row_text_fade, gui.panel.row_shape_fade, gui.panel.shuchu_frame, gui.panel.shake_frame, gui.panel.flash_frame,
                     gui.panel.filter_frame, gui.panel.frame_line_config, gui.panel.row_s_cap, gui.panel.row_s_arrow_size})
    EXPECT_TRUE(w->isHidden());
  // isHidden reports whether a widget was itself hidden, even on a tab that is not in front.
  // isVisible would be false for every row here, as the window is never shown.
  EXPECT_FALSE(gui.panel.frame_area_config->isHidden());
}

TEST(PanelSpinBox, StopsStepsAtTheBoundsButKeepsTypedValues) {
  kr::test::ensure_qapp();
  // Declared before the spin box bound to it, so the variable is destroyed after the box.
  kr::DoubleVar var{99.0};
  kr::SpinBox spin(0, 100, 1, 1);
  kr::bind_spin(&spin, var);
  int steps = 0;
  QObject::connect(&spin, &kr::SpinBox::stepped, [&] { ++steps; });
  // 99 + 5 would be 104, so the step stops at the upper bound of 100.
  spin.stepBy(5);
  EXPECT_DOUBLE_EQ(var.get(), 100.0);
  spin.stepBy(1);
  EXPECT_DOUBLE_EQ(var.get(), 100.0);
  // The second step could not move the value, yet it counts: stepped is emitted for each stepBy
  // call, not for each change.
  EXPECT_EQ(steps, 2);
  var.set(250.0);  // a typed or reflected value outside the stepping range stays
  EXPECT_DOUBLE_EQ(spin.value(), 250.0);
  // 250 - 1 is 249, still above the range, so a single step down lands on the bound of 100.
  spin.stepBy(-1);
  EXPECT_DOUBLE_EQ(var.get(), 100.0);
}

TEST_F(PropertyPanel, OutputSizePresets) {
  // Changing the text from code does not emit activated, which Qt keeps for a choice made by the
  // user, so the signal is emitted by hand to run the same handler.
  auto choose = [&](const char* preset) {
    gui.panel.preset_combo->setCurrentText(QString::fromUtf8(preset));
    emit gui.panel.preset_combo->activated(gui.panel.preset_combo->currentIndex());
  };
  struct Step {
    const char* preset;
    int w, h;
    bool editable;
  };
  // 1280x720 belongs to no preset in the table, so the first step can pass only if the custom
  // entry really keeps the current numbers.
  gui.panel.out_w_var.set(1280);
  gui.panel.out_h_var.set(720);
  // The order matters, since each step starts from the size the one before left. The third expects
  // 1080x1920 because the custom entry takes over the portrait preset's numbers.
  const Step steps[] = {
      {"任意設定", 1280, 720, true},          // keeps the values, enables the fields
      {"1080x1920 (縦長HD)", 1080, 1920, false},
      {"任意設定", 1080, 1920, true},
      {"1080x1080 (正方形)", 1080, 1080, false},
      {"1920x1080 (横長HD)", 1920, 1080, false},
  };
  for (const Step& s : steps) {
    choose(s.preset);
    EXPECT_EQ(gui.panel.preset_var.get(), s.preset);
    EXPECT_EQ(gui.panel.out_w_var.get(), s.w) << s.preset;
    EXPECT_EQ(gui.panel.out_h_var.get(), s.h) << s.preset;
    EXPECT_EQ(gui.panel.ent_w->text().toInt(), s.w) << s.preset;
    EXPECT_EQ(gui.panel.ent_h->text().toInt(), s.h) << s.preset;
    EXPECT_EQ(gui.panel.ent_w->isEnabled(), s.editable) << s.preset;
    EXPECT_EQ(gui.panel.ent_h->isEnabled(), s.editable) << s.preset;
  }
  // The last preset left both fields disabled, so "normal" has something to change. The && here
  // and the || below make each check cover both fields.
  set_entry_state(gui, "normal");
  EXPECT_TRUE(gui.panel.ent_w->isEnabled() && gui.panel.ent_h->isEnabled());
  set_entry_state(gui, "disabled");
  EXPECT_FALSE(gui.panel.ent_w->isEnabled() || gui.panel.ent_h->isEnabled());
}

TEST_F(PropertyPanel, WidthAndHeightHoldOnlyPositiveWholeNumbers) {
  set_entry_state(gui, "normal");
  struct Case {
    const char* typed;
    int expected;  // variable afterwards
  };
  // Keys are filtered one by one, so a refused character drops out and the rest join up: "12.5"
  // becomes 125 and "1e3" becomes 13. A leading 0 is refused too, which leaves the field empty and
  // the variable at 1920.
  const Case cases[] = {{"abc", 1920}, {"-5", 5}, {"0", 1920}, {"12.5", 125}, {"1e3", 13}, {"1280", 1280}, {" 64", 64}};
  for (const Case& c : cases) {
    // Resetting before each case makes 1920 mean that no number was accepted, rather than being
    // left over from the previous case.
    gui.panel.out_w_var.set(1920);
    gui.panel.ent_w->selectAll();
    // Empties the field first; if the selected old digits stayed, a case whose keys are all
    // refused would still show them.
    QTest::keyClick(gui.panel.ent_w, Qt::Key_Backspace);
    QTest::keyClicks(gui.panel.ent_w, QString::fromUtf8(c.typed));
    EXPECT_EQ(gui.panel.out_w_var.get(), c.expected) << c.typed;
    // An empty field also matches, as "abc" and "0" leave nothing behind.
    EXPECT_TRUE(QRegularExpression("^([1-9][0-9]*)?$").match(gui.panel.ent_w->text()).hasMatch())
        << c.typed << " -> " << gui.panel.ent_w->text().toStdString();
  }
  // Left empty: the field shows the last good number again.
  gui.panel.ent_w->selectAll();
  QTest::keyClick(gui.panel.ent_w, Qt::Key_Backspace);
  // Sending the event straight to the field needs no active window or real focus change. The last
  // case typed 64, so that is the number to come back.
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(gui.panel.ent_w, &out);
  EXPECT_EQ(gui.panel.ent_w->text(), "64");
  EXPECT_EQ(gui.panel.out_w_var.get(), 64);
}

TEST_F(PropertyPanel, OddOutputSizeIsWarnedAboutOnTheStatusLine) {
  set_entry_state(gui, "normal");
  // With everything selected, the first typed digit replaces the old height instead of being added
  // to it.
  gui.panel.ent_h->selectAll();
  QTest::keyClicks(gui.panel.ent_h, "721");
  // Return finishes the edit; the size is judged as a whole, so the message names the untouched
  // default width as well: 1920x721.
  QTest::keyClick(gui.panel.ent_h, Qt::Key_Return);
  EXPECT_EQ(gui.panel.out_h_var.get(), 721);
  EXPECT_TRUE(gui.shell.status_var.get().rfind("警告: ", 0) == 0) << gui.shell.status_var.get();
  EXPECT_NE(gui.shell.status_var.get().find("1920x721"), std::string::npos);

  // Replaces the warning with a known text. If that text is still there after the even height 720
  // is entered, no new message was posted.
  gui.post_status("準備完了");
  gui.panel.ent_h->selectAll();
  QTest::keyClicks(gui.panel.ent_h, "720");
  QTest::keyClick(gui.panel.ent_h, Qt::Key_Return);
  EXPECT_EQ(gui.shell.status_var.get(), "準備完了");
}

TEST_F(PropertyPanel, VariablesAndWidgetsFollowEachOther) {
  gui.panel.video_zoom_var.set("揺れ");
  EXPECT_EQ(gui.panel.video_zoom_combo->currentText(), "揺れ");
  // The other direction: a change of the combo's index, even from code, has to reach the variable.
  gui.panel.video_zoom_combo->setCurrentIndex(0);
  EXPECT_EQ(gui.panel.video_zoom_var.get(), "なし");
  // A value outside a read-only list (from a file) is still what the field shows.
  gui.panel.video_zoom_var.set("ズームイン");
  // No entry matches, so the index is -1 and the value shows through the placeholder, while the
  // variable keeps what it was given.
  EXPECT_EQ(gui.panel.video_zoom_combo->currentIndex(), -1);
  EXPECT_EQ(gui.panel.video_zoom_combo->placeholderText(), "ズームイン");
  EXPECT_EQ(gui.panel.video_zoom_var.get(), "ズームイン");

  // The buttons are found by their text, as in the starting-value test, so this covers the path
  // from variable to button without a click.
  gui.panel.fps_var.set(24);
  for (auto* r : gui.findChildren<QRadioButton*>())
    if (r->text() == "24") { EXPECT_TRUE(r->isChecked()); }
  gui.panel.bg_type_var.set("ぼかし");
  for (auto* r : gui.findChildren<QRadioButton*>())
    if (r->text() == "ぼかし") { EXPECT_TRUE(r->isChecked()); }

  gui.panel.clip_pos_x_end_var.set("12.5");
  gui.panel.clip_scale_var.set(2.5);
  gui.panel.active_image_var.set("page01.png");
  EXPECT_EQ(gui.panel.active_image_menu->text(), "page01.png");
}

TEST_F(ShellWindow, AtTheSmallestSizeLongPathsAndCanvasTitlesStayReadable) {
  gui.resize(1000, 700);
  gui.show();
  QCoreApplication::processEvents();
  // Stops here if the window did not take the smallest width, since the path is expected to be cut
  // only when the column is that narrow.
  ASSERT_EQ(gui.width(), 1000);

  const QString path = "/home/someone/漫画/2026年の原稿/第十二話/スキャン済み/カラー版/最終稿/ページ";
  gui.panel.lbl_folder_path->set_path(path);
  QCoreApplication::processEvents();
  const QString shown = gui.panel.lbl_folder_path->shown_text();
  // U+2026 is the single ellipsis character, not three full stops.
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  // Cut in the middle: both ends of the path stay.
  EXPECT_TRUE(shown.startsWith("/h")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("ジ")) << shown.toStdString();
  // Measured with the label's own font, so the shortened text has to fit between its margins
  // whatever font the machine supplies.
  EXPECT_LE(gui.panel.lbl_folder_path->fontMetrics().horizontalAdvance(shown),
            gui.panel.lbl_folder_path->contentsRect().width());
  EXPECT_EQ(gui.panel.lbl_folder_path->toolTip(), path);
  // Only the drawn text is shortened; text() and the tooltip still give the full path, so code
  // that reads the label gets a usable folder.
  EXPECT_EQ(gui.panel.lbl_folder_path->text(), path);
  gui.panel.lbl_folder_path->set_path("/m");
  EXPECT_EQ(gui.panel.lbl_folder_path->shown_text(), "/m");  // a short path as it is

  // Both canvas frames are at least as wide as their titles need.
  for (QWidget* canvas : {static_cast<QWidget*>(gui.source.canvas), static_cast<QWidget*>(gui.preview.preview_canvas)}) {
    // Relies on each canvas sitting directly inside its group box. With another widget in between
    // the cast gives null, and the assertion stops the test before the box is used.
    auto* box = qobject_cast<QGroupBox*>(canvas->parentWidget());
    ASSERT_TRUE(box);
    // The title is measured in the box's own font; the 16 px added below keep it from filling the
    // frame from edge to edge.
    const int title = box->fontMetrics().horizontalAdvance(box->title());
    EXPECT_GE(box->width(), title + 16) << box->title().toStdString();
  }
}
