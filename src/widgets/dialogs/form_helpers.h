#pragma once
// Small builders the hand-written dialog forms share: named widgets, the
// row labels of the settings grids and the trailing spacers of their boxes.

#include <QBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QWidget>

namespace atelier {
namespace form {

template <class W>
W* Make(QWidget* parent, const char* name) {
  auto* widget = new W(parent);
  widget->setObjectName(QLatin1String(name));
  return widget;
}

template <class L>
L* MakeLayout(const char* name, int spacing = -1) {
  auto* layout = new L();
  layout->setObjectName(QLatin1String(name));
  if (spacing >= 0) layout->setSpacing(spacing);
  return layout;
}

// A label that names a row: right-aligned, vertically centred (or at the
// top), at least `min_width` wide.
inline QLabel* RowLabel(QWidget* parent, const char* name, int min_width = 0, int min_height = 0,
                        bool top = false) {
  auto* label = Make<QLabel>(parent, name);
  label->setAlignment(Qt::AlignRight | (top ? Qt::AlignTop : Qt::AlignVCenter));
  label->setMinimumSize(min_width, min_height);
  return label;
}

// The expanding spacer that ends a horizontal box.
inline void EndRow(QBoxLayout* box, int width = 40, int height = 20) {
  box->addItem(new QSpacerItem(width, height, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

inline QSpacerItem* VerticalSpacer(int height) {
  return new QSpacerItem(20, height, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

}  // namespace form
}  // namespace atelier
