/*
 * Fills message boxes with captions from this program's translations and reports the choice as a
 * standard button. The static critical, information, question and warning calls go through
 * showMessage, which blocks until the box ends; their forms without a title use the application
 * name. notice instead shows a non-modal box and returns at once. Both ways set the box up through
 * SetUp.
 */
#include "widgets/kit/custom_message_box.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QCoreApplication>

namespace atelier {

CustomMessageBox::CustomMessageBox(QWidget* parent) : QMessageBox(parent) {}

void CustomMessageBox::resizeEvent(QResizeEvent* event) {
  QMessageBox::resizeEvent(event);
  // Emitted after the base class has handled the event, so listeners see the box with that work
  // done.
  emit resized();
}

// The order in which SetUp adds buttons. Qt's button box still arranges them on screen by role and
// platform. NoButton is absent, as it stands for no button at all. The list is built on the first
// call and lives until the program ends, so the reference stays valid.
const QList<QMessageBox::StandardButton>& CustomMessageBox::buttonOrder() {
  static const QList<QMessageBox::StandardButton> order = {
      Ok,   Open,    Save,     Cancel, Close, Discard, Apply, Reset, RestoreDefaults,
      Help, SaveAll, Yes,      YesToAll, No,  NoToAll, Abort, Retry, Ignore};
  return order;
}

// Expects a single button value. A combination such as Yes | No matches no case and yields
// "Unknown".
QString CustomMessageBox::buttonText(int button) {
  switch (button) {
    case NoButton: return tr("NoButton");
    case Ok: return tr("OK");
    case Save: return tr("Save");
    case SaveAll: return tr("Save All");
    case Open: return tr("Open");
    case Yes: return tr("Yes");
    case YesToAll: return tr("Yes to All");
    case No: return tr("No");
    case NoToAll: return tr("No to All");
    case Abort: return tr("Abort");
    case Retry: return tr("Retry");
    case Ignore: return tr("Ignore");
    case Close: return tr("Close");
    case Cancel: return tr("Cancel");
    case Discard: return tr("Discard");
    case Help: return tr("Help");
    case Apply: return tr("Apply");
    case Reset: return tr("Reset");
    case RestoreDefaults: return tr("RestoreDefaults");
    default: return tr("Unknown");
  }
}

void CustomMessageBox::SetUp(const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                             QMessageBox::StandardButton defaultButton, QMessageBox::Icon icon) {
  setIcon(icon);
  setWindowTitle(title);
  setText(text);
  // Removes only the "?" help button of the title bar and keeps the other window flags.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  for (QMessageBox::StandardButton button : buttonOrder()) {
    // addButton gives the button Qt's own caption; setText replaces it with the one from
    // buttonText.
    if (buttons.testFlag(button)) addButton(button)->setText(buttonText(button));
  }
  // Has to follow the loop, because Qt looks the default up among the buttons already added.
  // NoButton matches none of them and leaves the choice to Qt.
  setDefaultButton(defaultButton);
}

int CustomMessageBox::showMessage(QWidget* parent, const QString& title, const QString& text,
                                  QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                  QMessageBox::Icon icon) {
  CustomMessageBox box(parent);
  box.SetUp(title, text, buttons, defaultButton, icon);
  // Runs a nested event loop: timers, queued signals and other events are still handled while the
  // caller waits here.
  box.exec();
  // NoButton when the box ended without a click.
  return box.standardButton(box.clickedButton());
}

namespace {
// Read at each call, so a name set during program start is picked up.
QString applicationName() { return QCoreApplication::applicationName(); }
}  // namespace

// Created on the heap because the box outlives this call. It deletes itself when closed, and a
// parent may delete it sooner, so the returned pointer must not be used beyond that.
CustomMessageBox* CustomMessageBox::notice(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
  auto* box = new CustomMessageBox(parent);
  box->SetUp(applicationName(), text, Ok, NoButton, icon);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Set before show(), since a change of modality has no effect on a window that is already
  // visible.
  box->setWindowModality(Qt::NonModal);
  box->show();
  return box;
}

// The four titled calls differ only in the icon. The result is a StandardButton value as an int,
// for example Yes after a click on that button.
int CustomMessageBox::critical(QWidget* parent, const QString& title, const QString& text,
                               QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  return showMessage(parent, title, text, buttons, defaultButton, Critical);
}
int CustomMessageBox::information(QWidget* parent, const QString& title, const QString& text,
                                  QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  return showMessage(parent, title, text, buttons, defaultButton, Information);
}
int CustomMessageBox::question(QWidget* parent, const QString& title, const QString& text,
                               QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  return showMessage(parent, title, text, buttons, defaultButton, Question);
}
int CustomMessageBox::warning(QWidget* parent, const QString& title, const QString& text,
                              QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  return showMessage(parent, title, text, buttons, defaultButton, Warning);
}
// The third argument tells the overloads apart: with a string there, the second is the title; with
// buttons there, the second is the message.
int CustomMessageBox::critical(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                               QMessageBox::StandardButton defaultButton) {
  return showMessage(parent, applicationName(), text, buttons, defaultButton, Critical);
}
int CustomMessageBox::information(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                                  QMessageBox::StandardButton defaultButton) {
  return showMessage(parent, applicationName(), text, buttons, defaultButton, Information);
}
int CustomMessageBox::question(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                               QMessageBox::StandardButton defaultButton) {
  return showMessage(parent, applicationName(), text, buttons, defaultButton, Question);
}
int CustomMessageBox::warning(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                              QMessageBox::StandardButton defaultButton) {
  return showMessage(parent, applicationName(), text, buttons, defaultButton, Warning);
}

}  // namespace atelier
