/*
 * Gives the owner of two settings pages access to their controls. Each constructor builds its form
 * and adds the source-resolution entry; afterwards the getters return pointers into that form, and
 * the remaining methods only switch the visibility of widgets. The widgets belong to the page
 * through Qt's parent links, so a returned pointer must not be used once the page is gone.
 */
#include "widgets/dialogs/single_lens_export_settings.h"

#include "widgets/dialogs/single_lens_export_settings_form.h"

// ------------------------------------------------------------------ video

SingleLensVideoExportSettings::SingleLensVideoExportSettings(QWidget* parent)
    : QFrame(parent), ui(new Ui::SingleLensVideoExportSettings) {
  // Must run before anything else touches the form: until then its widget pointers are unset.
  ui->setupUi(this);
  // The resolution row's one fixed entry, current from the start.
  ui->combo_box_source_resolution->addItem(QIcon(), tr("Source Resolution"));
}

SingleLensVideoExportSettings::~SingleLensVideoExportSettings() { delete ui; }

ComboBox* SingleLensVideoExportSettings::GetAspectRatioCombo() const { return ui->singleLensVideoAspectRatio; }
ComboBox* SingleLensVideoExportSettings::GetEncodingCombo() const { return ui->singleLensVideoEncodingCombo; }
ResolutionEditor* SingleLensVideoExportSettings::GetResolutionEditor() const { return ui->single_video_resolution; }
QLabel* SingleLensVideoExportSettings::GetBitrateTitleLabel() const { return ui->bitrate_title_label; }
// Reads "Auto Calculation" until the owner sets another text.
QLabel* SingleLensVideoExportSettings::GetBitrateLabel() const { return ui->bitrate_label; }
QLabel* SingleLensVideoExportSettings::GetBitrateQualityLabel() const { return ui->bitrate_quality_label; }
QComboBox* SingleLensVideoExportSettings::GetBitrateQualityCombo() const { return ui->bitrate_quality_combo; }
QCheckBox* SingleLensVideoExportSettings::GetStabilizationCheck() const { return ui->singleLensVideoStab; }
QComboBox* SingleLensVideoExportSettings::GetAiEffectsCombo() const { return ui->comboBox_ai_effects; }
QLineEdit* SingleLensVideoExportSettings::GetDestinationEdit() const { return ui->singleLensVideoDest; }
QPushButton* SingleLensVideoExportSettings::GetBrowseButton() const { return ui->singleLensVideoChangeDir; }

// The warning icon has no getter, so this method switches it; the form itself does not hide it.
void SingleLensVideoExportSettings::SetAiEffectTipVisible(bool visible) {
  ui->label_ai_effect_tip->setVisible(visible);
}

// Label and frame share a grid row, so both must be hidden for the row to close up. The list
// inside the frame still exists and keeps its selection.
void SingleLensVideoExportSettings::HideAspectRatio() {
  ui->label_aspect_ratio->hide();
  ui->frame_aspect_ratio->hide();
}

// The hidden editor keeps its text and GetResolutionEditor still returns it, so a Validate call
// would go on judging fields the user cannot see.
void SingleLensVideoExportSettings::UseSourceResolution() {
  ui->single_video_resolution->hide();
  ui->label_resolution->show();
  ui->combo_box_source_resolution->show();
}

// ------------------------------------------------------------------ photo

SingleLensPhotoExportSettings::SingleLensPhotoExportSettings(QWidget* parent)
    : QFrame(parent), ui(new Ui::SingleLensPhotoExportSettings) {
  ui->setupUi(this);
  // The resolution row's one fixed entry, current from the start.
  ui->combo_box_source_resolution->addItem(QIcon(), tr("Source Resolution"));
}

SingleLensPhotoExportSettings::~SingleLensPhotoExportSettings() { delete ui; }

ComboBox* SingleLensPhotoExportSettings::GetAspectRatioCombo() const { return ui->singleLensPhotoAspectRatio; }
ResolutionEditor* SingleLensPhotoExportSettings::GetResolutionEditor() const { return ui->single_photo_resolution; }
// The form names this box Stab, yet its text is "Horizontal Level Correction".
QCheckBox* SingleLensPhotoExportSettings::GetHorizonCorrectionCheck() const { return ui->singleLensPhotoStab; }
QCheckBox* SingleLensPhotoExportSettings::GetExportAllExposuresCheck() const { return ui->exportAllExposurePhotos; }
QLineEdit* SingleLensPhotoExportSettings::GetDestinationEdit() const { return ui->singleLensPhotoDest; }
QPushButton* SingleLensPhotoExportSettings::GetBrowseButton() const { return ui->singleLensPhotoChangeDir; }

void SingleLensPhotoExportSettings::HideAspectRatio() {
  ui->label_aspect_ratio->hide();
  ui->frame_aspect_ratio->hide();
}

void SingleLensPhotoExportSettings::UseSourceResolution() {
  ui->single_photo_resolution->hide();
  ui->label_resolution->show();
  ui->combo_box_source_resolution->show();
}
