#pragma once
// Small widgets of the property panel and the glue that keeps a widget and its panel
// variable in step (widget edits write the variable; writes to the variable show up in
// the widget).
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <string>
#include <vector>

#include "util/panel_var.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;

namespace kr {

// A spin box whose range limits stepping only: the arrows stop at the bounds, typed
// numbers outside them are kept; text that is not a number is refused as it is typed.
// Emits `stepped` for arrow/wheel/key steps, `keyReleased` for each key release that
// changed the text, and `committed` for Enter or for leaving the field after typing in
// it (leaving a field that was not typed in is no edit).
class SpinBox : public QDoubleSpinBox {
  Q_OBJECT

 public:
  SpinBox(double lo, double hi, double step, int decimals, QWidget* parent = nullptr);
  void stepBy(int steps) override;
  double step_low() const { return lo_; }
  double step_high() const { return hi_; }

 signals:
  void stepped();
  void keyReleased();
  void committed();

 protected:
  StepEnabled stepEnabled() const override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  double lo_;
  double hi_;
  bool typed_ = false;   // text changed since the last keyReleased
  bool edited_ = false;  // text changed since the last commit or step
};

// An entry that only ever holds a positive whole number: other text is refused as it is
// typed, and an empty field is put back to the last good value when it loses focus.
class PositiveIntEntry : public QLineEdit {
  Q_OBJECT

 public:
  explicit PositiveIntEntry(QWidget* parent = nullptr);
  void set_value(int v);
  // The number shown, or 0 when the field is (transiently) empty.
  int value() const;

 signals:
  void valueEdited(int v);  // each typed change that is a valid number
  void committed();         // Enter, or focus left

 protected:
  void focusOutEvent(QFocusEvent* e) override;

 private:
  int last_good_ = 1;
};

// A one-line label for a file path: elided in the middle to its width, so both the
// start and the folder's own name stay visible; the whole path is its tooltip.
class PathLabel : public QLabel {
  Q_OBJECT

 public:
  explicit PathLabel(const QString& text, QWidget* parent = nullptr);
  void set_path(const QString& path);
  // The text as painted at the present width.
  QString shown_text() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// Widget <-> variable glue. Each writes the variable on user edits (observers run) and
// repaints the widget when the variable is written elsewhere.
void bind_check(QCheckBox* box, BoolVar& var);
void bind_combo(QComboBox* combo, StringVar& var);  // read-only or editable lists
void bind_spin(SpinBox* spin, DoubleVar& var);
void bind_spin(SpinBox* spin, IntVar& var);
void bind_spin(SpinBox* spin, StringVar& var);  // numbers kept as text
void bind_line(QLineEdit* line, StringVar& var);
void bind_entry(PositiveIntEntry* entry, IntVar& var);
// Replaces a list's entries without telling anyone and shows `shown` in it.
void set_combo_items(QComboBox* combo, const std::vector<std::string>& items, const std::string& shown);
// Radio buttons for text values, and for whole numbers.
void bind_radios(const std::vector<std::pair<QAbstractButton*, std::string>>& buttons, StringVar& var);
void bind_radios(const std::vector<std::pair<QAbstractButton*, int>>& buttons, IntVar& var);

}  // namespace kr
