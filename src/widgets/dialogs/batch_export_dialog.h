#pragma once
// The batch export dialog: one settings page per footage category present
// in a selection, listed on the left in a fixed order; OK checks every
// page and fills its record of HybridBatchExportParams.
//
//   atelier::BatchExportDialog dialog(BatchExportDialog::kPanoPhoto | BatchExportDialog::kVR180Video, window);
//   if (dialog.exec() == QDialog::Accepted) Collect(dialog.GetExportParams());
//
// Settings the pages change (watermark, its picture and size,
// stabilization, lock direction, the last visited folder) are stored at
// once, whether the dialog is accepted or not.

#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "models/capture_options.h"
#include "widgets/dialogs/hybrid_batch_export_params.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QWidget;
class ResolutionEditor;

namespace Ui {
class exportInBatch;
}

namespace atelier {

class BatchExportDialog : public QDialog {
  Q_OBJECT

 public:
  // Category bits of the mask, in list order.
  enum Category {
    kPanoVideo = 1,
    kPanoPhoto = 2,
    kSingleLensVideo = 4,
    kSingleLensPhoto = 8,
    kVR180Video = 16,
    kVR180Photo = 32,
    kWideAngleVideo = 4096,
    kWideAnglePhoto = 8192,
    kVortraClips = 16384,
  };
  // Bits that only change a page: the selection holds a panoramic, VR180
  // or wide-angle HDR / night group, or a raw VR180 photo.
  enum Modifier {
    kPanoExposureGroups = 64,
    kVR180HdrGroups = 128,
    kWideAngleExposureGroups = 256,
    kVR180RawPhotos = 1024,
  };

  BatchExportDialog(int mask, QWidget* parent = nullptr);
  ~BatchExportDialog() override;

  // The records; filled once exec() answered Accepted.
  std::shared_ptr<HybridBatchExportParams> GetExportParams() const { return params_; }

  // Names what OK exports, one row each, under the category list: `names`
  // as shown, `paths` (same order, may be shorter) as their tool tips.
  void ShowExportedItems(const QStringList& names, const QStringList& paths = {});
  QListWidget* exportedItemsList() const { return exportedItems_; }

 private slots:
  void onOkClicked();
  void onPanoPhotoResChanged(QAbstractButton* button);
  void onVR180PhotoResChanged(QAbstractButton* button);
  void onPageChanged(QListWidgetItem* item);
  void onSingleLensVideoRatioChanged(AspectRatioCombinations combination);
  void onSingleLensPhotoRatioChanged(AspectRatioCombinations combination);
  void OnWideAngleVideoEncodingFormatChanged(int index);
  void OnSingleLensVideoEncodingFormatChanged(int index);
  void InitZippaVideoAiEffects();

 private:
  struct CategoryPage;
  static const CategoryPage* Categories(int* count);

  void SetupPanoVideoPage();
  void SetupPanoPhotoPage();
  void SetupSingleLensVideoPage();
  void SetupSingleLensPhotoPage();
  void SetupVR180VideoPage();
  void SetupVR180PhotoPage();
  void SetupWideAngleVideoPage();
  void SetupWideAnglePhotoPage();
  void SetupVortraClipsPage();
  bool CollectPanoVideoParams();
  bool CollectPanoPhotoParams();
  bool CollectSingleLensVideoParams();
  bool CollectSingleLensPhotoParams();
  bool CollectVR180VideoParams();
  bool CollectVR180PhotoParams();
  bool CollectWideAngleVideoParams();
  bool CollectWideAnglePhotoParams();
  bool CollectVortraClipParams();

  // Shared by the pages.
  void FillBitrateQualityCombo(QComboBox* box);
  void FillResolutionCombo(QComboBox* box);
  QString SelectSaveDestination();
  QString SelectLogoImage();
  // "None" and "Chroma Lift"; a change writes the record's effect code.
  void SetupAiEffects(QComboBox* box, const std::function<void(bool)>& set_tip_visible,
                      const std::shared_ptr<BaseExportParams>& record);
  // Leaving ProRes 422 shows the page's bitrate widgets, choosing it hides them.
  void ApplyCodecRule(int codec, int* remembered, const QList<QWidget*>& bitrate_widgets);
  // The last visited folder in the edit; the button picks another.
  void SetupDestination(QLineEdit* edit, QAbstractButton* browse, bool validated = false);
  // Empty-destination message and folder creation; false when the step fails.
  bool CheckDestinationNotEmpty(QLineEdit* edit, const QString& message);
  bool EnsureDestinationFolder(const QString& folder);
  // The size a resolution-list entry stands for (7: the editor's).
  static void ApplyResolutionPreset(int preset, const ResolutionEditor* editor, BaseExportParams* record);
  // Each button of a resolution choice gets its preset as its id.
  static void AddResolutionButtons(QButtonGroup* group,
                                   std::initializer_list<std::pair<QAbstractButton*, int>> buttons);
  // The checked button's preset into the record; false when a custom size
  // does not validate (the editor has told the user why).
  static bool ApplyCheckedResolution(const QButtonGroup* group, ResolutionEditor* editor, BaseExportParams* record);
  static float BitrateFactor(const QComboBox* box);
  void ShowLogo(QLabel* label, const QString& path);
  bool AspectChoiceChanged(AspectRatioCombinations combination, AspectRatioCombinations* remembered,
                           ResolutionEditor* editor, int mode, bool video);

  // The column of the category list, with the exported items below it.
  void BuildExportedItemsList();

  Ui::exportInBatch* ui;
  std::shared_ptr<HybridBatchExportParams> params_;
  QLabel* exportedTitle_ = nullptr;
  QListWidget* exportedItems_ = nullptr;
  QButtonGroup* pano_photo_resolutions_ = nullptr;
  QButtonGroup* vr180_photo_resolutions_ = nullptr;
  int mask_ = 0;
  AspectRatioCombinations single_lens_video_choice_{};
  AspectRatioCombinations single_lens_photo_choice_{};
  AspectRatioCombinations wide_angle_video_choice_{};
  AspectRatioCombinations wide_angle_photo_choice_{};
  int pano_video_codec_ = 0;
  int single_lens_video_codec_ = 0;
  int wide_angle_video_codec_ = 0;
  int vr180_video_codec_ = 0;
  int vortra_clip_codec_ = 0;
};

}  // namespace atelier
