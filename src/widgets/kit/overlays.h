#pragma once
// Widgets laid over a window: the busy veil with its spinner, the one-time
// auto-framing introduction card, and a popup panel with an arrow.

#include <QWidget>

class QLabel;
class QPushButton;

namespace atelier {

class WaitingSpinnerWidget;

class SemiTransparentOverlay : public QWidget {
  Q_OBJECT

 public:
  // The spinner is a child of `parent` (not of the overlay), centred on it
  // and disabling it while it turns.
  explicit SemiTransparentOverlay(QWidget* parent = nullptr);

  void ShowOverlay();
  void HideOverlay();
  WaitingSpinnerWidget* spinner() const { return spinner_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WaitingSpinnerWidget* spinner_;
};

class IntroductionWidget : public QWidget {
  Q_OBJECT

 public:
  explicit IntroductionWidget(QWidget* parent = nullptr);

  QWidget* card() const { return card_; }
  QPushButton* okButton() const { return okButton_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* card_;
  QLabel* iconLabel_;
  QLabel* titleLabel_;
  QLabel* textLabel_;
  QPushButton* okButton_;
};

class PopupWidget : public QWidget {
  Q_OBJECT

 public:
  explicit PopupWidget(QWidget* parent = nullptr);

  void setArrowOnLeft(bool onLeft);
  void setArrowGeometry(int offset, int width, int height);
  // Shows the popup with its arrow tip at the global point `point`.
  void showAt(const QPoint& point);
  void updateMask();
  // The shape of a w x h popup with its arrow.
  QRegion shape(int w, int h) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int arrowOffset_ = 10;
  int arrowWidth_ = 16;
  int arrowHeight_ = 8;
  bool arrowOnLeft_ = false;
};

}  // namespace atelier
