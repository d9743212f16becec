#pragma once
// A short notice that fades in over its parent (or the primary screen),
// stays for a while, fades out and deletes itself. One toast per notice.

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QTimer;

namespace atelier {

class ToastWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ToastWidget(QWidget* parent = nullptr);

  // Nothing for an empty text or a duration below 100 ms.
  void ShowToast(const QString& text, int durationMs);

  QLabel* label() const { return label_; }

 private slots:
  void onTimeout();
  void onFadeOutAnimationFinished();

 private:
  QLabel* label_;
  QHBoxLayout* layout_;
  QPropertyAnimation* animation_;
  QTimer* timer_;
  QPointer<QWidget> owner_;
  QMetaObject::Connection fadeOutConnection_;
};

}  // namespace atelier
