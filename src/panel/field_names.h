#pragma once
// Names for screen readers and automation: each panel field is called by the caption
// label in front of it.
class QWidget;

namespace kr {

// For every caption label below `root` that is directly followed in its row by a field
// (spin box, text field, list, multi-line text, colour swatch) without a name of its own,
// the field takes the caption (without the trailing colon) as its accessible name and
// the label becomes its buddy. Returns how many fields were named.
int name_fields_after_labels(QWidget* root);

}  // namespace kr
