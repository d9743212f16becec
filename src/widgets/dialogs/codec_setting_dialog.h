#pragma once
// The preferences window: hardware decoding and encoding for the exporter,
// CUDA acceleration, hardware decoding for the player (codec page) and the
// number of export tasks run at once (misc page). Every change is stored
// the moment it is made; OK, Escape and the close button only close.
//
//   atelier::CodecSettingDialog settings(0, window);  // on "Media Codec"
//   settings.exec();

#include <QDialog>

class QCheckBox;
class QListWidgetItem;

namespace Ui {
class codecSettingDialog;
}

namespace atelier {

class CodecSettingDialog : public QDialog {
  Q_OBJECT

 public:
  // `page`: 0 "Media Codec", 1 "Misc".
  explicit CodecSettingDialog(int page, QWidget* parent = nullptr);
  ~CodecSettingDialog() override;

 public slots:
  void onPageChanged(QListWidgetItem* item);
  void onPlayerUseHwDec(bool toggled);
  void onExportUseHwDec(bool toggled);
  void onExportUseHwEnc(bool toggled);

 private:
  // Off: stores false. On: asks with `warning`; Ok stores true, any other
  // answer clears the box again (which stores false).
  void ConfirmHardwareOption(QCheckBox* box, bool toggled, const QString& warning, void (*store)(bool));

  Ui::codecSettingDialog* ui;
};

}  // namespace atelier
