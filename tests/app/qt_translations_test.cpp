// Qt's own dialogs speak Japanese like the rest of the program, whatever the system's
// language.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include "app/qt_translations.h"
#include "support/qt_app.h"

namespace kr {
namespace {

// Button and label text as shown, without the keyboard-mnemonic marker.
std::string shown(QString text) {
  text.remove(QRegularExpression("\\(&.\\)|&"));
  return text.toStdString();
}

TEST(QtDialogs, QuestionsAndTheFileChooserAreInJapanese) {
  test::ensure_qapp();
  ASSERT_TRUE(use_japanese_qt_dialogs());
  EXPECT_EQ(QLocale().language(), QLocale::Japanese);

  // The question asked before a project is replaced.
  QMessageBox box(QMessageBox::Question, "確認", "現在のプロジェクトを保存しますか？",
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  const std::pair<QMessageBox::StandardButton, const char*> buttons[] = {
      {QMessageBox::Yes, "はい"}, {QMessageBox::No, "いいえ"}, {QMessageBox::Cancel, "キャンセル"}};
  for (const auto& [button, text] : buttons) EXPECT_EQ(shown(box.button(button)->text()), text);

  // Qt's own file chooser (the one used wherever the desktop offers none).
  QFileDialog chooser(nullptr, "プロジェクトを保存");
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setAcceptMode(QFileDialog::AcceptSave);
  const std::pair<const char*, const char*> labels[] = {
      {"lookInLabel", "アドレス:"}, {"fileNameLabel", "ファイル名:"}, {"fileTypeLabel", "ファイルの種類:"}};
  for (const auto& [name, text] : labels) {
    SCOPED_TRACE(name);
    const auto* label = chooser.findChild<QLabel*>(name);
    ASSERT_TRUE(label);
    EXPECT_EQ(shown(label->text()), text);
  }
  const auto* box_buttons = chooser.findChild<QDialogButtonBox*>();
  ASSERT_TRUE(box_buttons);
  ASSERT_TRUE(box_buttons->button(QDialogButtonBox::Save));
  EXPECT_EQ(shown(box_buttons->button(QDialogButtonBox::Save)->text()), "保存");
  EXPECT_EQ(shown(box_buttons->button(QDialogButtonBox::Cancel)->text()), "キャンセル");
}

}  // namespace
}  // namespace kr
