#include <QDialog>
#include <QFont>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/kinoroll_gui.h"
#include "panel/help_text.h"
#include "panel/help_window.h"

// Each call opens a new, independent window; the manual is read-only but scrolls and
// can be selected and copied.
void show_help(KinorollGUI& gui) {
  auto* win = new QDialog(&gui, Qt::Window);
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setModal(false);
  win->setWindowTitle("使い方ヘルプ");
  win->resize(600, 550);

  auto* layout = new QVBoxLayout(win);
  layout->setContentsMargins(5, 5, 5, 5);
  auto* text = new QPlainTextEdit(win);
  text->setObjectName("help_text");
  text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text->setFont(QFont(QString::fromUtf8(KinorollGUI::UI_FONT), 10));
  text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text->appendPlainText(QString::fromUtf8(kr::help_manual_text()));
  text->moveCursor(QTextCursor::Start);
  text->setReadOnly(true);
  layout->addWidget(text);
  win->show();
}
