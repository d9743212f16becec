#pragma once
// A frameless message dialog: a title row with icon and close button, a
// type picture with the message and a "Don't remind me again" box, and
// OK / Cancel (result 1 / 0). It centres on its parent, drags by its body
// and deletes itself when closed.

#include <QDialog>
#include <QPoint>
#include <QSize>

namespace atelier {

namespace Ui {
class CustomDialog;
}

class CustomDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CustomDialog(const QSize& size, QWidget* parent = nullptr);
  ~CustomDialog() override;

  // Centres this dialog on `widget`; nothing for none.
  void moveToCenterOf(QWidget* widget);
  // Type 0 info, 3 question, any other error picture.
  void setMessage(const QString& title, const QString& content, int type);
  // The same, without the "Don't remind me again" box.
  void setMessageNoReminder(const QString& title, const QString& content, int type);

  const Ui::CustomDialog* form() const { return ui_; }

 private slots:
  void onOKClicked(bool checked);
  void onCancelClicked(bool checked);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Ui::CustomDialog* ui_;
  QPoint dragOffset_;
  bool dragging_ = false;
};

}  // namespace atelier
