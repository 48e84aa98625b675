#include "app/kinoroll_gui.h"

#include <QLabel>
#include <QMetaObject>
#include <QStatusBar>

KinorollGUI::KinorollGUI(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Kinoroll");
  resize(1400, 900);
  setMinimumSize(1000, 700);
  status_label_ = new QLabel(QString::fromStdString(status_var.get()));
  statusBar()->addWidget(status_label_, 1);
  status_var.trace([this] { status_label_->setText(QString::fromStdString(status_var.get())); });
}

KinorollGUI::~KinorollGUI() = default;

void KinorollGUI::post_status(const std::string& message, const std::string& /*level*/) {
  status_var.set(message);
}

void KinorollGUI::post_status_safe(const std::string& message, const std::string& level) {
  QMetaObject::invokeMethod(
      this, [this, message, level] { post_status(message, level); }, Qt::QueuedConnection);
}
