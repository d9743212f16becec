/*
 * Draws a ring of bars and turns it by moving the lead, not the bars. A timer calls rotate(),
 * which steps currentCounter_ and asks for a repaint, and paintEvent() colours each bar by its
 * distance behind that counter. start() and stop() tie the timer to the widget's visibility and,
 * if asked, to the parent's enabled state. Changes of line count or speed set a new timer
 * interval.
 */
#include "widgets/kit/waiting_spinner_widget.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "llog/llog.h"

namespace atelier {

WaitingSpinnerWidget::WaitingSpinnerWidget(QWidget* parent, bool centerOnParent, bool disableParentWhenSpinning)
    : QWidget(parent), centerOnParent_(centerOnParent), disableParentWhenSpinning_(disableParentWhenSpinning) {
  initialize();
}

WaitingSpinnerWidget::WaitingSpinnerWidget(Qt::WindowModality modality, QWidget* parent, bool centerOnParent,
                                           bool disableParentWhenSpinning)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint),
      centerOnParent_(centerOnParent),
      disableParentWhenSpinning_(disableParentWhenSpinning) {
  initialize();
  setWindowModality(modality);
  setAttribute(Qt::WA_TranslucentBackground);
}

// Shared by both constructors. The timer has to exist before updateTimer() sets its interval, and
// the widget stays hidden until start().
void WaitingSpinnerWidget::initialize() {
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &WaitingSpinnerWidget::rotate);
  updateSize();
  updateTimer();
  hide();
}

void WaitingSpinnerWidget::paintEvent(QPaintEvent*) {
  // Repeated on each paint, so a centred spinner follows a resized parent at the next tick.
  updatePosition();
  QPainter painter(this);
  painter.fillRect(rect(), Qt::transparent);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (currentCounter_ >= numberOfLines_) currentCounter_ = 0;
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < numberOfLines_; ++i) {
    painter.save();
    // The origin moves to the centre of the ring, turns by the bar's share of the circle (18
    // degrees a bar for 20 bars) and moves out to the inner radius, so each bar is the same
    // rectangle along the x axis.
    painter.translate(innerRadius_ + lineLength_, innerRadius_ + lineLength_);
    painter.rotate(360.0 * i / numberOfLines_);
    painter.translate(innerRadius_, 0);
    // Counted backwards around the ring: with 20 bars and the counter at 2, bar 18 gives -16,
    // which wraps to 4 steps behind.
    int distance = currentCounter_ - i;
    if (distance < 0) distance += numberOfLines_;
    painter.setBrush(
        currentLineColor(distance, numberOfLines_, trailFadePercentage_, minimumTrailOpacity_, color_));
    painter.drawRoundedRect(QRectF(0, -lineWidth_ / 2, lineLength_, lineWidth_), roundness_, roundness_,
                            Qt::RelativeSize);
    painter.restore();
  }
}

void WaitingSpinnerWidget::start() {
  updatePosition();
  isSpinning_ = true;
  show();
  if (parentWidget() && disableParentWhenSpinning_) parentWidget()->setEnabled(false);
  // A second start() while the timer runs leaves the counter alone, so the ring does not jump
  // back.
  if (!timer_->isActive()) {
    timer_->start();
    currentCounter_ = 0;
  }
}

void WaitingSpinnerWidget::stop() {
  isSpinning_ = false;
  hide();
  if (parentWidget() && disableParentWhenSpinning_) parentWidget()->setEnabled(true);
  if (timer_->isActive()) {
    timer_->stop();
    currentCounter_ = 0;
  }
}

void WaitingSpinnerWidget::setNumberOfLines(int lines) {
  if (lines <= 0) {
    LOG(WARNING) << "spinner: refused number of lines " << lines << ", keeping " << numberOfLines_;
    return;
  }
  numberOfLines_ = lines;
  currentCounter_ = 0;
  updateTimer();
}

void WaitingSpinnerWidget::setLineLength(int length) {
  lineLength_ = length;
  updateSize();
}

void WaitingSpinnerWidget::setLineWidth(int width) {
  lineWidth_ = width;
  updateSize();
}

void WaitingSpinnerWidget::setInnerRadius(int radius) {
  innerRadius_ = radius;
  updateSize();
}

void WaitingSpinnerWidget::setColor(QColor color) { color_ = color; }

// drawRoundedRect() takes the radii as percentages here (Qt::RelativeSize), hence the limits.
void WaitingSpinnerWidget::setRoundness(qreal roundness) { roundness_ = std::max(0.0, std::min(100.0, roundness)); }

void WaitingSpinnerWidget::setMinimumTrailOpacity(qreal minimumTrailOpacity) {
  minimumTrailOpacity_ = minimumTrailOpacity;
}

void WaitingSpinnerWidget::setTrailFadePercentage(qreal trail) { trailFadePercentage_ = trail; }

void WaitingSpinnerWidget::setRevolutionsPerSecond(qreal revolutionsPerSecond) {
  // The negated comparison refuses NaN as well, which a plain <= 0 would let through.
  if (!(revolutionsPerSecond > 0)) {
    LOG(WARNING) << "spinner: refused revolutions per second " << revolutionsPerSecond << ", keeping "
                 << revolutionsPerSecond_;
    return;
  }
  revolutionsPerSecond_ = revolutionsPerSecond;
  updateTimer();
}

int WaitingSpinnerWidget::timerInterval() const { return timer_->interval(); }

bool WaitingSpinnerWidget::isTimerActive() const { return timer_->isActive(); }

void WaitingSpinnerWidget::rotate() {
  ++currentCounter_;
  if (currentCounter_ >= numberOfLines_) currentCounter_ = 0;
  update();
}

void WaitingSpinnerWidget::updateSize() {
  const int size = (innerRadius_ + lineLength_) * 2;
  setFixedSize(size, size);
}

// A full turn takes one tick per bar: 20 bars at 2 revolutions per second give 1000 / 40 = 25 ms.
// The cast drops fractions, so a product above 1000 gives an interval of 0.
void WaitingSpinnerWidget::updateTimer() {
  // Both factors are above 0 (the setters refuse anything else).
  timer_->setInterval(static_cast<int>(1000 / (numberOfLines_ * revolutionsPerSecond_)));
}

void WaitingSpinnerWidget::updatePosition() {
  if (parentWidget() && centerOnParent_) {
    move(parentWidget()->width() / 2 - width() / 2, parentWidget()->height() / 2 - height() / 2);
  }
}

QColor WaitingSpinnerWidget::currentLineColor(int distance, int totalLines, qreal trailFadePerc, qreal minOpacity,
                                              QColor color) {
  if (distance == 0) return color;
  const qreal minAlphaF = minOpacity / 100.0;
  // The last distance that still fades: 20 bars at 80 percent give ceil(15.2) = 16, so bars 17 to
  // 19 steps behind get the minimum opacity.
  const int distanceThreshold = static_cast<int>(std::ceil((totalLines - 1) * trailFadePerc / 100.0));
  if (distance > distanceThreshold) {
    color.setAlphaF(minAlphaF);
  } else {
    const qreal alphaDiff = color.alphaF() - minAlphaF;
    // The + 1 keeps the last fading bar one step above the minimum: with a threshold of 16 the
    // alpha range is split into 17 steps.
    const qreal gradient = alphaDiff / static_cast<qreal>(distanceThreshold + 1);
    qreal resultAlpha = color.alphaF() - gradient * distance;
    resultAlpha = std::min(1.0, std::max(0.0, resultAlpha));
    color.setAlphaF(resultAlpha);
  }
  return color;
}

}  // namespace atelier
