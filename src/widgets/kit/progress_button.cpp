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

QString ProgressButton::failureStyleSheet() {
  return QStringLiteral("background-color: #C62828; color : #FFFFFF;");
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

void ProgressButton::SetProgress(int done, int total, int stopped, int failed) {
  done_ = done;
  total_ = total;
  stopped_ = stopped;
  failed_ = failed;
  setText(QStringLiteral("%1/%2").arg(done_).arg(total_));
  QString tip = tr("%1 of %2 export tasks done").arg(done_).arg(total_);
  if (failed_ > 0) tip += QStringLiteral("\n") + tr("%n export task(s) failed", nullptr, failed_);
  setToolTip(total_ > 0 ? tip : QString());
  setAccessibleDescription(toolTip());
  if (failed_ > 0) {
    setStyleSheet(failureStyleSheet());
  } else {
    // Cancelled tasks have ended too: nothing remains once they and the
    // done ones are all.
    setStyleSheet(total_ > 0 && done_ + stopped_ < total_ ? highlightStyleSheet() : restingStyleSheet());
  }
  update();
}

void ProgressButton::Flash() {
  setStyleSheet(highlightStyleSheet());
  update();
  QTimer::singleShot(500, this, [this] {
    setStyleSheet(failed_ > 0 ? failureStyleSheet() : restingStyleSheet());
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
