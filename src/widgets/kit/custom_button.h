#pragma once
// A push button drawn as one of four pictures of a resource family: the
// base path for normal, and the base path with "p" (pressed), "h" (hovered)
// or "d" (disabled) appended. A new button paints its disabled picture until
// its owner first calls setDisabled(false), although it stays clickable.
// The tooltip is also the button's accessible name.

#include <QPushButton>
#include <QString>

namespace atelier {

class CustomButton : public QPushButton {
  Q_OBJECT

 public:
  enum PaintState { Normal = 0, Pressed = 1, Hovered = 2, Disabled = 3 };

  CustomButton(const QString& tooltip, const QString& iconBasePath, QWidget* parent = nullptr);
  explicit CustomButton(QWidget* parent = nullptr);

  // Hides QWidget::setDisabled: true disables the widget and paints the
  // disabled picture, false enables it and paints the normal one.
  void setDisabled(bool disabled);

  int paintState() const { return state_; }
  QString iconBasePath() const { return base_; }
  void setIconBasePath(const QString& base);
  // The picture path painted for a paint state.
  QString picturePath(int state) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int state_ = Disabled;
  bool pressed_ = false;
  QString base_;
};

}  // namespace atelier
