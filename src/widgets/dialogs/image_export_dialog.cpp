/*
 * Lets the user set up the export of one photo or photo group and turns the answers into the
 * record that the caller fetches after exec. The constructor derives lens data, aspect, size and
 * the offered task types from the source group; the slots then keep the visible rows, the file
 * name and task_type_ in step. onOkClicked checks the entries, has FillGroupOutput or
 * FillPhotoOutput settle the output path, copies project and workspace settings, and only then
 * accepts. A change in the type list reaches task_type_ at once, but record_->task_type only when
 * FillGroupOutput copies it.
 */
#include "widgets/dialogs/image_export_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <cmath>

#include "Source/Asset.h"
#include "models/capture_options.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "utilities/helpers.h"
#include "utilities/input_validators.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/export_dialog_support.h"
#include "widgets/dialogs/image_export_dialog_form.h"
#include "widgets/kit/custom_message_box.h"

namespace atelier {

namespace {

using P = PersistentExportParam;
// Merging an interval series is offered from this many pictures on: 24 are too few, 25 will do.
constexpr int kMergeToVideoMinimum = 25;
constexpr int kMergedVideoFrameRate = 25;

// Looks at the last path component only, in any letter case: "a/IMG.DNG" matches, "IMG.dng.jpg"
// and an empty path do not.
bool IsDngName(const QString& path) {
  static const QRegularExpression pattern(QStringLiteral(".*\\.(dng)$"), QRegularExpression::CaseInsensitiveOption);
  return pattern.match(QFileInfo(path).fileName()).hasMatch();
}

// Null when the path is empty, there is no manager or the lookup finds nothing, so callers have to
// test the result.
std::shared_ptr<SourceGroup> FindGroup(const QString& path) {
  const auto groups = SourceGroupManager::ApplicationManager();
  return groups && !path.isEmpty() ? groups->Find(path) : nullptr;
}

bool IsMultiPhotoType(int type) {
  return type == SourceGroup::kPhotoHdr || type == SourceGroup::kPhotoInterval || type == SourceGroup::kPhotoBurst ||
         type == SourceGroup::kPhotoSuperNight;
}

bool IsMultiPhoto(const std::shared_ptr<SourceGroup>& group) { return group && IsMultiPhotoType(group->GetType()); }

// True when the folder has any entry.
bool HoldsFiles(const QString& folder) {
  // Hidden entries count too, so a folder that merely looks empty still leads to the overwrite
  // question.
  const QDir dir(folder);
  return dir.exists() && !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

}  // namespace

// The order matters: the project settings are loaded before SetupRecordAndSize reads them, and the
// folder is filled in before a unique file name is sought in it.
ImageExportDialog::ImageExportDialog(const QString& path, QWidget* parent)
    : QDialog(parent), ui(new Ui::exportImage), record_(std::make_shared<PersistentExportParam>()) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setWindowTitle(tr("Image Export Settings"));
  record_->SetFilePath(path);
  AddSourceFileRow(ui->verticalLayout, path);

  const auto group = FindGroup(path);
  if (group) group->LoadProjectSettings();
  connect(ui->exportTypeList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &ImageExportDialog::onExportTypeChanged);
  SetupRecordAndSize(group);
  SetupExportTypes(group);
  // Hidden for all sources first; only HDR and night groups bring the box back below.
  ui->exportAllExposures->hide();

  const QString last_folder = WorkspaceSettings::Instance().GetLastVisitDir();
  ui->filePath->setText(last_folder);
  ui->filePath->setValidator(new FilePathValidator(last_folder, ui->filePath));
  ui->imageOkButton->setDefault(true);

  const QFileInfo file(path);
  if (file.isFile()) {
    const QString name = util::PathResolver::GetUniqueFileName(
        ui->filePath->text(), file.completeBaseName() + (IsDngName(path) ? ".dng" : ".jpg"));
    ui->fileName->setText(name);
    ui->fileName->setValidator(new FileNameValidator(0, name, ui->fileName));
  } else if (IsMultiPhoto(group)) {
    // The name row is hidden for these groups, but onOkClicked refuses an empty name, so the
    // group's path stands in for one.
    ui->fileName->setText(path);
    if (group->GetType() == SourceGroup::kPhotoHdr || group->GetType() == SourceGroup::kPhotoSuperNight) {
      ui->exportAllExposures->show();
    }
  }

  // SetupExportTypes has only set task_type_; the record needs the same value because onOkClicked
  // chooses its branch by the record's type.
  record_->task_type = task_type_;
  connect(ui->imageOkButton, &QPushButton::clicked, this, &ImageExportDialog::onOkClicked);
  connect(ui->imageCancelButton, &QPushButton::clicked, this, &ImageExportDialog::onCancelClicked);
  connect(ui->changeImageDirectory, &QPushButton::clicked, this, &ImageExportDialog::onChangeDirectory);
  connect(ui->exportAllExposures, &QCheckBox::toggled, this, &ImageExportDialog::onExportAllExposures);
  // The form's size is a start: the rows shown for this footage, in the
  // font they are drawn in, may need more.
  resize(size().expandedTo(minimumSizeHint()));
}

// Frees just the struct of pointers; the widgets themselves are children of the dialog and go with
// it.
ImageExportDialog::~ImageExportDialog() { delete ui; }

// An empty file list yields an empty name and a null group is tested first; both count as not raw,
// so the callers fall back to ".jpg".
bool ImageExportDialog::FirstFileIsDng(const std::shared_ptr<SourceGroup>& group) const {
  return group && IsDngName(group->GetFiles().value(0));
}

// Works out the aspect and starting size from the first file of a multi-photo group, or from the
// source itself. Without a group the record and the size editor stay untouched.
void ImageExportDialog::SetupRecordAndSize(const std::shared_ptr<SourceGroup>& group) {
  if (!group) return;
  const QString source = IsMultiPhoto(group) ? group->GetFiles().value(0) : record_->source_path;
  const auto metadata = MetadataCache::Instance().TryGet(source);
  if (metadata) record_->lens_offset = metadata->GetOffset();

  const auto project = group->GetProjectSettings();
  const auto prefs = project ? project->getStitchingPrefs() : nullptr;
  const auto timeline = project ? project->getTimelineModel() : nullptr;
  const int capture_kind = metadata ? metadata->capture_kind_ : 1;
  const uint32_t layout = prefs ? prefs->projection_layout : 64;
  record_->aspect_ratio = 3;
  record_->projection_layout = static_cast<int32_t>(layout);
  // The layout bits win over the timeline: 4 or 8 gives aspect 1, else 16 or 32 gives aspect 0.
  // Only when none of these is set can a capture of kind 2 take its aspect from the timeline;
  // otherwise the 3 from above stays.
  if (layout & 0x0C) {
    record_->aspect_ratio = 1;
  } else if (layout & 0x30) {
    record_->aspect_ratio = 0;
  } else if (capture_kind == 2 && timeline) {
    record_->aspect_ratio = static_cast<int>(timeline->aspect_type);
    record_->aspect_ratio_mode = timeline->aspect_mode;
  }

  int width = 0, height = 0;
  if (metadata && metadata->GetResolution() && metadata->GetResolution()->width > 0 &&
      metadata->GetResolution()->height > 0) {
    width = metadata->GetResolution()->width;
    height = metadata->GetResolution()->height;
  } else {
    // An unreadable source reports a size of -1 by -1, which the clamps below turn into 0 by 0.
    const QSize size = QImageReader(record_->source_path).size();
    width = std::max(0, size.width());
    height = std::max(0, size.height());
  }
  // Kept before the reshaping below, because the lens types 34 and 35 lock the ratio to the
  // photo's unchanged size.
  const int own_width = width, own_height = height;
  // A 6000x3000 source becomes 3000x6000 with layout 4 and 6000x6000 with layout 16; with layout
  // 64 neither test matches and the size stays, unless the capture kind asks for a target
  // resolution.
  if (layout & 0x0C) {
    std::swap(width, height);
  } else if (layout & 0x30) {
    height = width;
  } else if (capture_kind == 2 && metadata && metadata->camera_model_ != zetrender::kCameraModelKestraV) {
    const int aspect = timeline ? static_cast<int>(timeline->aspect_type) : 3;
    std::tie(width, height) = AspectRatio::GetTargetResolution(metadata->camera_model_, aspect, false, false);
  }

  std::pair<int, int> ratio = AspectRatio::GetRatio(record_->aspect_ratio);
  if (metadata && metadata->IsLensType34or35() && !metadata->IsVideo()) ratio = {own_width, own_height};
  const bool zippa = metadata && metadata->camera_model_ == zetrender::kCameraModelZippa;
  ui->resolution_editor->SetConstraint(zippa ? 3 : 1, ratio);
  ui->resolution_editor->SetWidth(width);
  ui->resolution_editor->SetHeight(height);
}

// In each branch task_type_ is set before the first addItem. Adding to an empty combo box selects
// the new item and so calls onExportTypeChanged, which returns early only because the types
// already agree.
void ImageExportDialog::SetupExportTypes(const std::shared_ptr<SourceGroup>& group) {
  if (!group) return;
  ComboBox* box = ui->exportTypeList;
  box->setFixedHeight(24);
  const int type = group->GetType();
  // Tested before the group type, so a path that is a file on disk is exported alone even when its
  // group is a series.
  if (QFileInfo(record_->source_path).isFile()) {
    task_type_ = IsDngName(record_->source_path) ? P::kSingleDng : P::kSinglePhoto;
    box->addItem(tr("Photo"), task_type_);
  } else if (type == SourceGroup::kPhotoHdr || type == SourceGroup::kPhotoSuperNight) {
    ui->fileName->hide();
    ui->fileNameTitleLabel->hide();
    // The toggled signal is not connected yet, so this only sets the mark; the task type has to be
    // assigned by hand.
    ui->exportAllExposures->setChecked(true);
    task_type_ = P::kEachExposure;
    box->addItem(type == SourceGroup::kPhotoHdr ? tr("HDR") : tr("Super Night"), P::kEachExposure);
  } else if (type == SourceGroup::kPhotoInterval || type == SourceGroup::kPhotoBurst) {
    ui->fileName->hide();
    ui->fileNameTitleLabel->hide();
    if (type == SourceGroup::kPhotoBurst) {
      task_type_ = P::kBurstPhotos;
      box->addItem(tr("Burst Sequence"), P::kBurstPhotos);
    } else {
      task_type_ = P::kIntervalPhotos;
      box->addItem(tr("Interval Sequence"), P::kIntervalPhotos);
      const QString first = group->GetFiles().value(0);
      // Merging needs metadata for the first picture, a format other than DNG and enough pictures;
      // otherwise the sequence stays the only choice.
      if (MetadataCache::Instance().TryGet(first) && !IsDngName(first) &&
          group->GetFileCount() >= kMergeToVideoMinimum) {
        box->addItem(tr("Merge to Video"), P::kPhotoSequenceVideo);
      }
    }
  }
}

// Leaves record_->task_type alone; FillGroupOutput copies the choice on OK. The series types put
// the source path into the hidden name field so that it is not empty, while a merged video gets a
// free name in the current folder.
void ImageExportDialog::onExportTypeChanged(int index) {
  const int type = ui->exportTypeList->itemData(index).toInt();
  if (type == task_type_) return;
  task_type_ = type;
  if (type == P::kIntervalPhotos || type == P::kBurstPhotos) {
    ui->fileName->setText(record_->source_path);
    ui->fileName->hide();
    ui->fileNameTitleLabel->hide();
  } else if (type == P::kPhotoSequenceVideo) {
    ui->fileName->show();
    ui->fileNameTitleLabel->show();
    ui->fileName->setText(util::PathResolver::GetUniqueFileName(ui->filePath->text(), QStringLiteral("merged.mp4")));
  }
}

// Also decides the route taken on OK: kEachExposure goes through FillGroupOutput into a folder,
// kMergedExposures through FillPhotoOutput into one named file. The record is updated here because
// onOkClicked reads the type from it.
void ImageExportDialog::onExportAllExposures(bool checked) {
  if (checked) {
    ui->fileName->hide();
    ui->fileNameTitleLabel->hide();
    task_type_ = P::kEachExposure;
  } else {
    ui->fileName->show();
    ui->fileNameTitleLabel->show();
    const auto group = FindGroup(record_->source_path);
    if (!group) return;
    ui->fileName->setText(
        util::PathResolver::GetMergedOutputName(group->GetGroupIdentity(), FirstFileIsDng(group) ? ".dng" : ".jpg"));
    task_type_ = P::kMergedExposures;
  }
  record_->task_type = task_type_;
}

void ImageExportDialog::onChangeDirectory() {
  const QString folder = ChooseSaveDestination(this);
  // Only the folder changes; the name keeps its text, and a clash in the new folder is looked for
  // on OK.
  if (!folder.isEmpty()) ui->filePath->setText(folder);
}

void ImageExportDialog::onCancelClicked() { reject(); }

// A merged video becomes one named file in the chosen folder; the other types get a subfolder
// named after the group. False means the user declined or a check failed, and the caller then
// restores output_folder.
bool ImageExportDialog::FillGroupOutput(const std::shared_ptr<SourceGroup>& group, const QString& folder,
                                        const QString& name) {
  record_->task_type = task_type_;
  if (task_type_ == P::kPhotoSequenceVideo) {
    // The question comes first, so declining it creates no folder.
    if (!ConfirmOverwrite(this, folder, name, QMessageBox::Warning,
                          tr("The file already exists, continue to overwrite?")) ||
        !MakeDestinationFolder(this, folder)) {
      return false;
    }
    record_->frame_rate = kMergedVideoFrameRate;
    // The cast comes before the multiplication so that the product is 64-bit: 3000 times 1000000
    // would not fit into 32 bits. Any fraction of the estimate is dropped.
    record_->bitrate = static_cast<int64_t>(util::Helpers::EstimateBitrate(ui->resolution_editor->Width(),
                                                                           ui->resolution_editor->Height(),
                                                                           kMergedVideoFrameRate, false, false)) *
                       1000000;
    record_->output_file_name = name;
    record_->output_path = JoinNative(folder, name);
    return true;
  }
  // Only the last component of the display name is used: "/out" and "trip/IMG_1" give
  // "/out/IMG_1".
  const QString output = folder + "/" + QFileInfo(group->GetDisplayName()).fileName();
  if (!CheckDestinationWritable(this, output)) return false;
  // The pictures of a series go into a folder of their own: one that
  // already holds files is only reused when the user agrees.
  if (HoldsFiles(output)) {
    const int answer = CustomMessageBox::warning(this, tr("The file already exists, continue to overwrite?"),
                                                 QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) return false;
  }
  record_->output_path = output;
  // The box is checked only for HDR and night groups, so interval and burst series keep the type
  // set at the top.
  if (ui->exportAllExposures->isChecked()) record_->task_type = P::kEachExposure;
  record_->output_folder = output;
  return true;
}

// Serves single photos and merged exposures, whose output_folder stays the one onOkClicked has
// set. The name is taken by value because the suffix may be added to it.
bool ImageExportDialog::FillPhotoOutput(const std::shared_ptr<SourceGroup>& group, const QString& folder,
                                        QString name) {
  // The suffix comes first, so the existence test sees the file that will
  // be written.
  name = EnsureNameSuffix(name, FirstFileIsDng(group) ? ".dng" : ".jpg");
  if (!ConfirmOverwrite(this, folder, name, QMessageBox::Warning,
                        tr("The file already exists, continue to overwrite?")) ||
      !MakeDestinationFolder(this, folder)) {
    return false;
  }
  record_->output_file_name = name;
  record_->output_path = JoinNative(folder, name);
  return true;
}

void ImageExportDialog::onOkClicked() {
  const QString name = ui->fileName->text();
  const QString folder = ui->filePath->text();
  if (name.isEmpty() || folder.isEmpty()) {
    CustomMessageBox::warning(this, tr("File name or path can't be empty!"), QMessageBox::Ok);
    return;
  }
  if (!ui->resolution_editor->Validate()) return;
  // The folder goes into the record before the output checks; the old value is put back when they
  // fail, since the dialog then stays open.
  const QString output_folder_before = record_->output_folder;
  record_->output_folder = folder;
  const auto group = FindGroup(record_->source_path);

  const auto single = [](int type) {
    return type == P::kSinglePhoto || type == P::kSingleDng || type == P::kMergedExposures;
  };
  // At most one of the two branches does work: the first is for types that single rejects, and
  // FillGroupOutput leaves such a type in the record.
  if (!single(record_->task_type) && IsMultiPhoto(group) && !FillGroupOutput(group, folder, name)) {
    record_->output_folder = output_folder_before;
    return;
  }
  if (single(record_->task_type) && !FillPhotoOutput(group, folder, name)) {
    record_->output_folder = output_folder_before;
    return;
  }

  const auto project = group ? group->GetProjectSettings() : nullptr;
  const auto prefs = project ? project->getStitchingPrefs() : nullptr;
  // Without a group, project or preferences these switches end up off and the shell type 0.
  record_->stabilization_enabled = prefs && prefs->stabilization_enabled;
  record_->shell_type = prefs ? prefs->shell_type : 0;
  record_->dynamic_stitching = prefs && prefs->dynamic_stitching;
  record_->image_fusion = prefs && prefs->image_fusion;
  record_->drone_suite = prefs && prefs->drone_suite;

  auto& settings = WorkspaceSettings::Instance();
  record_->video_output = false;
  record_->optical_flow = settings.GetOpticalFlowEnabled();
  record_->logo_enabled = settings.GetDefaultLogoEnabled();
  record_->logo_path = settings.GetDefaultLogoPath();
  // Scales the setting by half of pi: 0.5 is stored as about 0.785 and 1.0 as about 1.571.
  record_->logo_size = static_cast<float>(settings.GetDefaultLogoSize() * M_PI * 0.5);
  record_->SetOutputSize(ui->resolution_editor->Width(), ui->resolution_editor->Height());
  accept();
}

}  // namespace atelier
