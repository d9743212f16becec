/*
 * Loads the stored codec and export settings into the form and writes each later change straight
 * back. The three hardware boxes share one path: their slot hands the box, a warning and a setter
 * to a confirmation step, which asks before switching on. CUDA and the task count are stored
 * without a question. Because the widgets report changes made by code as well as by the user, the
 * order of filling and connecting matters.
 */
#include "widgets/dialogs/codec_setting_dialog.h"

#include "utilities/workspace_settings.h"
#include "widgets/dialogs/codec_setting_dialog_form.h"
#include "widgets/kit/custom_message_box.h"
#include "widgets/kit/item_views.h"

namespace atelier {

namespace {
WorkspaceSettings& Settings() { return WorkspaceSettings::Instance(); }
// Every choice reaches the file at once: nothing waits for the dialog to close.
void Stored() { Settings().Sync(); }
}  // namespace

CodecSettingDialog::CodecSettingDialog(int page, QWidget* parent)
    : QDialog(parent), ui(new Ui::codecSettingDialog) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  // The view does not take ownership of a delegate, so the list is also made its parent.
  ui->codecSettingPagesList->setItemDelegate(new NoFocusDelegate(ui->codecSettingPagesList));
  // Selecting the row does not switch the page, since only itemPressed is connected; the stack is
  // set separately below.
  ui->codecSettingPagesList->setCurrentRow(page);
  ui->codecSettingPagesList->item(0)->setData(Qt::UserRole, 0);
  ui->codecSettingPagesList->item(1)->setData(Qt::UserRole, 1);
  ui->settingsStackedWidget->setCurrentIndex(page);

  // Filled before the connections, so that opening the window stores nothing.
  auto& settings = Settings();
  ui->exporterHwDec->setChecked(settings.GetHardwareDecodingExport());
  ui->exporterHwEnc->setChecked(settings.GetHardwareEncodingExport());
  ui->useCUDA->setChecked(settings.GetCudaAccel());
  ui->playerHwDec->setChecked(settings.GetHardwareDecodingPreview());
  // The form limits this box to 1 to 5, so a stored 8 shows as 5 while the setting itself stays 8
  // until the user changes it.
  ui->exporterCountSpinBox->setValue(settings.GetMaxExporterThread());

  connect(ui->settingsOkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->exporterCountSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
          [](int value) {
            Settings().SetMaxExporterThread(value);
            Stored();
          });
  connect(ui->exporterHwDec, &QCheckBox::toggled, this, &CodecSettingDialog::onExportUseHwDec);
  connect(ui->exporterHwEnc, &QCheckBox::toggled, this, &CodecSettingDialog::onExportUseHwEnc);
  connect(ui->playerHwDec, &QCheckBox::toggled, this, &CodecSettingDialog::onPlayerUseHwDec);
  connect(ui->useCUDA, &QCheckBox::toggled, this, [](bool on) {
    Settings().SetCudaAccel(on);
    Stored();
  });
  connect(ui->codecSettingPagesList, &QListWidget::itemPressed, this, &CodecSettingDialog::onPageChanged);
}

// Frees the struct of pointers; the widgets belong to the dialog and go with it.
CodecSettingDialog::~CodecSettingDialog() { delete ui; }

void CodecSettingDialog::onPageChanged(QListWidgetItem* item) {
  if (!item) return;
  const int page = item->data(Qt::UserRole).toInt();
  if (page == 0 || page == 1) ui->settingsStackedWidget->setCurrentIndex(page);
}

void CodecSettingDialog::onPlayerUseHwDec(bool toggled) {
  // The setter lambda captures nothing, which lets it convert to the plain function pointer
  // expected here.
  ConfirmHardwareOption(ui->playerHwDec, toggled, tr("Do not support 4K hardware decoding for player."),
                        [](bool on) { Settings().SetHardwareDecodingPreview(on); });
}

void CodecSettingDialog::onExportUseHwDec(bool toggled) {
  ConfirmHardwareOption(ui->exporterHwDec, toggled, tr("Do not support 4K hardware decoding for exporter."),
                        [](bool on) { Settings().SetHardwareDecodingExport(on); });
}

void CodecSettingDialog::onExportUseHwEnc(bool toggled) {
  ConfirmHardwareOption(ui->exporterHwEnc, toggled, tr("Do not support 4K hardware encoding for exporter."),
                        [](bool on) { Settings().SetHardwareEncodingExport(on); });
}

// Runs after the box has already changed. Example: ticking calls this with true; on Cancel,
// setChecked(false) emits toggled again, and the nested call with false does the storing.
void CodecSettingDialog::ConfirmHardwareOption(QCheckBox* box, bool toggled, const QString& warning,
                                               void (*store)(bool)) {
  if (!toggled) {
    store(false);
    Stored();
    return;
  }
  CustomMessageBox ask(this);
  ask.setIcon(QMessageBox::Warning);
  ask.setWindowTitle(QCoreApplication::applicationName());
  ask.setText(warning);
  ask.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  ask.setWindowModality(Qt::WindowModal);
  QAbstractButton* ok = ask.addButton(QMessageBox::Ok);
  ok->setText(tr("Ok"));
  QAbstractButton* cancel = ask.addButton(QMessageBox::Cancel);
  cancel->setText(tr("Cancel"));
  ask.setDefaultButton(QMessageBox::Ok);
  ask.setEscapeButton(QMessageBox::Cancel);
  ask.exec();
  // Escape counts as a click on Cancel, so comparing with the Ok button covers each way out.
  if (ask.clickedButton() == ok) {
    store(true);
    Stored();
  } else {
    box->setChecked(false);
  }
}

}  // namespace atelier
