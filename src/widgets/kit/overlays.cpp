/*
 * Covers a parent widget with translucent veils and gives a popup an arrowed outline. One veil
 * runs together with a spinner, the other carries a card whose OK button hides the whole layer.
 * The popup's outline is a window mask computed from its current size and arrow settings, so each
 * change to either has to end in updateMask. Showing the popup first works out where the arrow tip
 * falls inside it, then shifts the window so that the tip meets the requested point.
 */
#include "widgets/kit/overlays.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>

#include "widgets/kit/waiting_spinner_widget.h"

namespace atelier {

SemiTransparentOverlay::SemiTransparentOverlay(QWidget* parent)
    : QWidget(parent), spinner_(new WaitingSpinnerWidget(parent, true, true)) {
  spinner_->setRoundness(70.0);
  spinner_->setMinimumTrailOpacity(15.0);
  spinner_->setTrailFadePercentage(70.0);
  spinner_->setNumberOfLines(12);
  spinner_->setLineLength(10);
  spinner_->setLineWidth(5);
  spinner_->setInnerRadius(10);
  spinner_->setRevolutionsPerSecond(1);
  spinner_->setColor(QColor(255, 210, 0));
}

void SemiTransparentOverlay::ShowOverlay() {
  // The check makes repeated calls harmless. Calls are not counted, so a single HideOverlay ends
  // them all.
  if (!spinner_->isSpinning()) spinner_->start();
  show();
}

void SemiTransparentOverlay::HideOverlay() {
  // The spinner is not a child of this widget, so hiding the veil alone would leave it turning.
  spinner_->stop();
  hide();
}

void SemiTransparentOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor veil = palette().color(QPalette::Light);
  // An alpha of 10 out of 255 is about 4 percent, so the window below stays clearly visible.
  veil.setAlpha(10);
  painter.fillRect(rect(), veil);
}

IntroductionWidget::IntroductionWidget(QWidget* parent) : QWidget(parent) {
  // The parent's size is copied once, here; later resizing of the parent does not reach this
  // widget by itself.
  if (parent) resize(parent->size());

  card_ = new QWidget(this);
  card_->setStyleSheet("background-color: rgb(35, 35, 35);");
  card_->setMinimumWidth(250);
  card_->move(280, 32);
  auto* cardLayout = new QVBoxLayout(card_);
  cardLayout->setContentsMargins(8, 8, 8, 8);
  cardLayout->setSpacing(2);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(5);
  iconLabel_ = new QLabel(card_);
  iconLabel_->setFixedSize(18, 18);
  iconLabel_->setPixmap(QPixmap(":/panels/vortra_unfinished"));
  iconLabel_->setScaledContents(true);
  titleLabel_ = new QLabel(tr("<h3>Auto Framing</h3>"), card_);
  titleLabel_->setTextFormat(Qt::RichText);
  header->addWidget(iconLabel_, 0, Qt::AlignLeft);
  header->addWidget(titleLabel_, 1, Qt::AlignLeft);
  cardLayout->addLayout(header);

  textLabel_ = new QLabel(
      tr("<p>Auto Framing uses AI algorithms to detect and track objects in 360 video, splitting them into small "
         "video clips automatically.\t\t\t<img src=':/dialog/vortra_example'>Click the button on the right of "
         "the video to start auto framing or to check clips."),
      card_);
  textLabel_->setTextFormat(Qt::RichText);
  textLabel_->setWordWrap(true);
  cardLayout->addWidget(textLabel_, 1);

  okButton_ = new QPushButton(tr("OK"), card_);
  okButton_->setFixedSize(75, 25);
  okButton_->setCursor(Qt::PointingHandCursor);
  okButton_->setStyleSheet("background-color: rgb(255, 210, 0); color: rgb(26, 26, 26); border-radius: 2px;");
  cardLayout->addWidget(okButton_, 0, Qt::AlignRight);
  // Hiding keeps the widget alive, so it can be shown again.
  connect(okButton_, &QPushButton::clicked, this, &QWidget::hide);
  // No layout manages the card itself, so it must be sized by hand, and only after its contents
  // have been added.
  card_->adjustSize();
}

void IntroductionWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor veil = palette().color(QPalette::Light);
  veil.setAlpha(50);
  painter.fillRect(rect(), veil);
}

PopupWidget::PopupWidget(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
  // The top margin leaves room for the arrow, 8 high by default. An arrow taller than 20 would
  // reach into the contents.
  setContentsMargins(8, 20, 8, 8);
  setStyleSheet("QWidget{background:#F7F7F7;}");
}

void PopupWidget::setArrowOnLeft(bool onLeft) {
  arrowOnLeft_ = onLeft;
  updateMask();
}

void PopupWidget::setArrowGeometry(int offset, int width, int height) {
  arrowOffset_ = offset;
  arrowWidth_ = width;
  arrowHeight_ = height;
  updateMask();
}

void PopupWidget::showAt(const QPoint& point) {
  // A popup without a layout has no size hint: its minimum size serves.
  const QSize hint = sizeHint().expandedTo(minimumSize());
  // Distance from the popup's left edge to the arrow tip. With the default arrow on the right and
  // a width of 200 it is 200 - 8 - 10 = 182, so a point at x 500 puts the left edge at 318.
  const int tip = arrowOnLeft_ ? arrowOffset_ + arrowWidth_ / 2 : hint.width() - arrowWidth_ / 2 - arrowOffset_;
  setGeometry(point.x() - tip, point.y(), hint.width(), hint.height());
  updateMask();
  show();
}

// Walks the outline clockwise from the left end of the body's top edge, which lies at y = d with
// the arrow tip at y = 0. For w = 200 and the default arrow on the right, the arrow's base runs
// from 173 to 189 with its tip at 181. A mask has no partly transparent pixels, so the corners are
// cut in small steps.
QRegion PopupWidget::shape(int w, int h) const {
  const int o = arrowOffset_, a = arrowWidth_, d = arrowHeight_;
  QPolygon polygon;
  polygon << QPoint(1, d);
  if (arrowOnLeft_) {
    polygon << QPoint(o + 1, d) << QPoint(o + a / 2 + 1, 0) << QPoint(o + a + 1, d);
  } else {
    polygon << QPoint(w - 1 - o - a, d) << QPoint(w - 1 - o - a / 2, 0) << QPoint(w - 1 - o, d);
  }
  polygon << QPoint(w - 1, d) << QPoint(w, d + 1) << QPoint(w, h - 3) << QPoint(w - 1, h - 2)
          << QPoint(w - 2, h - 1) << QPoint(w - 3, h) << QPoint(3, h) << QPoint(2, h - 1) << QPoint(1, h - 2)
          << QPoint(0, h - 3) << QPoint(0, d + 1);
  return QRegion(polygon, Qt::OddEvenFill);
}

void PopupWidget::updateMask() { setMask(shape(width(), height())); }

void PopupWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The right and bottom edges depend on the size, so the old mask would clip a popup that has
  // grown.
  updateMask();
}

}  // namespace atelier
