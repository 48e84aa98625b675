/*
 * Implements the panel's small input widgets and the bindings that keep a widget and a panel
 * variable equal. A user edit goes from the widget's signal to the variable; a change made in code
 * comes back through a trace. The echo stops because handlers skip equal values and traces block
 * the widget's signals while writing. Handlers hold plain references and pointers, so a bound
 * widget and its variable must both stay alive as long as the variable can change.
 */
#include "panel/panel_widgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace kr {

namespace {
// Typed values may go far beyond the stepping range.
constexpr double kTypedLimit = 1e7;
}  // namespace

// `lo` and `hi` limit stepping and set the width; typing is held only to the limit of 10,000,000
// either way.
SpinBox::SpinBox(double lo, double hi, double step, int decimals, QWidget* parent)
    : QDoubleSpinBox(parent), lo_(lo), hi_(hi) {
  setDecimals(decimals);
  setRange(-kTypedLimit, kTypedLimit);
  setSingleStep(step);
  setKeyboardTracking(true);
  setWrapping(false);
  setAccelerated(false);
  // Wide enough for the stepping range; the 380 px column has no room to spare.
  const QFontMetrics fm(font());
  const int text = std::max(fm.horizontalAdvance(textFromValue(lo)), fm.horizontalAdvance(textFromValue(hi)));
  setFixedWidth(text + 30);
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { typed_ = edited_ = true; });
}

void SpinBox::stepBy(int steps) {
  // In a range of 0 to 100 with step 5, 98 steps up to 100, and a typed 150 steps down straight to
  // 100.
  const double next = std::clamp(value() + steps * singleStep(), lo_, hi_);
  // A typed value outside the range is pulled back to the nearest bound only when
  // stepping towards the range.
  if (next != value()) setValue(next);
  selectAll();
  // The step reports itself, so leaving the field later must not commit it again.
  edited_ = false;
  emit stepped();
}

// Qt asks this before stepping by arrow or key, so a typed 150 over a limit of 100 can only go
// down.
QAbstractSpinBox::StepEnabled SpinBox::stepEnabled() const {
  StepEnabled e = StepNone;
  if (value() < hi_) e |= StepUpEnabled;
  if (value() > lo_) e |= StepDownEnabled;
  return e;
}

void SpinBox::keyPressEvent(QKeyEvent* e) {
  QDoubleSpinBox::keyPressEvent(e);
  if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) return;
  // Cleared so that the focus loss after Return does not commit the same edit twice.
  edited_ = false;
  emit committed();
}

void SpinBox::keyReleaseEvent(QKeyEvent* e) {
  QDoubleSpinBox::keyReleaseEvent(e);
  // Steps report through `stepped`; moving the cursor or pressing a modifier is no edit.
  if (!typed_ || e->isAutoRepeat()) return;
  // typed_ lasts until the key is let go, edited_ until the value is committed; a held key
  // therefore reports once.
  typed_ = false;
  emit keyReleased();
}

void SpinBox::focusOutEvent(QFocusEvent* e) {
  QDoubleSpinBox::focusOutEvent(e);
  if (!edited_) return;
  edited_ = false;
  emit committed();
}

PositiveIntEntry::PositiveIntEntry(QWidget* parent) : QLineEdit(parent) {
  // Digits only, no leading zero; empty is allowed while typing.
  setValidator(new QRegularExpressionValidator(QRegularExpression("[1-9][0-9]{0,4}"), this));
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    bool ok = false;
    const int v = t.toInt(&ok);
    if (ok && v > 0) {
      last_good_ = v;
      emit valueEdited(v);
    }
  });
  connect(this, &QLineEdit::returnPressed, this, [this] { emit committed(); });
}

void PositiveIntEntry::set_value(int v) {
  if (v <= 0) return;
  last_good_ = v;
  const QString t = QString::number(v);
  if (text() != t) setText(t);
}

int PositiveIntEntry::value() const {
  bool ok = false;
  const int v = text().toInt(&ok);
  return ok && v > 0 ? v : 0;
}

void PositiveIntEntry::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // Restored before committed goes out, so that listeners find a number: select 1280, delete it,
  // leave the field, and 1280 is back.
  if (value() <= 0) setText(QString::number(last_good_));
  emit committed();
}

void bind_check(QCheckBox* box, BoolVar& var) {
  box->setChecked(var.get());
  QObject::connect(box, &QCheckBox::toggled, box, [&var](bool on) {
    if (var.get() != on) var.set(on);
  });
  var.trace([box, &var] {
    if (box->isChecked() == var.get()) return;
    QSignalBlocker block(box);
    box->setChecked(var.get());
  });
}

namespace {

void show_combo_text(QComboBox* combo, const std::string& value) {
  const QString t = QString::fromStdString(value);
  QSignalBlocker block(combo);
  if (combo->isEditable()) {
    if (combo->currentText() != t) combo->setCurrentText(t);
    return;
  }
  const int i = combo->findText(t);
  if (i >= 0) {
    combo->setCurrentIndex(i);
  } else {
    // A value outside the list (from a project file, say) is still shown.
    combo->setCurrentIndex(-1);
    combo->setPlaceholderText(t);
  }
}

}  // namespace

void bind_combo(QComboBox* combo, StringVar& var) {
  show_combo_text(combo, var.get());
  QObject::connect(combo, &QComboBox::currentTextChanged, combo, [combo, &var](const QString& t) {
    // Index -1 in a fixed list means that an outside value is on show as placeholder or the list
    // is empty; its empty text must not overwrite the variable.
    if (!combo->isEditable() && combo->currentIndex() < 0) return;
    const std::string v = t.toStdString();
    if (var.get() != v) var.set(v);
  });
  var.trace([combo, &var] {
    // At index -1 the value is shown afresh even if the texts match, as an old placeholder may
    // still be there.
    if (combo->currentText().toStdString() == var.get() && combo->currentIndex() >= 0) return;
    show_combo_text(combo, var.get());
  });
}

void bind_spin(SpinBox* spin, DoubleVar& var) {
  // Set before connecting: the box rounds to its decimals, and 0.333 shown as 0.33 must not change
  // the variable.
  spin->setValue(var.get());
  QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin, [&var](double v) {
    if (var.get() != v) var.set(v);
  });
  var.trace([spin, &var] {
    if (spin->value() == var.get()) return;
    QSignalBlocker block(spin);
    spin->setValue(var.get());
  });
}

void bind_spin(SpinBox* spin, IntVar& var) {
  spin->setValue(var.get());
  QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin, [&var](double v) {
    const int i = static_cast<int>(std::trunc(v));
    if (var.get() != i) var.set(i);
  });
  var.trace([spin, &var] {
    // Compared after truncation, so a typed 2.9 stays on screen while the variable holds 2.
    if (static_cast<int>(spin->value()) == var.get()) return;
    QSignalBlocker block(spin);
    spin->setValue(var.get());
  });
}

void bind_spin(SpinBox* spin, StringVar& var) {
  auto show = [spin, &var] {
    bool ok = false;
    const double v = QString::fromStdString(var.get()).toDouble(&ok);
    // Text that is not a number leaves the box as it was and the variable untouched.
    if (ok && spin->value() != v) {
      QSignalBlocker block(spin);
      spin->setValue(v);
    }
  };
  show();
  QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin, [spin, &var](double) {
    const std::string t = spin->textFromValue(spin->value()).toStdString();
    if (var.get() != t) var.set(t);
  });
  var.trace(show);
}

void bind_line(QLineEdit* line, StringVar& var) {
  line->setText(QString::fromStdString(var.get()));
  QObject::connect(line, &QLineEdit::textChanged, line, [&var](const QString& t) {
    const std::string v = t.toStdString();
    if (var.get() != v) var.set(v);
  });
  var.trace([line, &var] {
    const QString t = QString::fromStdString(var.get());
    // The trace of the user's own typing ends here; setText would send the cursor to the end.
    if (line->text() == t) return;
    QSignalBlocker block(line);
    line->setText(t);
  });
}

void bind_entry(PositiveIntEntry* entry, IntVar& var) {
  entry->set_value(var.get());
  QObject::connect(entry, &PositiveIntEntry::valueEdited, entry, [&var](int v) {
    if (var.get() != v) var.set(v);
  });
  var.trace([entry, &var] {
    QSignalBlocker block(entry);
    entry->set_value(var.get());
  });
}

void bind_radios(const std::vector<std::pair<QAbstractButton*, std::string>>& buttons, StringVar& var) {
  auto show = [buttons, &var] {
    for (auto& [b, v] : buttons) {
      QSignalBlocker block(b);
      b->setChecked(v == var.get());
    }
  };
  show();
  for (auto& [b, v] : buttons) {
    const std::string value = v;
    QObject::connect(b, &QAbstractButton::toggled, b, [value, &var](bool on) {
      // A switch also toggles the old button off; only the one turned on may write.
      if (on && var.get() != value) var.set(value);
    });
  }
  var.trace(show);
}

void bind_radios(const std::vector<std::pair<QAbstractButton*, int>>& buttons, IntVar& var) {
  auto show = [buttons, &var] {
    for (auto& [b, v] : buttons) {
      QSignalBlocker block(b);
      b->setChecked(v == var.get());
    }
  };
  show();
  for (auto& [b, v] : buttons) {
    const int value = v;
    QObject::connect(b, &QAbstractButton::toggled, b, [value, &var](bool on) {
      if (on && var.get() != value) var.set(value);
    });
  }
  var.trace(show);
}

void set_combo_items(QComboBox* combo, const std::vector<std::string>& items, const std::string& shown) {
  {
    // Clearing and refilling changes the current item, and a bound variable would otherwise be
    // overwritten by the first entry.
    QSignalBlocker block(combo);
    combo->clear();
    for (const auto& item : items) combo->addItem(QString::fromStdString(item));
  }
  show_combo_text(combo, shown);
}

PathLabel::PathLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A long path must not widen the panel.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  set_path(text);
}

void PathLabel::set_path(const QString& path) {
  setText(path);
  setToolTip(path);
}

// text() keeps the full path; only the drawing is shortened, in the middle, so both its start and
// its end stay readable.
QString PathLabel::shown_text() const {
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void PathLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Drawn here instead of by QLabel, so the cut is worked out anew from the current width at each
  // repaint.
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                        shown_text(), foregroundRole());
}

}  // namespace kr
