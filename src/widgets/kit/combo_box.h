#pragma once
// A combo box whose drop-down list is drawn on black. Items added through
// the combo box live in the list widget's model; everything else behaves
// as for a plain QComboBox.
//
//   auto* box = new ComboBox(parent);
//   box->addItem(tr("4K"), 1);

#include <QComboBox>

class ComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ComboBox(QWidget* parent = nullptr);
};
