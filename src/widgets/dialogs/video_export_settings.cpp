/*
 * Turns one preview item into an export record. The constructor builds the record, looks up the
 * source's cached metadata and from both picks the size, aspect, bitrate and file name shown
 * first. Signals are connected after the widgets they watch are seeded; from then on the handlers
 * keep the size text, suffix and visible rows in step with the choices. OnOkClicked checks the
 * entries and copies them into the same record, which GetExportParam shares with the caller.
 * Metadata may be absent, so metadata_ is tested before use.
 */
#include "widgets/dialogs/video_export_settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <cmath>

#include "Source/Asset.h"
#include "models/capture_options.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/project_settings.h"
#include "utilities/application_state.h"
#include "utilities/helpers.h"
#include "utilities/input_validators.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/export_dialog_support.h"
#include "widgets/dialogs/video_export_settings_form.h"
#include "widgets/kit/custom_message_box.h"

namespace atelier {

namespace {

// Compared with the item data of the codec combo, not with its row number.
constexpr int kProRes422 = 2;
// Slider limits in Mbps; OnOkClicked multiplies by 1000000 when it stores the value.
constexpr int kMinBitrate = 4;
constexpr int kMaxBitrate = 200;

int PreviewerMode() { return ApplicationState::Instance().PreviewerMode(); }

bool IsZippa(const KorvaMetadata& metadata) { return metadata.camera_model_ == zetrender::kCameraModelZippa; }
bool IsKestraV(const KorvaMetadata& metadata) { return metadata.camera_model_ == zetrender::kCameraModelKestraV; }

std::pair<int, int> FrameSize(const KorvaMetadata& metadata) {
  const auto size = metadata.GetResolution();
  return size ? std::make_pair(size->width, size->height) : std::make_pair(0, 0);
}

int GroupType(const KorvaMetadata& metadata) {
  const auto group = metadata.GetSourceGroup();
  return group ? group->GetType() : SourceGroup::kUnclassified;
}

}  // namespace

// Members initialise in declaration order: record_ must stay declared before metadata_, which is
// looked up by the record's source path.
VideoExportSettings::VideoExportSettings(const PreviewFilePath& preview_file, QWidget* parent)
    : QDialog(parent),
      ui(new Ui::exportVideo),
      record_(PersistentExportParam::FromPreviewFile(preview_file, PreviewerMode())),
      metadata_(MetadataCache::Instance().TryGet(record_->source_path)),
      preview_file_(preview_file) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setWindowTitle(tr("Video Export Settings"));
  AddSourceFileRow(ui->verticalLayout, record_->source_path);

  SetupAiEffects();

  aspect_type_ = InitialAspectType();
  const auto [width, height] = InitialOutputSize(metadata_, LimitsToVideoSize(metadata_));
  ui->resolution_editor->SetWidth(width);
  ui->resolution_editor->SetHeight(height);
  ApplyEditorConstraint();

  // The range comes first because a slider clamps each new value to its range. The default range
  // ends at 99, so an estimate of 150 would otherwise be stored as 99.
  ui->bitrateSlider->setRange(kMinBitrate, kMaxBitrate);
  SetBitrate(util::Helpers::EstimateBitrate(ui->resolution_editor->Width(), ui->resolution_editor->Height(),
                                            static_cast<float>(record_->frame_rate), false, PreviewerMode() == 1));
  connect(ui->bitrateSlider, &QSlider::valueChanged, this, &VideoExportSettings::OnBitRateChanged);

  // The first item added to an empty combo becomes current and emits currentIndexChanged. Both
  // combos are filled before they are connected, so the handlers don't run on a half-built dialog.
  SetupExportTypes();
  connect(ui->exportTypeList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VideoExportSettings::OnExportTypeChanged);

  FillCodecCombo(ui->encodingFormatCombo);
  connect(ui->encodingFormatCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VideoExportSettings::OnEncodingFormatChanged);

  const QString last_folder = WorkspaceSettings::Instance().GetLastVisitDir();
  ui->filePath->setText(last_folder);
  ui->filePath->setValidator(new FilePathValidator(last_folder, ui->filePath));
  connect(ui->changeVideoDirectory, &QPushButton::clicked, this, &VideoExportSettings::OnChangeDirectory);

  const QString base = QFileInfo(record_->source_path).completeBaseName();
  QString name;
  if (preview_file_.kind == PreviewFilePath::kTrackedClip) {
    name = util::PathResolver::GetClipExportNames(base, 1).value(0) + ".mp4";
  } else {
    // Takes the folder from filePath, so that field must be filled before the name is chosen.
    name = util::PathResolver::GetUniqueFileName(ui->filePath->text(), base + ".mp4");
  }
  ui->fileName->setText(name);
  ui->fileName->setValidator(new FileNameValidator(1, name, ui->fileName));

  ui->videoOkButton->setDefault(true);
  connect(ui->videoOkButton, &QPushButton::clicked, this, &VideoExportSettings::OnOkClicked);
  connect(ui->videoCancelButton, &QPushButton::clicked, this, &VideoExportSettings::OnCancelClicked);

  if (!IsKorvaFile()) ui->resolution_editor->setEnabled(false);
  connect(ui->resolution_editor, &::ResolutionEditor::ValueChanged, this, &VideoExportSettings::OnResolutionChanged);
  InitBitRateSlider();
}

VideoExportSettings::~VideoExportSettings() { delete ui; }

bool VideoExportSettings::IsKorvaFile() const { return metadata_ && metadata_->IsKorvaFile(); }

void VideoExportSettings::SetupAiEffects() {
  QComboBox* box = ui->comboBox_ai_effects;
  box->addItem(tr("None"));
  const bool panoramic_kind = metadata_ && (metadata_->capture_kind_ == 1 || metadata_->capture_kind_ == 3);
  const bool bullet_time = metadata_ && metadata_->IsBulletTime();
  // Capture kinds 1 and 3 and bullet-time clips go without this entry only in previewer mode 0;
  // kind 1 in mode 1 still gets it. Without metadata both flags are false, so it is offered.
  if ((!panoramic_kind && !bullet_time) || PreviewerMode() != 0) box->addItem(tr("Chroma Lift"));
  const auto video = metadata_ ? metadata_->AsVideoMetaData() : nullptr;
  if (video && video->SupportsSuperNight()) box->addItem(tr("Super Night"));
  if (box->count() == 1) {
    box->hide();
    ui->label_ai_effects->hide();
  }
  ui->label_ai_effects_tip->hide();
  connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int index) { ui->label_ai_effects_tip->setVisible(index == 2); });
}

void VideoExportSettings::SetupExportTypes() {
  // Inserted in ascending task type, so "Video" is first and current.
  ComboBox* box = ui->exportTypeList;
  // The task type is kept as item data for CurrentTaskType, so nothing depends on the translated
  // text.
  box->addItem(tr("Video"), PersistentExportParam::kProjectVideo);
  if (metadata_ && GroupType(*metadata_) == SourceGroup::kVideoStaticTimelapse && !metadata_->IsLensType34or35()) {
    box->addItem(tr("Image Sequence"), PersistentExportParam::kImageSequence);
  }
}

// The list has no separate entry for a tracked clip: "Video" becomes kTrackedClipVideo here.
// Compare with this result, not with the combo's data.
int VideoExportSettings::CurrentTaskType() const {
  const int type = ui->exportTypeList->currentData().toInt();
  if (type == PersistentExportParam::kProjectVideo && preview_file_.kind == PreviewFilePath::kTrackedClip) {
    return PersistentExportParam::kTrackedClipVideo;
  }
  return type;
}

// False just for a Zippa static time-lapse exported as an image sequence, so the answer can change
// with the selected type.
bool VideoExportSettings::LimitsToVideoSize(const std::shared_ptr<KorvaMetadata>& metadata) const {
  if (!metadata || !IsZippa(*metadata)) return true;
  return !(GroupType(*metadata) == SourceGroup::kVideoStaticTimelapse &&
           CurrentTaskType() == PersistentExportParam::kImageSequence);
}

// Picks the type that AspectRatio::GetRatio later turns into the editor's ratio. The first
// matching case wins, and the record's own aspect type is the fallback. Missing metadata counts as
// capture kind 1, as in PresetSize.
int VideoExportSettings::InitialAspectType() const {
  const int capture_kind = metadata_ ? metadata_->capture_kind_ : 1;
  const bool bullet_time = metadata_ && metadata_->IsBulletTime();
  if (capture_kind == 0) {
    // The 0x30 bits win over the 0x0C bits: layout 0x14 has one of each and gives 0.
    // InitialOutputSize tests the same masks in the same order, so change both together.
    if (record_->projection_layout & 0x30) return 0;
    if (record_->projection_layout & 0x0C) return 1;
    return 3;
  }
  if (PreviewerMode() == 0 && capture_kind == 1 && !bullet_time &&
      preview_file_.kind != PreviewFilePath::kTrackedClip) {
    return 3;
  }
  if (metadata_ && metadata_->IsLensType34or35() && metadata_->IsVideo()) {
    const auto [w, h] = FrameSize(*metadata_);
    // FrameSize gives 0 x 0 for an unknown resolution, hence the height test. The cast keeps the
    // fraction: 1920 x 1080 gives 1.78, where integer division would give 1.
    return h > 0 ? AspectRatio::TypeFromRatioValue(static_cast<double>(w) / h) : 0;
  }
  return record_->aspect_ratio;
}

std::pair<int, int> VideoExportSettings::PresetSize(bool limited) const {
  const int capture_kind = metadata_ ? metadata_->capture_kind_ : 1;
  return AspectRatio::GetTargetResolution(metadata_ ? metadata_->camera_model_ : nullptr, record_->aspect_ratio,
                                          limited, capture_kind == 1);
}

// Returns the frame's own size, one derived from it, or the preset. Only the preset takes account
// of `limited`. Previewer mode 1, capture kind 2, bullet time and tracked clips end at the preset
// unless the Kestra V test has returned first.
std::pair<int, int> VideoExportSettings::InitialOutputSize(const std::shared_ptr<KorvaMetadata>& metadata,
                                                           bool limited) const {
  if (!metadata) return PresetSize(limited);
  const auto [w, h] = FrameSize(*metadata);
  if (IsKestraV(*metadata) && metadata->IsLensType34or35()) return {w, h};
  const int capture_kind = metadata->capture_kind_;
  if (PreviewerMode() != 1 && capture_kind != 2 && !metadata->IsBulletTime() &&
      preview_file_.kind != PreviewFilePath::kTrackedClip) {
    // A square frame of a Korva file becomes 2:1 with its height kept: 2880 x 2880 gives 5760 x
    // 2880. The layout bits are not looked at in that case.
    if (w == h && metadata->IsKorvaFile()) return {2 * h, h};
    if (capture_kind == 0) {
      // For a 1920 x 1080 frame the 0x30 bits give 1920 x 1920 and the 0x0C bits give 1080 x 1920.
      if (record_->projection_layout & 0x30) return {w, w};
      if (record_->projection_layout & 0x0C) return {h, w};
    }
    return {w, h};
  }
  return PresetSize(limited);
}

// Needs aspect_type_, which the constructor sets once; a later change of export type therefore
// applies the same ratio again.
void VideoExportSettings::ApplyEditorConstraint() {
  const bool zippa = metadata_ && IsZippa(*metadata_);
  ui->resolution_editor->SetConstraint(zippa ? 2 : 0, AspectRatio::GetRatio(aspect_type_));
}

void VideoExportSettings::SetExpectedSize(double megabytes) {
  ui->expectFileSize->setText(QStringLiteral("%1MB").arg(QString::asprintf("%.2f", megabytes)));
}

// Values over 200 are cut to 200. setValue can run OnBitRateChanged, which writes the size text
// too; the last line runs after it, so its figure stays. The factor 0.125 turns bits into bytes:
// 60 seconds at 40 Mbps give 60 * 40 * 0.125 = 300.00MB.
void VideoExportSettings::SetBitrate(int64_t mbps) {
  mbps = std::min<int64_t>(mbps, kMaxBitrate);
  ui->bitrateLabel->setText(QString::asprintf("%d(Mbps)", static_cast<int>(mbps)));
  ui->bitrateSlider->setValue(static_cast<int>(mbps));
  SetExpectedSize((record_->end_time - record_->start_time) * static_cast<double>(mbps) * 0.125);
}

// The new estimate replaces a bitrate set by hand.
void VideoExportSettings::UpdateBitrateForCodec(int codec) {
  SetBitrate(util::Helpers::EstimateBitrate(ui->resolution_editor->Width(), ui->resolution_editor->Height(),
                                            static_cast<float>(record_->frame_rate), codec == 1,
                                            PreviewerMode() == 1));
}

void VideoExportSettings::OnBitRateChanged(int value) {
  ui->bitrateLabel->setText(QString::asprintf("%d(Mbps)", value));
  OnResolutionChanged();
}

// Works out the size from the slider and the clip's duration. For 40 Mbps and 60 seconds, 40 *
// 1000000 / 1024 / 1024 is 38.147, and times 60 * 0.125 that gives 286.10MB. Other task types keep
// the text they have.
void VideoExportSettings::OnResolutionChanged() {
  if (CurrentTaskType() != PersistentExportParam::kProjectVideo) return;
  const double bytes_per_second = ui->bitrateSlider->value() * 1000000.0 / 1024 / 1024;
  SetExpectedSize((record_->end_time - record_->start_time) * bytes_per_second * 0.125);
}

void VideoExportSettings::InitBitRateSlider() {
  if (!IsKorvaFile()) ui->bitrateSlider->setEnabled(false);
}

// Compares the codec in use with the new one, so encoding_format_ may change only at the end. From
// 0 to 2 the bitrate row is hidden and no estimate is made; from 2 to 1 it is shown again and the
// bitrate estimated for codec 1.
void VideoExportSettings::OnEncodingFormatChanged(int index) {
  const int codec = ui->encodingFormatCombo->itemData(index).toInt();
  QWidget* const bitrate_row[] = {ui->bitrateSlider, ui->bitrateLabel, ui->bitrateLabelTitle};
  if (encoding_format_ != kProRes422 && codec == kProRes422) {
    for (QWidget* widget : bitrate_row) widget->hide();
  } else {
    if (encoding_format_ == kProRes422) {
      for (QWidget* widget : bitrate_row) widget->show();
    }
    UpdateBitrateForCodec(codec);
  }
  UpdateFileNameSuffix(codec);
  encoding_format_ = codec;
}

void VideoExportSettings::UpdateFileNameSuffix(int codec) {
  const QString name = ui->fileName->text();
  // An empty field stays empty, so OnOkClicked can still report it.
  if (name.isEmpty()) return;
  ui->fileName->setText(ReplaceSuffix(name, codec == kProRes422 ? ".mov" : ".mp4"));
}

void VideoExportSettings::OnExportTypeChanged(int /*index*/) {
  const int type = CurrentTaskType();
  const bool video = type != PersistentExportParam::kImageSequence;
  QWidget* const video_rows[] = {ui->bitrateSlider,      ui->bitrateLabel,        ui->bitrateLabelTitle,
                                 ui->fileName,           ui->fileNameTitleLabel,  ui->encodingFormatTitle,
                                 ui->encodingFormatCombo, ui->comboBox_ai_effects, ui->label_ai_effects};
  for (QWidget* widget : video_rows) widget->setVisible(video);
  // Stored at once and not in OnOkClicked, so the record holds it even if the dialog is then
  // cancelled.
  record_->video_output = video;

  // Worked out afresh because the limit depends on the type now selected. Capture kind 1 then
  // takes the frame's own size instead.
  auto size = PresetSize(LimitsToVideoSize(metadata_));
  if (metadata_ && metadata_->capture_kind_ == 1) size = FrameSize(*metadata_);
  ui->resolution_editor->SetWidth(size.first);
  ui->resolution_editor->SetHeight(size.second);
  ApplyEditorConstraint();
}

void VideoExportSettings::OnChangeDirectory() {
  const QString folder = ChooseSaveDestination(this);
  if (!folder.isEmpty()) ui->filePath->setText(folder);
}

void VideoExportSettings::OnCancelClicked() { reject(); }

// The checks come before this method's first write to the record, and a failed one returns with
// the dialog still open. The overwrite question precedes the making of the folder, so a refusal
// creates nothing.
void VideoExportSettings::OnOkClicked() {
  const QString folder = ui->filePath->text();
  QString name = ui->fileName->text();
  if (folder.isEmpty() || name.isEmpty()) {
    CustomMessageBox::warning(this, tr("File name or path can't be empty!"), QMessageBox::Ok);
    return;
  }
  if (!ui->resolution_editor->Validate()) return;
  const int width = ui->resolution_editor->Width();
  if (width < 1 || width % 2 != 0) {
    CustomMessageBox::warning(this, tr("Export resolution is invalid!"), QMessageBox::Ok);
    return;
  }
  const int type = CurrentTaskType();
  // The suffix comes first, so the existence test sees the file that will
  // be written.
  if (type != PersistentExportParam::kImageSequence) {
    name = EnsureNameSuffix(name, encoding_format_ == kProRes422 ? ".mov" : ".mp4");
  }
  if (!ConfirmOverwrite(this, folder, name, QMessageBox::Question,
                        tr("The file alreay exists, continue to overwrite?")) ||
      !MakeDestinationFolder(this, folder)) {
    return;
  }

  if (type == PersistentExportParam::kImageSequence) {
    // A sequence has no single file, so the folder goes into both fields and encoding_format keeps
    // its earlier value.
    record_->output_file_name = folder;
    record_->output_path = folder;
  } else {
    record_->output_file_name = name;
    record_->output_path = JoinNative(folder, name);
    record_->encoding_format = encoding_format_;
  }
  record_->task_type = type;
  record_->output_folder = folder;
  record_->optical_flow = WorkspaceSettings::Instance().GetOpticalFlowEnabled();
  record_->capture_mode = PreviewerMode() == 1;
  record_->SetOutputSize(ui->resolution_editor->Width(), ui->resolution_editor->Height());
  // Mbps to bits per second: 40 becomes 40000000. With ProRes the slider is hidden, but its value
  // is still stored.
  record_->bitrate = static_cast<int64_t>(ui->bitrateSlider->value()) * 1000000;
  switch (ui->comboBox_ai_effects->currentIndex()) {
    case 1: record_->EnableChromaLift(); break;
    case 2: record_->ApplySuperNightRule(); break;
    default: break;
  }
  // Without a current project or its stitching preferences the record keeps the values it came
  // with.
  if (const auto project = ApplicationState::Instance().GetCurrentProjectSettings()) {
    if (const auto& prefs = project->getStitchingPrefs()) {
      record_->dynamic_stitching = prefs->dynamic_stitching;
      record_->image_fusion = prefs->image_fusion;
      record_->drone_suite = prefs->drone_suite;
    }
  }
  accept();
}

}  // namespace atelier
