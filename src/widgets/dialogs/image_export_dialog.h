#pragma once
// The export settings of one photo or one photo group (interval series,
// burst, HDR bracket, night shot): the type the group allows, separate or
// merged exposures, the output size, file name and folder. OK checks the
// entries and fills the export record the main window queues.
//
//   atelier::ImageExportDialog dialog(photo_or_group_identity, window);
//   if (dialog.exec() == QDialog::Accepted) queue(dialog.GetExportParam());

#include <QDialog>
#include <memory>

class PersistentExportParam;

namespace Ui {
class exportImage;
}

namespace atelier {

class SourceGroup;

class ImageExportDialog : public QDialog {
  Q_OBJECT

 public:
  ImageExportDialog(const QString& path, QWidget* parent = nullptr);
  ~ImageExportDialog() override;

  std::shared_ptr<PersistentExportParam> GetExportParam() const { return record_; }

 public slots:
  void onOkClicked();
  void onCancelClicked();
  void onChangeDirectory();
  void onExportTypeChanged(int index);
  void onExportAllExposures(bool checked);

 private:
  void SetupRecordAndSize(const std::shared_ptr<SourceGroup>& group);
  void SetupExportTypes(const std::shared_ptr<SourceGroup>& group);
  // Whether the group's first file is a raw photo.
  bool FirstFileIsDng(const std::shared_ptr<SourceGroup>& group) const;
  // The output checks and names of the multi-photo types; false to stay.
  bool FillGroupOutput(const std::shared_ptr<SourceGroup>& group, const QString& folder, const QString& name);
  bool FillPhotoOutput(const std::shared_ptr<SourceGroup>& group, const QString& folder, QString name);

  Ui::exportImage* ui;
  std::shared_ptr<PersistentExportParam> record_;
  int task_type_ = 0;
};

}  // namespace atelier
