/*
 * Walks the layouts below a widget and ties caption labels to the fields right after them, for
 * accessibility. The walk keeps one waiting caption per layout, and the next widget either takes
 * it or drops it. Nested layouts are walked by recursion, while the layouts of child widgets come
 * from the outer search.
 */
#include "panel/field_names.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kr {

namespace {

bool is_field(const QWidget* w) {
  if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
      qobject_cast<const QComboBox*>(w) || qobject_cast<const QPlainTextEdit*>(w))
    return true;
  // Colour swatches are buttons without text.
  const auto* button = qobject_cast<const QPushButton*>(w);
  return button && button->text().trimmed().isEmpty();
}

// "  位置 X(%):" -> "位置 X(%)"
QString caption_of(const QLabel* label) {
  QString text = label->text().trimmed();
  while (text.endsWith(':') || text.endsWith(QChar(0xFF1A))) text.chop(1);
  return text.trimmed();
}

int name_in_layout(QLayout* layout) {
  int named = 0;
  QLabel* pending = nullptr;  // a caption waiting for its field
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QLayout* inner = item->layout()) {
      named += name_in_layout(inner);
      // A caption does not reach past a nested layout, so a field after one needs a label of its
      // own.
      pending = nullptr;
      continue;
    }
    QWidget* w = item->widget();
    if (!w) continue;  // spacing and stretch
    if (auto* label = qobject_cast<QLabel*>(w)) {
      pending = caption_of(label).isEmpty() ? nullptr : label;
      continue;
    }
    // A field that already has a name keeps it, and still uses up the caption.
    if (pending && is_field(w) && w->accessibleName().isEmpty()) {
      w->setAccessibleName(caption_of(pending));
      if (!pending->buddy()) pending->setBuddy(w);
      ++named;
    }
    pending = nullptr;
  }
  return named;
}

}  // namespace

int name_fields_after_labels(QWidget* root) {
  int named = 0;
  if (root->layout()) named += name_in_layout(root->layout());
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->layout()) named += name_in_layout(w->layout());
  return named;
}

}  // namespace kr
