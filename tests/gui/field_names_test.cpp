// Accessible names: screen readers and automation find the panel fields by their
// captions, and the canvases by name.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/kinoroll_gui.h"
#include "panel/field_names.h"
#include "support/qt_app.h"
#include "timeline/timeline_canvas.h"

namespace kr {
namespace {

// The name an assistive tool reads.
std::string accessible_name(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface ? iface->text(QAccessible::Name).toStdString() : std::string();
}

TEST(FieldNames, ACaptionNamesTheFieldRightAfterIt) {
  test::ensure_qapp();
  QWidget row;
  auto* l = new QHBoxLayout(&row);
  auto* x_label = new QLabel("  位置 X(%):");
  auto* x = new QSpinBox;
  auto* text_button_label = new QLabel("色:");
  auto* text_button = new QPushButton("選ぶ");  // names itself
  auto* swatch_label = new QLabel("線の色：");
  auto* swatch = new QPushButton;  // a colour swatch has no text
  auto* named = new QLineEdit;
  named->setAccessibleName("既存");
  auto* loose = new QSpinBox;  // no caption in front
  for (QWidget* w : std::initializer_list<QWidget*>{x_label, x, text_button_label, text_button, swatch_label, swatch,
                                                    new QLabel("名:"), named, loose})
    l->addWidget(w);

  EXPECT_EQ(name_fields_after_labels(&row), 2);
  const std::pair<QWidget*, const char*> expected[] = {
      {x, "位置 X(%)"}, {swatch, "線の色"}, {named, "既存"}, {loose, ""}, {text_button, ""}};
  for (const auto& [w, name] : expected) EXPECT_EQ(w->accessibleName().toStdString(), name);
  EXPECT_EQ(x_label->buddy(), x);
  EXPECT_EQ(name_fields_after_labels(&row), 0);  // a second pass changes nothing
}

// The widget shown right before `w` in its row, if any.
QWidget* before_in_row(QWidget* w) {
  QLayout* row = w->parentWidget() ? w->parentWidget()->layout() : nullptr;
  for (int i = row ? row->indexOf(w) - 1 : -1; i >= 0; --i)
    if (QWidget* prev = row->itemAt(i)->widget()) return prev;
  return nullptr;
}

TEST(FieldNames, EveryCaptionedPanelFieldAndEachCanvasHasAName) {
  test::ensure_qapp();
  KinorollGUI gui(nullptr, false);
  std::vector<std::string> unnamed;
  int named = 0;
  for (QWidget* w : gui.shell.control_column->findChildren<QWidget*>()) {
    // A spin box's and an editable list's own text line belong to them.
    const bool inner_line = qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
                            qobject_cast<QComboBox*>(w->parentWidget());
    if (!(qobject_cast<QAbstractSpinBox*>(w) || (qobject_cast<QLineEdit*>(w) && !inner_line))) continue;
    if (!accessible_name(w).empty()) {
      ++named;
      continue;
    }
    if (auto* caption = qobject_cast<QLabel*>(before_in_row(w)))
      unnamed.push_back(w->metaObject()->className() + (" after " + caption->text().toStdString()));
  }
  EXPECT_GE(named, 30);
  EXPECT_EQ(unnamed, std::vector<std::string>{});

  const std::pair<QWidget*, const char*> canvases[] = {{gui.source.canvas, "元画像キャンバス"},
                                                       {gui.preview.preview_canvas, "プレビューキャンバス"},
                                                       {gui.timeline.tl_canvas, "タイムライン"}};
  for (const auto& [w, name] : canvases) {
    ASSERT_TRUE(w);
    EXPECT_EQ(accessible_name(w), name);
  }
}

TEST(FieldNames, SpinBoxesWithoutACaptionAreNamedToo) {
  test::ensure_qapp();
  KinorollGUI gui(nullptr, false);
  std::vector<std::string> unnamed;
  for (auto* spin : gui.shell.control_column->findChildren<QAbstractSpinBox*>())
    if (accessible_name(spin).empty()) unnamed.push_back(spin->text().toStdString());
  EXPECT_EQ(unnamed, std::vector<std::string>{});

  // The caption size and the outline width sit in rows without a caption of their own.
  std::vector<std::string> names;
  for (auto* spin : gui.shell.control_column->findChildren<QAbstractSpinBox*>()) names.push_back(accessible_name(spin));
  for (const char* name : {"文字サイズ", "縁の太さ"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

}  // namespace
}  // namespace kr
