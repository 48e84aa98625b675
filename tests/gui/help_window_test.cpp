/*
 * Opens the help twice and checks that the two windows are independent and that the manual can be
 * read but not altered. The windows are found anew each time among the main window's child
 * dialogs, so a closed one drops out of the count only once it has really been deleted.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QPlainTextEdit>
#include <QTest>

#include "app/kinoroll_gui.h"
#include "panel/help_window.h"
#include "support/qt_app.h"
#include "support/window_fixture.h"

namespace {

// Goes by the exact title and sees only dialogs owned by the main window; hidden ones are found
// too.
QList<QDialog*> help_windows(KinorollGUI& gui) {
  QList<QDialog*> out;
  for (auto* d : gui.findChildren<QDialog*>())
    if (d->windowTitle() == "使い方ヘルプ") out.push_back(d);
  return out;
}

}  // namespace

using HelpWindow = kr::test::WindowTest;

TEST_F(HelpWindow, EachCallOpensAnIndependentReadOnlyManual) {
  show_help(gui);
  show_help(gui);
  auto windows = help_windows(gui);
  ASSERT_EQ(windows.size(), 2);
  EXPECT_FALSE(windows[0]->isModal());
  EXPECT_EQ(windows[0]->size(), QSize(600, 550));

  auto* text = windows[0]->findChild<QPlainTextEdit*>("help_text");
  ASSERT_NE(text, nullptr);
  const QString manual = text->toPlainText();
  EXPECT_TRUE(manual.startsWith("【Kinoroll v4.00 完全マニュアル】"));
  for (const char* heading : {"■ 1. クイックスタート：基本の4ステップ", "■ 2. 画面の全体構成（4つのゾーン）",
                              "■ 3. 各タブの詳細機能", "■ 4. プレビュー画面のダイレクト操作",
                              "■ 5. タイムラインの高度な操作", "■ 6. プロジェクトの保存と管理",
                              "■ 7. 動画の書き出し（生成）"})
    EXPECT_TRUE(manual.contains(QString::fromUtf8(heading))) << heading;

  // Typing changes nothing.
  text->setFocus();
  // Sent with the focus on the text, so it is the read-only state that stops the letters.
  QTest::keyClicks(text, "abc");
  EXPECT_EQ(text->toPlainText(), manual);
  EXPECT_TRUE(text->isReadOnly());

  // Closing one leaves the other open.
  windows[0]->close();
  QCoreApplication::processEvents();
  // processEvents leaves deferred deletions waiting when it is called outside a running event
  // loop, so they are delivered explicitly. From here on windows[0] must not be used.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(help_windows(gui).size(), 1);
}
