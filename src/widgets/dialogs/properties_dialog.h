#pragma once
// The properties of one footage file: name, size and modification time from
// the file system; frame size, frame rate, bitrate, camera, serial number
// and firmware from its camera metadata (made by the metadata cache when
// the file was never opened).
//
//   atelier::PropertiesDialog properties(path, window);
//   properties.exec();

#include <QDialog>
#include <QString>

namespace Ui {
class propertiesDialog;
}

namespace atelier {

class PropertiesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PropertiesDialog(const QString& file_path, QWidget* parent = nullptr);
  ~PropertiesDialog() override;

  // A size in MiB as the dialog shows it: "%.2fGB" above 1024, "%.2fKB"
  // below 1, else "%.2fMB".
  static QString SizeText(float mib);

 private:
  void Fill(const QString& file_path);

  Ui::propertiesDialog* ui;
};

}  // namespace atelier
