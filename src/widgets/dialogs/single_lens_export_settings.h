#pragma once
// The settings pages of single-lens and wide-angle footage that the batch
// export dialog embeds. Each is a frame with its own form that offers its
// controls through accessors; the owner fills, shows, connects and reads
// them (the pages have no rules of their own).
//
//   auto* page = new SingleLensVideoExportSettings(parent);
//   page->GetResolutionEditor()->SetConstraint(2, {16, 9});
//   page->HideAspectRatio();           // wide-angle footage:
//   page->UseSourceResolution();       // exported at its own size

#include <QFrame>

class ComboBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ResolutionEditor;

namespace Ui {
class SingleLensVideoExportSettings;
class SingleLensPhotoExportSettings;
}  // namespace Ui

class SingleLensVideoExportSettings : public QFrame {
  Q_OBJECT

 public:
  explicit SingleLensVideoExportSettings(QWidget* parent = nullptr);
  ~SingleLensVideoExportSettings() override;

  ComboBox* GetAspectRatioCombo() const;
  ComboBox* GetEncodingCombo() const;
  ResolutionEditor* GetResolutionEditor() const;
  QLabel* GetBitrateTitleLabel() const;
  QLabel* GetBitrateLabel() const;
  QLabel* GetBitrateQualityLabel() const;
  QComboBox* GetBitrateQualityCombo() const;
  QCheckBox* GetStabilizationCheck() const;
  QComboBox* GetAiEffectsCombo() const;
  void SetAiEffectTipVisible(bool visible);
  QLineEdit* GetDestinationEdit() const;
  QPushButton* GetBrowseButton() const;

  // Hides the aspect-ratio row (label and frame with the list inside).
  void HideAspectRatio();
  // Shows the source-resolution box in place of the resolution editor.
  void UseSourceResolution();

 private:
  Ui::SingleLensVideoExportSettings* ui;
};

class SingleLensPhotoExportSettings : public QFrame {
  Q_OBJECT

 public:
  explicit SingleLensPhotoExportSettings(QWidget* parent = nullptr);
  ~SingleLensPhotoExportSettings() override;

  ComboBox* GetAspectRatioCombo() const;
  ResolutionEditor* GetResolutionEditor() const;
  QCheckBox* GetHorizonCorrectionCheck() const;
  QCheckBox* GetExportAllExposuresCheck() const;
  QLineEdit* GetDestinationEdit() const;
  QPushButton* GetBrowseButton() const;

  void HideAspectRatio();
  void UseSourceResolution();

 private:
  Ui::SingleLensPhotoExportSettings* ui;
};
