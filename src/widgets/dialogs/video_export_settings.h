#pragma once
// The export settings of one video, or of one tracked clip of a video: the
// output size, bitrate, codec, video or image sequence, AI effect, file
// name and folder. OK checks the entries and fills the export record the
// main window queues.
//
//   atelier::VideoExportSettings dialog(preview_item, window);
//   if (dialog.exec() == QDialog::Accepted) queue(dialog.GetExportParam());

#include <QDialog>
#include <cstdint>
#include <memory>
#include <utility>

#include "models/source_group.h"

class PersistentExportParam;

namespace Ui {
class exportVideo;
}

namespace atelier {

class KorvaMetadata;

class VideoExportSettings : public QDialog {
  Q_OBJECT

 public:
  VideoExportSettings(const PreviewFilePath& preview_file, QWidget* parent = nullptr);
  ~VideoExportSettings() override;

  std::shared_ptr<PersistentExportParam> GetExportParam() const { return record_; }

 public slots:
  void OnCancelClicked();
  void OnOkClicked();
  void OnBitRateChanged(int value);
  void OnExportTypeChanged(int index);
  void OnChangeDirectory();
  void OnResolutionChanged();
  void InitBitRateSlider();
  void OnEncodingFormatChanged(int index);

 private:
  int CurrentTaskType() const;
  bool LimitsToVideoSize(const std::shared_ptr<KorvaMetadata>& metadata) const;
  void SetBitrate(int64_t mbps);
  void UpdateBitrateForCodec(int codec);
  void UpdateFileNameSuffix(int codec);
  std::pair<int, int> InitialOutputSize(const std::shared_ptr<KorvaMetadata>& metadata, bool limited) const;
  int InitialAspectType() const;
  // The preset size of the camera for the record's aspect type.
  std::pair<int, int> PresetSize(bool limited) const;
  void SetupAiEffects();
  void SetupExportTypes();
  void ApplyEditorConstraint();
  bool IsKorvaFile() const;
  void SetExpectedSize(double megabytes);

  Ui::exportVideo* ui;
  std::shared_ptr<PersistentExportParam> record_;
  std::shared_ptr<KorvaMetadata> metadata_;
  int aspect_type_ = 3;
  PreviewFilePath preview_file_;
  int encoding_format_ = 0;
};

}  // namespace atelier
