/*
 * Fills the notice's form from the running version, the offered release and the stored start-up
 * option, then leaves the rest to signals: the buttons close the dialog, and each toggle of the
 * box is stored at once, whichever button follows.
 */
#include "widgets/dialogs/update_dialog.h"

#include "utilities/build_info.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/update_dialog_form.h"

namespace atelier {

UpdateDialog::UpdateDialog(const QString& latest_version, const QString& release_notes, QWidget* parent)
    : QDialog(parent), ui(new Ui::updateNote) {
  ui->setupUi(this);
  ui->currentVersionLabel->setText(QString::fromLatin1(build_info::kVersion));
  ui->latestVersionlLabel->setText(latest_version);
  ui->udpateNotes->setText(release_notes);
  // Filled before the connection, so that opening the notice stores nothing.
  ui->checkOnStartup->setChecked(WorkspaceSettings::Instance().GetCheckUpdatesOnStartup());
  connect(ui->laterButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui->downloadButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->checkOnStartup, &QCheckBox::toggled, this,
          [](bool on) {
    WorkspaceSettings::Instance().SetCheckUpdatesOnStartup(on);
    WorkspaceSettings::Instance().Sync();
  });
}

// The widgets are the dialog's children and go with it; this frees only the struct that points to
// them.
UpdateDialog::~UpdateDialog() { delete ui; }

}  // namespace atelier
