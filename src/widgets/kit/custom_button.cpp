/*
 * Paints a push button as one picture chosen by a paint state, which setDisabled and the mouse
 * handlers switch. The handlers also pass their events to QPushButton, so clicking works as usual.
 */
#include "widgets/kit/custom_button.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

namespace atelier {

CustomButton::CustomButton(const QString& tooltip, const QString& iconBasePath, QWidget* parent)
    : QPushButton(parent), base_(iconBasePath) {
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setCursor(Qt::PointingHandCursor);
  setToolTip(tooltip);
  // A picture says nothing to a screen reader: the tooltip names the button.
  setAccessibleName(tooltip);
}

CustomButton::CustomButton(QWidget* parent) : QPushButton(parent) {}

void CustomButton::setDisabled(bool disabled) {
  // Forgetting the press keeps a release that follows from painting a disabled button as normal.
  pressed_ = false;
  setEnabled(!disabled);
  // The handlers and the painting look at state_, not at isEnabled(), so calling setEnabled
  // directly would leave the picture unchanged.
  state_ = disabled ? Disabled : Normal;
  update();
}

void CustomButton::setIconBasePath(const QString& base) {
  base_ = base;
  update();
}

// Base "x" gives "xp", "xh" or "xd"; a value outside the enum gets the plain base, like Normal.
QString CustomButton::picturePath(int state) const {
  switch (state) {
    case Pressed: return base_ + "p";
    case Hovered: return base_ + "h";
    case Disabled: return base_ + "d";
    default: return base_;
  }
}

void CustomButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && state_ != Disabled) {
    pressed_ = true;
    state_ = Pressed;
    update();
  }
  QPushButton::mousePressEvent(event);
}

void CustomButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressed_) {
    pressed_ = false;
    // The picture returns to normal even with the pointer still over the button; the hovered one
    // comes back with the next enter event.
    state_ = Normal;
    update();
  }
  QPushButton::mouseReleaseEvent(event);
}

void CustomButton::enterEvent(QEvent* event) {
  if (state_ != Disabled) {
    pressed_ = false;
    state_ = Hovered;
  }
  QPushButton::enterEvent(event);
}

void CustomButton::leaveEvent(QEvent* event) {
  if (state_ != Disabled) {
    pressed_ = false;
    state_ = Normal;
  }
  QPushButton::leaveEvent(event);
}

void CustomButton::paintEvent(QPaintEvent*) {
  // The pictures are drawn larger than any button; the icon scales them
  // down smoothly (and keeps the scaled copy).
  QPainter painter(this);
  QIcon(picturePath(state_)).paint(&painter, rect());
}

}  // namespace atelier
