#pragma once
// The application's message box: translated button names in one fixed
// order, no context-help button. The static helpers return the standard
// button clicked (NoButton when the box was closed without one).

#include <QMessageBox>

namespace atelier {

class CustomMessageBox : public QMessageBox {
  Q_OBJECT

 public:
  explicit CustomMessageBox(QWidget* parent = nullptr);

  static int showMessage(QWidget* parent, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                         QMessageBox::Icon icon);

  static int critical(QWidget* parent, const QString& title, const QString& text,
                      QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                      QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
  static int information(QWidget* parent, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
  static int question(QWidget* parent, const QString& title, const QString& text,
                      QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                      QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
  static int warning(QWidget* parent, const QString& title, const QString& text,
                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
  // The same, titled with the application name.
  static int critical(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                      QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
  static int information(QWidget* parent, const QString& text,
                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
  static int question(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                      QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
  static int warning(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

  // A box that waits for no answer, titled with the application name and
  // with its OK button: shown without blocking and without keeping the
  // user from other windows (for news that arrives whenever it does, also
  // while another box asks a question), deleted once closed.
  static CustomMessageBox* notice(QWidget* parent, const QString& text, QMessageBox::Icon icon = Warning);

  // The translated name of a standard button ("Unknown" for any other value).
  static QString buttonText(int button);
  // The standard buttons in the order the box adds them.
  static const QList<QMessageBox::StandardButton>& buttonOrder();

 signals:
  void resized();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Icon, title, text, the buttons in their order and the default button.
  void SetUp(const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
             QMessageBox::StandardButton defaultButton, QMessageBox::Icon icon);
};

}  // namespace atelier
