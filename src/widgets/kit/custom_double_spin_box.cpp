/*
 * Accepts Backspace releases after the normal handling.
 */
#include "widgets/kit/custom_double_spin_box.h"

#include <QKeyEvent>

namespace atelier {

CustomDoubleSpinBox::CustomDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {}

void CustomDoubleSpinBox::keyReleaseEvent(QKeyEvent* event) {
  QDoubleSpinBox::keyReleaseEvent(event);
  // Comes after the base call, which may ignore the event and so let it pass to the parent.
  if (event->key() == Qt::Key_Backspace) event->accept();
}

}  // namespace atelier
