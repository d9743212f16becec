/*
 * Builds a combo box whose popup is a black QListWidget.
 */
#include "widgets/kit/combo_box.h"

#include <QListWidget>

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
  auto* list = new QListWidget(this);
  list->setStyleSheet(QStringLiteral("background-color: black;"));
  // Qt requires a list widget's own model to be set before the widget becomes the view.
  setModel(list->model());
  setView(list);
}
