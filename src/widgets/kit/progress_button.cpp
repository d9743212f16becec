#include "widgets/kit/progress_button.h"

#include <QPainter>
#include <QTimer>

namespace atelier {

QString ProgressButton::restingStyleSheet() {
  return QStringLiteral(
      "#progressButton { background-color: #1A1A1A; border: 1px solid #0B0B0B; border-radius: 2px; }\n"
      "#progressButton:hover { background-color: rgba(26, 26, 26, 75%); }\n"
      "#progressButton:pressed { background-color: rgba(46, 46, 46, 65%); }");
}

QString ProgressButton::highlightStyleSheet() {
  return QStringLiteral("background-color: #FFD200; color : #404040;");
}

ProgressButton::ProgressButton(int total, int done, QWidget* parent)
    : QPushButton(parent), done_(done), total_(total) {
  setWindowFlags(Qt::FramelessWindowHint);
  setFixedSize(width_, 20);
  setCursor(Qt::PointingHandCursor);
  setText(QStringLiteral("%1/%2").arg(done_).arg(total_));
  setAutoFillBackground(true);
  setFlat(true);
}

void ProgressButton::SetProgress(int done, int total) {
  done_ = done;
  total_ = total;
  setText(QStringLiteral("%1/%2").arg(done_).arg(total_));
  setStyleSheet(total_ > 0 && done_ < total_ ? highlightStyleSheet() : restingStyleSheet());
  update();
}

void ProgressButton::Flash() {
  setStyleSheet(highlightStyleSheet());
  update();
  QTimer::singleShot(500, this, [this] {
    setStyleSheet(restingStyleSheet());
    update();
  });
}

void ProgressButton::paintEvent(QPaintEvent* event) {
  // The bar goes over the button's own painting: a style sheet background
  // would cover it otherwise. A light veil (a fifth black), it keeps the
  // text readable on the accent and on the dark resting face.
  QPushButton::paintEvent(event);
  if (total_ != 0) {
    QPainter painter(this);
    QRect bar = rect();
    bar.setWidth((width_ * done_) / total_);
    painter.fillRect(bar, QColor(0, 0, 0, 48));
  }
}

}  // namespace atelier
