/*
 * Connects the form's buttons to the ways the dialog can end and lets the mouse drag the window,
 * which has no system title bar. Callers set the texts through setMessage or setMessageNoReminder.
 */
#include "widgets/kit/custom_dialog.h"

#include <QMouseEvent>

#include "widgets/kit/custom_dialog_form.h"

namespace atelier {

CustomDialog::CustomDialog(const QSize& size, QWidget* parent) : QDialog(parent), ui_(new Ui::CustomDialog) {
  ui_->setupUi(this);
  setWindowFlags(Qt::FramelessWindowHint);
  // The dialog must be created with new and not touched after it closes; exec() too deletes it
  // before returning.
  setAttribute(Qt::WA_DeleteOnClose);
  // Sized before centring, because moveToCenterOf computes from the current width and height.
  resize(size);
  if (parent) moveToCenterOf(parent);
  connect(ui_->dialogCloseBtn, &QPushButton::clicked, this, &QDialog::close);
  connect(ui_->okBtn, &QPushButton::clicked, this, &CustomDialog::onOKClicked);
  connect(ui_->cancelBtn, &QPushButton::clicked, this, &CustomDialog::onCancelClicked);
}

CustomDialog::~CustomDialog() { delete ui_; }

void CustomDialog::moveToCenterOf(QWidget* widget) {
  if (!widget) return;
  // An 800x600 widget and a 300x200 dialog give (250, 200); a dialog larger than the widget gives
  // a negative offset.
  const QPoint offset((widget->width() - width()) / 2, (widget->height() - height()) / 2);
  // A frameless dialog is a window of its own: its position is global.
  move(isWindow() ? widget->mapToGlobal(QPoint(0, 0)) + offset : offset);
}

void CustomDialog::setMessage(const QString& title, const QString& content, int type) {
  ui_->titleContent->setText(title);
  ui_->messageContent->setText(content);
  const char* picture = type == 0 ? ":/controls/info" : type == 3 ? ":/controls/question" : ":/controls/error";
  ui_->messageTypeIcon->setPixmap(QPixmap(QString::fromLatin1(picture)));
}

void CustomDialog::setMessageNoReminder(const QString& title, const QString& content, int type) {
  setMessage(title, content, type);
  ui_->dontRemindAgain->hide();
}

void CustomDialog::onOKClicked(bool) { done(1); }

void CustomDialog::onCancelClicked(bool) { done(0); }

void CustomDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    // The grab point relative to the window's corner; subtracting it in each move keeps that point
    // under the cursor.
    dragOffset_ = event->globalPos() - pos();
    event->accept();
  }
}

void CustomDialog::mouseMoveEvent(QMouseEvent* event) {
  // If a release went unseen, dragging_ is still set; the button test then keeps the window from
  // following the pointer.
  if (dragging_ && event->buttons() != Qt::NoButton) {
    move(event->globalPos() - dragOffset_);
    event->accept();
  }
}

void CustomDialog::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

}  // namespace atelier
