#pragma once
// A double spin box whose Backspace release stays with it (the key-frame
// pane's parents act on Backspace releases).

#include <QDoubleSpinBox>

namespace atelier {

class CustomDoubleSpinBox : public QDoubleSpinBox {
  Q_OBJECT

 public:
  explicit CustomDoubleSpinBox(QWidget* parent = nullptr);

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;
};

}  // namespace atelier
