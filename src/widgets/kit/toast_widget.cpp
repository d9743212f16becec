/*
 * Runs a toast once through fade in, wait, fade out and close. ShowToast() sets the text, places
 * the window and starts the fade-in together with a single-shot timer. The timer leads to
 * onTimeout(), which reuses the same animation object for the fade-out, and the end of that leads
 * to close().
 */
#include "widgets/kit/toast_widget.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

namespace atelier {

ToastWidget::ToastWidget(QWidget* parent) : QWidget(parent), owner_(parent) {
  setWindowOpacity(0);
  setAttribute(Qt::WA_TranslucentBackground);
  // close() deletes the widget, so it has to be created with new and left alone once the fade-out
  // has ended.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
  setStyleSheet("background: rgb(47,47,47); color: white; border-radius: 2px;");

  layout_ = new QHBoxLayout(this);
  layout_->setSpacing(5);
  layout_->setContentsMargins(5, 5, 5, 5);
  label_ = new QLabel(this);
  label_->setMargin(4);
  QFont font = label_->font();
  font.setPointSize(12);
  label_->setFont(font);
  layout_->addWidget(label_, 0, Qt::AlignCenter);

  animation_ = new QPropertyAnimation(this, "windowOpacity", this);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &ToastWidget::onTimeout);
}

void ToastWidget::ShowToast(const QString& text, int durationMs) {
  if (text.isEmpty() || durationMs < 100) return;
  label_->setText(text);
  // Measured with the toast's own font, not the label's larger one.
  const QFontMetrics metrics(font());
  const int textWidth = metrics.horizontalAdvance(text);
  const int textHeight = metrics.height();
  setMinimumWidth(textWidth);

  QPoint position;
  if (owner_) {
    const QPoint offset((owner_->width() - textWidth) / 2, (owner_->height() - textHeight) / 2);
    // A toast is a window of its own: its position is the global one over
    // the owner (also when the owner is not a window itself).
    position = owner_->mapToGlobal(offset);
  } else {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint centre = screen ? screen->geometry().center() : QPoint();
    position = centre - QPoint(textWidth / 2, textHeight / 2);
  }
  move(position);
  show();
  animation_->setDuration(300);
  animation_->setStartValue(0.0);
  animation_->setEndValue(0.8);
  animation_->start();
  // The timer runs alongside the 300 ms fade-in, so durationMs includes it: 2000 leaves about 1700
  // ms at the full 0.8 opacity.
  timer_->start(durationMs);
}

void ToastWidget::onTimeout() {
  animation_->stop();
  // Connected only now, because the fade-in ends with the same finished signal and would close the
  // toast as soon as it had appeared.
  fadeOutConnection_ =
      connect(animation_, &QPropertyAnimation::finished, this, &ToastWidget::onFadeOutAnimationFinished);
  animation_->setDuration(100);
  animation_->setStartValue(0.8);
  animation_->setEndValue(0.0);
  animation_->start();
}

void ToastWidget::onFadeOutAnimationFinished() {
  disconnect(fadeOutConnection_);
  close();
}

}  // namespace atelier
