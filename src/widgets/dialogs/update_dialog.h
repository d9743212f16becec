#pragma once
// The notice of a newer release: the running and the latest version, the
// release notes and the start-up check option (stored when toggled).
// Accepted for DownLoad, rejected for Later, Escape or the close button;
// the caller opens the download address.
//
//   atelier::UpdateDialog notice(latest, notes, window);
//   if (notice.exec() == QDialog::Accepted) ...;

#include <QDialog>
#include <QString>

namespace Ui {
class updateNote;
}

namespace atelier {

class UpdateDialog : public QDialog {
  Q_OBJECT

 public:
  UpdateDialog(const QString& latest_version, const QString& release_notes, QWidget* parent = nullptr);
  ~UpdateDialog() override;

 private:
  Ui::updateNote* ui;
};

}  // namespace atelier
