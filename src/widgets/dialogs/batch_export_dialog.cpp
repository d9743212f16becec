/*
 * Runs the batch export dialog, which shows one settings page for each kind of output whose bit is
 * set in a mask. A table ties a bit to its page, its setup method and its collect method; the
 * constructor runs the setups, and OK runs the collects in the same order. A collect method checks
 * its page, creates the destination folder and fills that kind's record in the shared params_. The
 * first one that fails keeps the dialog open. The panoramic pages also write their logo and
 * stabilization choices to the workspace settings as soon as they change.
 */
#include "widgets/dialogs/batch_export_dialog.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "app/holder/main_window_base.h"
#include "app/holder/main_window_holder.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "utilities/helpers.h"
#include "utilities/input_validators.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/batch_export_dialog_form.h"
#include "widgets/dialogs/export_dialog_support.h"
#include "widgets/kit/custom_message_box.h"
#include "widgets/kit/item_views.h"

namespace atelier {

namespace {

// Entries of the resolution lists and the sizes they stand for.
constexpr int kOriginalResolution = 0;
// These numbers serve both as item data in the resolution lists and as button ids on the photo
// pages, so ApplyResolutionPreset can read either.
constexpr int kResolution4K = 1;
constexpr int kResolution3K = 2;
constexpr int kResolution2K = 3;
// Stands for the size typed in the page's editor, which is shown only while this entry is chosen.
constexpr int kCustomResolution = 7;
// Compared with the item data of the codec lists, not with their row numbers.
constexpr int kProRes422 = 2;
// The value written to a record's ai_effect; the row of this choice in the list is 1, so the two
// must not be mixed up.
constexpr int kChromaLift = 2;
constexpr int kDefaultAspectType = 6;  // 16:9

// The width:height of a 3-D layout: vertical VR180 1:2, VR360 1:1, else 2:1.
std::pair<int, int> StereoLayoutRatio(int layout) {
  // The layout is tested bit by bit and the first match wins: 8 gives 1:2, 16 gives 1:1, and a
  // value with none of these bits, 0 included, gives 2:1.
  if (layout & (4 | 8)) return {1, 2};
  if (layout & (16 | 32)) return {1, 1};
  return {2, 1};
}

// A list with no current entry has no data and reads as 0, which is the original size for a
// resolution list.
int CurrentData(const QComboBox* box) { return box->currentData().toInt(); }

// The project of the main window's previewed item, or null.
std::shared_ptr<ProjectSettings> CurrentProjectSettings() {
  const MainWindowBase* window = MainWindowHolder::Get();
  const auto groups = SourceGroupManager::ApplicationManager();
  if (!window || !groups) return nullptr;
  const QString path = window->PreviewPathString();
  if (path.isEmpty()) return nullptr;
  const auto group = groups->Find(path);
  return group ? group->GetProjectSettings() : nullptr;
}

// The slider position of a stored logo size (a fraction of the full size),
// cut to an integer; the tolerance keeps a stored 0.29 at 29.
int LogoSliderValue(float size) { return static_cast<int>(std::floor(size * 100.0 + 1e-4)); }

// The second percent sign has no digit after it and stays as it is, so 29 becomes "29%".
QString LogoSizeText(int value) { return QStringLiteral("%1%").arg(value); }

}  // namespace

// Takes the page list out of the form's row, puts it on top of a new column with a title and a
// file list below it, and sets that column back at the left end of the row. It must run after
// setupUi, which makes the list and the row. Title and file list stay hidden until
// ShowExportedItems gets names.
void BatchExportDialog::BuildExportedItemsList() {
  auto* column = new QWidget(this);
  column->setObjectName(QStringLiteral("batchListColumn"));
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  ui->horizontalLayout_6->removeWidget(ui->batchPageListWidget);
  layout->addWidget(ui->batchPageListWidget, 1);
  exportedTitle_ = new QLabel(column);
  exportedTitle_->setObjectName(QStringLiteral("batchFilesTitle"));
  // The title and the file list get the page list's largest width, so long file names can't widen
  // the column.
  exportedTitle_->setFixedWidth(ui->batchPageListWidget->maximumWidth());
  exportedItems_ = new QListWidget(column);
  exportedItems_->setObjectName(QStringLiteral("batchFileList"));
  exportedItems_->setFixedWidth(ui->batchPageListWidget->maximumWidth());
  exportedItems_->setSelectionMode(QAbstractItemView::NoSelection);
  exportedItems_->setFocusPolicy(Qt::NoFocus);
  // Cutting in the middle keeps a name's start and its extension readable; the full path is in the
  // row's tool tip.
  exportedItems_->setTextElideMode(Qt::ElideMiddle);
  exportedItems_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  exportedItems_->setProperty("elidesRows", true);  // long names by design (the screen-reading tests ask)
  layout->addWidget(exportedTitle_);
  layout->addWidget(exportedItems_, 1);
  ui->horizontalLayout_6->insertWidget(0, column);
  exportedTitle_->hide();
  exportedItems_->hide();
}

// Replaces the whole list on each call; with no names, the title and the list are hidden again.
void BatchExportDialog::ShowExportedItems(const QStringList& names, const QStringList& paths) {
  exportedItems_->clear();
  for (int i = 0; i < names.size(); ++i) {
    auto* item = new QListWidgetItem(names[i], exportedItems_);
    // A missing path is allowed: when paths is shorter than names, the tool tip shows the name
    // instead.
    item->setToolTip(QDir::toNativeSeparators(paths.value(i, names[i])));
  }
  // The count picks the plural form of the translation; without a translation, three names give "3
  // file(s) to export".
  exportedTitle_->setText(tr("%n file(s) to export", nullptr, names.size()));
  exportedTitle_->setVisible(!names.isEmpty());
  exportedItems_->setVisible(!names.isEmpty());
}

// One row of the category table. The page is a pointer to a member of the form and the methods are
// pointers to members of the dialog, so a single static table serves any dialog object. The text
// is kept untranslated and goes through tr when the list is built.
struct BatchExportDialog::CategoryPage {
  int bit;
  const char* text;
  QWidget* Ui::exportInBatch::*page;
  void (BatchExportDialog::*setup)();
  bool (BatchExportDialog::*collect)();
};

// The order of the rows decides the order of the page list, of the setups and of the checks on OK.
// The constructor, onPageChanged and onOkClicked all walk this table, so a new kind of export
// needs a row here and no change in those loops.
const BatchExportDialog::CategoryPage* BatchExportDialog::Categories(int* count) {
  static const CategoryPage kCategories[] = {
      {kPanoVideo, QT_TR_NOOP("Panoramic Videos"), &Ui::exportInBatch::videoStackedPage,
       &BatchExportDialog::SetupPanoVideoPage, &BatchExportDialog::CollectPanoVideoParams},
      {kPanoPhoto, QT_TR_NOOP("Panoramic Photos"), &Ui::exportInBatch::imageStackedPage,
       &BatchExportDialog::SetupPanoPhotoPage, &BatchExportDialog::CollectPanoPhotoParams},
      {kSingleLensVideo, QT_TR_NOOP("Single Lens Videos"), &Ui::exportInBatch::singleLensVideoPage,
       &BatchExportDialog::SetupSingleLensVideoPage, &BatchExportDialog::CollectSingleLensVideoParams},
      {kSingleLensPhoto, QT_TR_NOOP("Single Lens Photos"), &Ui::exportInBatch::singleLensPhotoPage,
       &BatchExportDialog::SetupSingleLensPhotoPage, &BatchExportDialog::CollectSingleLensPhotoParams},
      {kVR180Video, QT_TR_NOOP("VR180 Videos"), &Ui::exportInBatch::vr180VideoPage,
       &BatchExportDialog::SetupVR180VideoPage, &BatchExportDialog::CollectVR180VideoParams},
      {kVR180Photo, QT_TR_NOOP("VR180 Photos"), &Ui::exportInBatch::vr180PhotoPage,
       &BatchExportDialog::SetupVR180PhotoPage, &BatchExportDialog::CollectVR180PhotoParams},
      {kWideAngleVideo, QT_TR_NOOP("Wide angle Videos"), &Ui::exportInBatch::kestrav_video_export_page,
       &BatchExportDialog::SetupWideAngleVideoPage, &BatchExportDialog::CollectWideAngleVideoParams},
      {kWideAnglePhoto, QT_TR_NOOP("Wide angle Photos"), &Ui::exportInBatch::kestrav_photo_export_page,
       &BatchExportDialog::SetupWideAnglePhotoPage, &BatchExportDialog::CollectWideAnglePhotoParams},
      {kVortraClips, QT_TR_NOOP("Auto Framing Clips"), &Ui::exportInBatch::vortra_clips_page,
       &BatchExportDialog::SetupVortraClipsPage, &BatchExportDialog::CollectVortraClipParams},
  };
  *count = static_cast<int>(sizeof(kCategories) / sizeof(kCategories[0]));
  return kCategories;
}

// Builds just the pages named by the mask. The record of a kind that isn't in the mask is left
// untouched by the dialog, so its contents mean nothing to a caller that didn't ask for it.
BatchExportDialog::BatchExportDialog(int mask, QWidget* parent)
    : QDialog(parent), ui(new Ui::exportInBatch), params_(std::make_shared<HybridBatchExportParams>()), mask_(mask) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  ui->batchPageListWidget->setAttribute(Qt::WA_MacShowFocusRect, false);
  ui->batchPageListWidget->setItemDelegate(new NoFocusDelegate(ui->batchPageListWidget));
  BuildExportedItemsList();

  int count = 0;
  const CategoryPage* categories = Categories(&count);
  for (int i = 0; i < count; ++i) {
    const CategoryPage& category = categories[i];
    // A kind outside the mask gets neither a list entry nor a setup, so its controls stay unfilled
    // and its collect method must not be run.
    if (!(mask_ & category.bit)) continue;
    auto* item = new QListWidgetItem(tr(category.text));
    // The bit travels with the entry, because the entry's row depends on the mask and can't be
    // used to find the category.
    item->setData(Qt::UserRole, category.bit);
    // Read before the entry is added; afterwards the count would already be 1 and no page would
    // pass as the first.
    const bool first = ui->batchPageListWidget->count() == 0;
    ui->batchPageListWidget->addItem(item);
    (this->*category.setup)();
    // The first offered page is brought up by hand, since the list isn't connected to
    // onPageChanged yet.
    if (first) ui->stackedWidget->setCurrentWidget(ui->*category.page);
  }
  ui->batchPageListWidget->setCurrentRow(0);
  // With a mask that names no category the list is empty and item(0) is null.
  if (QListWidgetItem* item = ui->batchPageListWidget->item(0)) item->setSelected(true);

  connect(ui->batchPageListWidget, &QListWidget::itemPressed, this, &BatchExportDialog::onPageChanged);
  connect(ui->batchCancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui->batchOkButton, &QPushButton::clicked, this, &BatchExportDialog::onOkClicked);
}

BatchExportDialog::~BatchExportDialog() { delete ui; }

// Finds the page by the bit stored in the entry. With just panoramic and VR180 videos in the mask,
// for example, the entry in row 1 belongs to the fifth row of the table.
void BatchExportDialog::onPageChanged(QListWidgetItem* item) {
  if (!item) return;
  const int bit = item->data(Qt::UserRole).toInt();
  int count = 0;
  const CategoryPage* categories = Categories(&count);
  for (int i = 0; i < count; ++i) {
    if (categories[i].bit == bit) ui->stackedWidget->setCurrentWidget(ui->*categories[i].page);
  }
}

// Stops at the first page that refuses, after that page has shown its own message. Earlier pages
// have then already filled their records and made their folders; the next OK runs them again from
// the start.
void BatchExportDialog::onOkClicked() {
  int count = 0;
  const CategoryPage* categories = Categories(&count);
  for (int i = 0; i < count; ++i) {
    if ((mask_ & categories[i].bit) && !(this->*categories[i].collect)()) return;
  }
  accept();
}

// ------------------------------------------------------------ shared parts

void BatchExportDialog::FillBitrateQualityCombo(QComboBox* box) {
  // The first entry added to an empty list becomes current and would send a change signal;
  // blocking keeps any connected handler quiet while the list is filled.
  const QSignalBlocker block(box);
  box->addItem(QIcon(), tr("High(Recommend)"), 0);
  box->addItem(QIcon(), tr("Extremely High"), 1);
}

// Rows and presets differ: "Customize" is in row 4 but carries 7, so handlers must read the item
// data and not the index.
void BatchExportDialog::FillResolutionCombo(QComboBox* box) {
  const QSignalBlocker block(box);
  box->addItem(tr("Original Resolution"), kOriginalResolution);
  box->addItem(tr("4K"), kResolution4K);
  box->addItem(tr("3K"), kResolution3K);
  box->addItem(tr("2K"), kResolution2K);
  box->addItem(tr("Customize"), kCustomResolution);
}

QString BatchExportDialog::SelectSaveDestination() { return ChooseSaveDestination(this); }

// Empty when the user cancels, which the callers take as "keep the present logo".
QString BatchExportDialog::SelectLogoImage() {
  return QFileDialog::getOpenFileName(this, tr("Select Logo Image"), WorkspaceSettings::Instance().GetLastVisitDir(),
                                      tr("Images (*.png *.jpg)"));
}

// Fills the two choices and ties them to the record. The entries are added before the connection,
// so the record's ai_effect isn't touched until the user changes the choice. The handler holds its
// own copies of the callback and of the shared record, so both outlive this call.
void BatchExportDialog::SetupAiEffects(QComboBox* box, const std::function<void(bool)>& set_tip_visible,
                                       const std::shared_ptr<BaseExportParams>& record) {
  box->addItem(tr("None"));
  box->addItem(tr("Chroma Lift"));
  set_tip_visible(false);
  connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [set_tip_visible, record](int index) {
    set_tip_visible(false);
    // Row 1 is stored as 2 and any other row as 0.
    record->ai_effect = index == 1 ? kChromaLift : 0;
  });
}

// Hides the bitrate controls when ProRes is chosen and shows them again when it is left. Only a
// crossing between the two changes them: going from ProRes to ProRes, or between two other codecs,
// does nothing. The remembered codec belongs to the page, so each page needs its own variable.
void BatchExportDialog::ApplyCodecRule(int codec, int* remembered, const QList<QWidget*>& bitrate_widgets) {
  if (codec == kProRes422 && *remembered != kProRes422) {
    for (QWidget* widget : bitrate_widgets) widget->hide();
  } else if (codec != kProRes422 && *remembered == kProRes422) {
    for (QWidget* widget : bitrate_widgets) widget->show();
  }
  *remembered = codec;
}

// Starts the field at the last visited folder and lets the browse button replace the text; a
// cancelled folder dialog returns an empty path and leaves the field alone.
void BatchExportDialog::SetupDestination(QLineEdit* edit, QAbstractButton* browse, bool validated) {
  const QString last_folder = WorkspaceSettings::Instance().GetLastVisitDir();
  edit->setText(last_folder);
  // A typed text that is no folder path falls back to the last folder.
  if (validated) edit->setValidator(new FilePathValidator(last_folder, edit));
  connect(browse, &QAbstractButton::clicked, this, [this, edit] {
    const QString folder = SelectSaveDestination();
    if (!folder.isEmpty()) edit->setText(folder);
  });
}

// Returns false after telling the user, so a collect method can leave at once without a message of
// its own.
bool BatchExportDialog::CheckDestinationNotEmpty(QLineEdit* edit, const QString& message) {
  if (!edit->text().isEmpty()) return true;
  CustomMessageBox::warning(this, message, QMessageBox::Ok);
  return false;
}

// Makes missing parent folders as well. A path that names an existing file is no folder and can't
// be made one, so it ends in the message too.
bool BatchExportDialog::EnsureDestinationFolder(const QString& folder) {
  if (QFileInfo(folder).isDir() || QDir().mkpath(folder)) return true;
  CustomMessageBox::warning(this, tr("The destination directory \"%1\" can't be created!").arg(folder),
                            QMessageBox::Ok);
  return false;
}

// Writes the size for a preset into the record: 4K becomes 3840 by 1920, and the original size is
// written as 0 by 0. The fixed sizes are all 2:1. The editor is read for the custom entry alone
// and must have passed Validate before. An unknown preset leaves the record's size as it is.
void BatchExportDialog::ApplyResolutionPreset(int preset, const ResolutionEditor* editor, BaseExportParams* record) {
  switch (preset) {
    case kOriginalResolution: record->width = 0, record->height = 0; break;
    case kResolution4K: record->width = 3840, record->height = 1920; break;
    case kResolution3K: record->width = 2880, record->height = 1440; break;
    case kResolution2K: record->width = 1920, record->height = 960; break;
    case kCustomResolution: record->width = editor->Width(), record->height = editor->Height(); break;
    default: break;
  }
}

void BatchExportDialog::AddResolutionButtons(QButtonGroup* group,
                                             std::initializer_list<std::pair<QAbstractButton*, int>> buttons) {
  // The preset becomes the button's id, which is what checkedId returns later.
  for (const auto& [button, preset] : buttons) group->addButton(button, preset);
}

bool BatchExportDialog::ApplyCheckedResolution(const QButtonGroup* group, ResolutionEditor* editor,
                                               BaseExportParams* record) {
  const int preset = group->checkedId();  // -1 with none checked: the record keeps its size
  // Checked before anything is written, so a rejected custom size doesn't reach the record.
  if (preset == kCustomResolution && !editor->Validate()) return false;
  ApplyResolutionPreset(preset, editor, record);
  return true;
}

// Goes by the row: "Extremely High" in row 1 raises the bitrate by a fifth, and anything else, an
// empty list included, keeps it.
float BatchExportDialog::BitrateFactor(const QComboBox* box) { return box->currentIndex() == 1 ? 1.2f : 1.0f; }

// An empty path or an unreadable image gives a null picture and clears the label. Otherwise the
// logo is fitted into the label with its proportions kept: 400 by 100 in a label of 200 by 200
// becomes 200 by 50.
void BatchExportDialog::ShowLogo(QLabel* label, const QString& path) {
  const QPixmap logo(path);
  if (logo.isNull()) {
    label->clear();
    return;
  }
  label->setPixmap(logo.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// ----------------------------------------------------- panoramic videos

void BatchExportDialog::SetupPanoVideoPage() {
  // The order matters on this page: lists are filled and stored values set first, and signals
  // connected afterwards, so opening the dialog doesn't write the settings back or trigger the
  // handlers.
  auto& settings = WorkspaceSettings::Instance();
  SetupAiEffects(ui->comboBox_ai_effects, [this](bool visible) { ui->label_ai_effects_tip->setVisible(visible); },
                 params_->GetPanoVideoParams());

  ui->video_resolution->SetConstraint(0, {2, 1});
  FillBitrateQualityCombo(ui->pano_bitrate_base_combo);
  // Hidden to match the first entry, the original size; the handler below shows it again for
  // "Customize".
  ui->video_resolution->hide();
  FillResolutionCombo(ui->videoResCombobox);
  connect(ui->videoResCombobox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
    ui->video_resolution->setVisible(ui->videoResCombobox->itemData(index).toInt() == kCustomResolution);
  });

  util::Helpers::FillCodecComboBox(ui->panoVideoEncodingCombo);
  connect(ui->panoVideoEncodingCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
    ApplyCodecRule(ui->panoVideoEncodingCombo->itemData(index).toInt(), &pano_video_codec_,
                   {ui->pano_bitrate_desc_label, ui->pano_bitrate_label, ui->pano_bitrate_base_label,
                    ui->pano_bitrate_base_combo});
  });

  // The stored choices, set before anything is connected to them.
  const QList<QWidget*> logo_controls = {ui->resetVideoLogo, ui->changeVideoLogo, ui->videoLogoSlider};
  ui->videoLockDirection->setChecked(settings.GetBatchVideoLockDirectionEnabled());
  ui->useVideoStabilization->setChecked(settings.GetBatchVideoStabEnabled());
  // The range comes before the value: a new slider ends at 99 and would cut a stored 100. A stored
  // size below one percent is raised to 1.
  ui->videoLogoSlider->setRange(1, 100);
  ui->videoLogoSlider->setValue(LogoSliderValue(settings.GetBatchVideoLogoSize()));
  ui->videoLogoSize->setText(LogoSizeText(ui->videoLogoSlider->value()));
  SetupDestination(ui->videoDestDir, ui->changeVideoDir, true);
  ui->useVideoWatermark->setChecked(settings.GetBatchVideoLogoEnabled());
  ShowLogo(ui->videoLogoImage, settings.GetBatchVideoLogoPath());
  // Done by hand this once, because the check box's handler isn't connected yet and wouldn't hear
  // the stored state.
  for (QWidget* control : logo_controls) control->setEnabled(ui->useVideoWatermark->isChecked());

  // The default logo depends on the program's language. Like the other logo handlers it stores the
  // path at once, so cancelling the dialog doesn't bring the old logo back.
  connect(ui->resetVideoLogo, &QPushButton::clicked, this, [this] {
    auto& settings = WorkspaceSettings::Instance();
    const QString logo = util::PathResolver::GetDefaultLogoPath(settings.GetLanguage());
    settings.SetBatchVideoLogoPath(logo);
    ShowLogo(ui->videoLogoImage, logo);
  });
  connect(ui->changeVideoLogo, &QPushButton::clicked, this, [this] {
    const QString logo = SelectLogoImage();
    if (logo.isEmpty()) return;
    WorkspaceSettings::Instance().SetBatchVideoLogoPath(logo);
    ShowLogo(ui->videoLogoImage, logo);
  });
  // The list of controls is copied into the handler, since the local one is gone when the signal
  // comes.
  connect(ui->useVideoWatermark, &QCheckBox::toggled, this, [logo_controls](bool checked) {
    WorkspaceSettings::Instance().SetBatchVideoLogoEnabled(checked);
    for (QWidget* control : logo_controls) control->setEnabled(checked);
  });
  connect(ui->useVideoStabilization, &QCheckBox::toggled, this, [this](bool checked) {
    auto& settings = WorkspaceSettings::Instance();
    settings.SetBatchVideoStabEnabled(checked);
    if (checked) {
      ui->videoLockDirection->setEnabled(true);
      return;
    }
    // Locking the direction depends on stabilization, so switching the latter off also clears the
    // lock and stores that.
    ui->videoLockDirection->setChecked(false);
    ui->videoLockDirection->setEnabled(false);
    settings.SetBatchVideoLockDirectionEnabled(false);
  });
  connect(ui->videoLockDirection, &QCheckBox::toggled, this,
          [](bool checked) { WorkspaceSettings::Instance().SetBatchVideoLockDirectionEnabled(checked); });
  connect(ui->videoLogoSlider, &QSlider::valueChanged, this, [this](int value) {
    ui->videoLogoSize->setText(LogoSizeText(value));
    // The slider's 29 is stored as 0.29, which a float holds slightly too low; the tolerance in
    // LogoSliderValue brings it back to 29 the next time.
    WorkspaceSettings::Instance().SetBatchVideoLogoSize(value / 100.0f);
  });
}

// Goes from the cheap checks to the one that touches the disk: a missing destination or a bad
// custom size is reported before a folder is created. The remaining fields are copied once nothing
// can fail any more.
bool BatchExportDialog::CollectPanoVideoParams() {
  const auto record = params_->GetPanoVideoParams();
  if (!CheckDestinationNotEmpty(ui->videoDestDir, tr("Panoramic video destination directory can't be empty!")))
    return false;
  const int preset = CurrentData(ui->videoResCombobox);
  if (preset == kCustomResolution && !ui->video_resolution->Validate()) return false;
  ApplyResolutionPreset(preset, ui->video_resolution, record.get());
  if (!EnsureDestinationFolder(ui->videoDestDir->text())) return false;
  record->stabilization = ui->useVideoStabilization->isChecked();
  record->lock_direction = ui->videoLockDirection->isChecked();
  record->watermark = ui->useVideoWatermark->isChecked();
  record->codec = CurrentData(ui->panoVideoEncodingCombo);
  record->bitrate_factor = BitrateFactor(ui->pano_bitrate_base_combo);
  record->destination = ui->videoDestDir->text();
  // Read from the settings, because the logo buttons store their choice there and the page itself
  // keeps no path.
  record->logo_path = WorkspaceSettings::Instance().GetBatchVideoLogoPath();
  return true;
}

// ----------------------------------------------------- panoramic photos

void BatchExportDialog::SetupPanoPhotoPage() {
  auto& settings = WorkspaceSettings::Instance();
  ui->image_resolution->SetConstraint(1, {2, 1});
  ui->image_resolution->hide();
  SetupDestination(ui->imageDestDir, ui->changeImageDir, true);
  // Set before the connection below, whose handler opens a message box when the mark is switched
  // on; a stored "on" must not raise it each time the dialog opens.
  ui->useImageWatermark->setChecked(settings.GetBatchImageLogoEnabled());
  ui->useImageStabilization->setChecked(settings.GetBatchImageStabEnabled());
  // Offered only when the caller's mask says that the batch holds exposure groups.
  ui->panoExportMultipleExposures->setVisible(mask_ & kPanoExposureGroups);

  // The group gives the radio buttons their presets as ids, which CollectPanoPhotoParams reads
  // through ApplyCheckedResolution.
  pano_photo_resolutions_ = new QButtonGroup(this);
  AddResolutionButtons(pano_photo_resolutions_, {{ui->radioButton2k, kResolution2K},
                                                 {ui->radioButton3k, kResolution3K},
                                                 {ui->radioButton4k, kResolution4K},
                                                 {ui->radioButtonOriginal, kOriginalResolution},
                                                 {ui->radioButtonCustom, kCustomResolution}});

  const QList<QWidget*> logo_controls = {ui->resetImageLogo, ui->changeImageLogo, ui->imageLogoSlider};
  ui->imageLogoSlider->setRange(1, 100);
  ui->imageLogoSlider->setValue(LogoSliderValue(settings.GetBatchImageLogoSize()));
  ui->imageLogoSize->setText(LogoSizeText(ui->imageLogoSlider->value()));
  ShowLogo(ui->imageLogoImage, settings.GetBatchImageLogoPath());
  for (QWidget* control : logo_controls) control->setEnabled(ui->useImageWatermark->isChecked());

  connect(ui->resetImageLogo, &QPushButton::clicked, this, [this] {
    auto& settings = WorkspaceSettings::Instance();
    const QString logo = util::PathResolver::GetDefaultLogoPath(settings.GetLanguage());
    settings.SetBatchImageLogoPath(logo);
    ShowLogo(ui->imageLogoImage, logo);
  });
  connect(ui->useImageStabilization, &QCheckBox::toggled, this,
          [](bool checked) { WorkspaceSettings::Instance().SetBatchImageStabEnabled(checked); });
  connect(ui->imageLogoSlider, &QSlider::valueChanged, this, [this](int value) {
    ui->imageLogoSize->setText(LogoSizeText(value));
    WorkspaceSettings::Instance().SetBatchImageLogoSize(value / 100.0f);
  });
  connect(ui->useImageWatermark, &QCheckBox::toggled, this, [this, logo_controls](bool checked) {
    // The note appears only when the mark is switched on; the choice is stored after the box is
    // closed, whichever way it is closed.
    if (checked)
      CustomMessageBox::information(this, tr("Bottom logo will only apply on jpeg file. Raw file won't be affected!"),
                                    QMessageBox::Ok);
    WorkspaceSettings::Instance().SetBatchImageLogoEnabled(checked);
    for (QWidget* control : logo_controls) control->setEnabled(checked);
  });
  connect(ui->changeImageLogo, &QPushButton::clicked, this, [this] {
    const QString logo = SelectLogoImage();
    if (logo.isEmpty()) return;
    WorkspaceSettings::Instance().SetBatchImageLogoPath(logo);
    ShowLogo(ui->imageLogoImage, logo);
  });
  // buttonClicked comes from the user's clicks and not from buttons checked in code, which is why
  // the editor is hidden explicitly above.
  connect(pano_photo_resolutions_, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
          &BatchExportDialog::onPanoPhotoResChanged);
}

// Looks at the group's checked button instead of the one passed in, so it depends on the group's
// state alone.
void BatchExportDialog::onPanoPhotoResChanged(QAbstractButton*) {
  ui->image_resolution->setVisible(pano_photo_resolutions_->checkedButton() == ui->radioButtonCustom);
}

bool BatchExportDialog::CollectPanoPhotoParams() {
  const auto record = params_->GetPanoPhotoParams();
  if (!CheckDestinationNotEmpty(ui->imageDestDir, tr("Panoramic photo destination directory can't be empty!")))
    return false;
  if (!ApplyCheckedResolution(pano_photo_resolutions_, ui->image_resolution, record.get())) return false;
  if (!EnsureDestinationFolder(ui->imageDestDir->text())) return false;
  record->stabilization = ui->useImageStabilization->isChecked();
  record->watermark = ui->useImageWatermark->isChecked();
  record->destination = ui->imageDestDir->text();
  record->logo_path = WorkspaceSettings::Instance().GetBatchImageLogoPath();
  // Both conditions are needed: without exposure groups the check box is hidden, and whatever mark
  // it carries must not count.
  if ((mask_ & kPanoExposureGroups) && ui->panoExportMultipleExposures->isChecked()) record->multiple_exposures = true;
  return true;
}

// -------------------------------------------------------- VR180 videos

void BatchExportDialog::SetupVR180VideoPage() {
  SetupAiEffects(ui->comboBox_vr_ai_effects,
                 [this](bool visible) { ui->label_vr_ai_effect_tip->setVisible(visible); },
                 params_->GetVR180VideoParams());

  ui->video180_resolution->SetConstraint(0, StereoLayoutRatio(CurrentData(ui->VR180VideoProjectionCombo)));
  // Another layout can mean another ratio, so the old size is cleared before the new ratio is set:
  // a 2:1 size wouldn't fit a vertical layout of 1:2.
  connect(ui->VR180VideoProjectionCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
    const int layout = ui->VR180VideoProjectionCombo->itemData(index).toInt();
    ui->video180_resolution->Clear();
    ui->video180_resolution->SetConstraint(0, StereoLayoutRatio(layout));
  });

  FillResolutionCombo(ui->VR180VideoResCombo);
  ui->video180_resolution->hide();
  connect(ui->VR180VideoResCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
    ui->video180_resolution->setVisible(ui->VR180VideoResCombo->itemData(index).toInt() == kCustomResolution);
  });

  FillBitrateQualityCombo(ui->vr180_bitrate_base_combo);
  util::Helpers::FillCodecComboBox(ui->VR180VideoEncodingCombo);
  connect(ui->VR180VideoEncodingCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
    ApplyCodecRule(ui->VR180VideoEncodingCombo->itemData(index).toInt(), &vr180_video_codec_,
                   {ui->vr180_bitrate_desc_label, ui->vr180_bitrate_label, ui->vr180_bitrate_base_label,
                    ui->vr180_bitrate_base_combo});
  });

  {
    // The handler that clears the size editor is already connected, so the list is filled with its
    // signals blocked.
    const QSignalBlocker block(ui->VR180VideoProjectionCombo);
    // The layout number becomes the item data, which both the ratio rule and the record's
    // stereo_layout read back.
    for (const auto& [layout, name] : util::Helpers::GetStereoModeNames(true))
      ui->VR180VideoProjectionCombo->addItem(name, static_cast<int>(layout));
  }

  ui->VR180VideoStabCheck->setChecked(true);
  ui->VR180VideoLockDirectionCheck->setChecked(true);
  // The same dependence as on the panoramic page, but nothing is stored in the settings here: both
  // marks start switched on whenever the dialog opens.
  connect(ui->VR180VideoStabCheck, &QCheckBox::toggled, this, [this](bool checked) {
    if (!checked) ui->VR180VideoLockDirectionCheck->setChecked(false);
    ui->VR180VideoLockDirectionCheck->setEnabled(checked);
  });
  SetupDestination(ui->VR180VideoDestination, ui->VR180VideoBrowse);
}

bool BatchExportDialog::CollectVR180VideoParams() {
  const auto record = params_->GetVR180VideoParams();
  if (!CheckDestinationNotEmpty(ui->VR180VideoDestination, tr("VR180 video destination directory can't be empty!")))
    return false;
  const int preset = CurrentData(ui->VR180VideoResCombo);
  if (preset == kCustomResolution && !ui->video180_resolution->Validate()) return false;
  ApplyResolutionPreset(preset, ui->video180_resolution, record.get());
  if (!EnsureDestinationFolder(ui->VR180VideoDestination->text())) return false;
  // This page has no logo controls, so the record is told so explicitly instead of keeping
  // whatever it held.
  record->watermark = false;
  record->stabilization = ui->VR180VideoStabCheck->isChecked();
  record->lock_direction = ui->VR180VideoLockDirectionCheck->isChecked();
  record->destination = ui->VR180VideoDestination->text();
  record->bitrate_factor = BitrateFactor(ui->vr180_bitrate_base_combo);
  record->codec = CurrentData(ui->VR180VideoEncodingCombo);
  record->stereo_layout = CurrentData(ui->VR180VideoProjectionCombo);
  return true;
}

// -------------------------------------------------------- VR180 photos

void BatchExportDialog::SetupVR180PhotoPage() {
  ui->photo180_resolution->SetConstraint(1, StereoLayoutRatio(CurrentData(ui->VR180PhotoProjectionCombo)));
  // As on the video page, a change of layout drops the typed size, which was meant for the former
  // ratio.
  connect(ui->VR180PhotoProjectionCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
    const int layout = ui->VR180PhotoProjectionCombo->itemData(index).toInt();
    ui->photo180_resolution->Clear();
    ui->photo180_resolution->SetConstraint(1, StereoLayoutRatio(layout));
  });

  vr180_photo_resolutions_ = new QButtonGroup(this);
  AddResolutionButtons(vr180_photo_resolutions_, {{ui->originalVR180Res, kOriginalResolution},
                                                  {ui->VR180Photo4KRes, kResolution4K},
                                                  {ui->VR180Photo3KRes, kResolution3K},
                                                  {ui->VR180Photo2KRes, kResolution2K},
                                                  {ui->customVR180PhotoRes, kCustomResolution}});
  ui->photo180_resolution->hide();
  connect(vr180_photo_resolutions_, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
          &BatchExportDialog::onVR180PhotoResChanged);

  {
    const QSignalBlocker block(ui->VR180PhotoProjectionCombo);
    // Raw photos in the batch change the set of layouts that is asked for; the video page always
    // asks with true.
    const bool raw_photos = mask_ & kVR180RawPhotos;
    for (const auto& [layout, name] : util::Helpers::GetStereoModeNames(!raw_photos))
      ui->VR180PhotoProjectionCombo->addItem(name, static_cast<int>(layout));
  }
  // Hidden together with its check box when the batch holds no HDR groups; CollectVR180PhotoParams
  // tests the same bit.
  ui->HDRGroup->setVisible(mask_ & kVR180HdrGroups);
  SetupDestination(ui->VR180PhotoDestination, ui->VR180PhotoBrowse);
}

void BatchExportDialog::onVR180PhotoResChanged(QAbstractButton*) {
  ui->photo180_resolution->setVisible(vr180_photo_resolutions_->checkedButton() == ui->customVR180PhotoRes);
}

bool BatchExportDialog::CollectVR180PhotoParams() {
  const auto record = params_->GetVR180PhotoParams();
  if (!CheckDestinationNotEmpty(ui->VR180PhotoDestination, tr("VR180 photo destination directory can't be empty!")))
    return false;
  // Runs before the folder is created, so a refused custom size leaves nothing on the disk.
  if (!ApplyCheckedResolution(vr180_photo_resolutions_, ui->photo180_resolution, record.get())) return false;
  if (!EnsureDestinationFolder(ui->VR180PhotoDestination->text())) return false;
  record->watermark = false;
  record->destination = ui->VR180PhotoDestination->text();
  if ((mask_ & kVR180HdrGroups) && ui->VR180ExportMultipleExposures->isChecked()) record->multiple_exposures = true;
  record->stereo_layout = CurrentData(ui->VR180PhotoProjectionCombo);
  return true;
}

// --------------------------------------------- single-lens and wide-angle

bool BatchExportDialog::AspectChoiceChanged(AspectRatioCombinations combination, AspectRatioCombinations* remembered,
                                            ResolutionEditor* editor, int mode, bool video) {
  // Choosing the same combination again changes nothing, so a size the user has typed isn't
  // overwritten. The result tells whether the editor was changed.
  if (combination == *remembered) return false;
  *remembered = combination;
  int type = 0;
  int aspect_mode = 0;
  AspectRatio::GetModeAndType(combination, &type, &aspect_mode);
  // The ratio is set before the size, so the editor receives the new width and height under the
  // ratio they belong to.
  editor->SetConstraint(mode, AspectRatio::GetRatio(type));
  // The suggested size depends on the aspect type and on whether a video or a photo is exported,
  // which is why both single-lens pages share this method and differ in their arguments.
  const auto [width, height] = AspectRatio::GetTargetResolution(zetrender::kCameraModelZippa, type, video, false);
  editor->SetWidth(width);
  editor->SetHeight(height);
  return true;
}

namespace {

// The aspect choices of the single-lens pages, each with its choice as data.
void FillWideAspectChoices(QComboBox* box) {
  // Blocked so that filling can't reach onSingleLensVideoRatioChanged or its photo twin and
  // replace the starting size.
  const QSignalBlocker block(box);
  for (const auto& [choice, name] : AspectRatio::GetWideAngleNames()) box->addItem(name, choice);
}

// Splits a combined choice into the type and mode the record stores. Being a template, it works
// for any record with these two fields, whether for video or photo.
template <class Record>
void SetAspectOfChoice(AspectRatioCombinations choice, Record* record) {
  AspectRatio::GetModeAndType(choice, &record->aspect_ratio_type, &record->aspect_ratio_mode);
}

}  // namespace

void BatchExportDialog::InitZippaVideoAiEffects() {
  auto* page = ui->zippa_video_export_settings;
  SetupAiEffects(page->GetAiEffectsCombo(), [page](bool visible) { page->SetAiEffectTipVisible(visible); },
                 params_->GetSingleLensVideoParams());
}

void BatchExportDialog::SetupSingleLensVideoPage() {
  auto* page = ui->zippa_video_export_settings;
  InitZippaVideoAiEffects();
  FillWideAspectChoices(page->GetAspectRatioCombo());
  FillBitrateQualityCombo(page->GetBitrateQualityCombo());
  util::Helpers::FillCodecComboBox(page->GetEncodingCombo());
  connect(page->GetEncodingCombo(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &BatchExportDialog::OnSingleLensVideoEncodingFormatChanged);

  // Remembered choice, ratio and size are set together and must agree: 16:9 with 1920 by 1080.
  // AspectChoiceChanged compares the next choice with this one and would skip an update if it were
  // wrong.
  single_lens_video_choice_ = kAspectWide16x9;
  page->GetResolutionEditor()->SetConstraint(2, {16, 9});
  page->GetResolutionEditor()->SetWidth(1920);
  page->GetResolutionEditor()->SetHeight(1080);

  SetupDestination(page->GetDestinationEdit(), page->GetBrowseButton());
  page->GetStabilizationCheck()->setChecked(true);
  ComboBox* aspect = page->GetAspectRatioCombo();
  // Connected after the starting values are in place. The combination comes from the item data,
  // because rows needn't follow the numbering of the choices.
  connect(aspect, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, aspect](int index) {
    onSingleLensVideoRatioChanged(static_cast<AspectRatioCombinations>(aspect->itemData(index).toInt()));
  });
}

void BatchExportDialog::onSingleLensVideoRatioChanged(AspectRatioCombinations combination) {
  AspectChoiceChanged(combination, &single_lens_video_choice_, ui->zippa_video_export_settings->GetResolutionEditor(),
                      2, true);
}

void BatchExportDialog::OnSingleLensVideoEncodingFormatChanged(int index) {
  auto* page = ui->zippa_video_export_settings;
  ApplyCodecRule(page->GetEncodingCombo()->itemData(index).toInt(), &single_lens_video_codec_,
                 {page->GetBitrateTitleLabel(), page->GetBitrateLabel(), page->GetBitrateQualityLabel(),
                  page->GetBitrateQualityCombo()});
}

// There are no size presets on this page: the editor's size is always used, so it is always
// validated.
bool BatchExportDialog::CollectSingleLensVideoParams() {
  auto* page = ui->zippa_video_export_settings;
  const auto record = params_->GetSingleLensVideoParams();
  if (!CheckDestinationNotEmpty(page->GetDestinationEdit(),
                                tr("Single lens video destination directory can't be empty!")))
    return false;
  if (!page->GetResolutionEditor()->Validate()) return false;
  if (!EnsureDestinationFolder(page->GetDestinationEdit()->text())) return false;
  record->stabilization = page->GetStabilizationCheck()->isChecked();
  record->width = page->GetResolutionEditor()->Width();
  record->height = page->GetResolutionEditor()->Height();
  record->destination = page->GetDestinationEdit()->text();
  record->bitrate_factor = BitrateFactor(page->GetBitrateQualityCombo());
  record->codec = CurrentData(page->GetEncodingCombo());
  // Taken from the remembered choice, which the ratio handler keeps up to date, and not from the
  // list itself.
  SetAspectOfChoice(single_lens_video_choice_, record.get());
  return true;
}

void BatchExportDialog::SetupSingleLensPhotoPage() {
  auto* page = ui->zippa_photo_export_settings;
  FillWideAspectChoices(page->GetAspectRatioCombo());
  page->GetAspectRatioCombo()->setFixedHeight(24);
  // Set together with the ratio and the size below: 2560 by 1440 is 16:9 as well.
  single_lens_photo_choice_ = kAspectWide16x9;
  page->GetResolutionEditor()->SetConstraint(3, {16, 9});
  // The check box belongs to a page type shared with the wide-angle photos; here it stays hidden
  // and isn't read on OK.
  page->GetExportAllExposuresCheck()->hide();
  page->GetResolutionEditor()->SetWidth(2560);
  page->GetResolutionEditor()->SetHeight(1440);

  SetupDestination(page->GetDestinationEdit(), page->GetBrowseButton());
  page->GetHorizonCorrectionCheck()->setChecked(true);
  ComboBox* aspect = page->GetAspectRatioCombo();
  connect(aspect, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, aspect](int index) {
    onSingleLensPhotoRatioChanged(static_cast<AspectRatioCombinations>(aspect->itemData(index).toInt()));
  });
}

void BatchExportDialog::onSingleLensPhotoRatioChanged(AspectRatioCombinations combination) {
  AspectChoiceChanged(combination, &single_lens_photo_choice_, ui->zippa_photo_export_settings->GetResolutionEditor(),
                      3, false);
}

bool BatchExportDialog::CollectSingleLensPhotoParams() {
  auto* page = ui->zippa_photo_export_settings;
  const auto record = params_->GetSingleLensPhotoParams();
  // The size first: a photo page's own message comes before the folder's.
  if (!page->GetResolutionEditor()->Validate()) return false;
  if (!CheckDestinationNotEmpty(page->GetDestinationEdit(),
                                tr("Single lens photo destination directory can't be empty!")))
    return false;
  if (!EnsureDestinationFolder(page->GetDestinationEdit()->text())) return false;
  record->stabilization = page->GetHorizonCorrectionCheck()->isChecked();
  record->width = page->GetResolutionEditor()->Width();
  record->height = page->GetResolutionEditor()->Height();
  record->destination = page->GetDestinationEdit()->text();
  SetAspectOfChoice(single_lens_photo_choice_, record.get());
  return true;
}

void BatchExportDialog::SetupWideAngleVideoPage() {
  auto* page = ui->kestrav_video_export_settings;
  SetupAiEffects(page->GetAiEffectsCombo(), [page](bool visible) { page->SetAiEffectTipVisible(visible); },
                 params_->GetWideAngleVideoParams());
  // The user can't choose an aspect ratio or a size here, so the choice set below stays 16:9 and
  // goes into the record as it is.
  page->HideAspectRatio();
  page->UseSourceResolution();
  FillBitrateQualityCombo(page->GetBitrateQualityCombo());
  util::Helpers::FillCodecComboBox(page->GetEncodingCombo());
  connect(page->GetEncodingCombo(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &BatchExportDialog::OnWideAngleVideoEncodingFormatChanged);
  wide_angle_video_choice_ = kAspectWide16x9;
  // A size of 0 by 0 is passed on as the original size, the same convention as in
  // ApplyResolutionPreset.
  page->GetResolutionEditor()->SetWidth(0);
  page->GetResolutionEditor()->SetHeight(0);
  SetupDestination(page->GetDestinationEdit(), page->GetBrowseButton());
  page->GetStabilizationCheck()->setChecked(true);
}

void BatchExportDialog::OnWideAngleVideoEncodingFormatChanged(int index) {
  auto* page = ui->kestrav_video_export_settings;
  ApplyCodecRule(page->GetEncodingCombo()->itemData(index).toInt(), &wide_angle_video_codec_,
                 {page->GetBitrateTitleLabel(), page->GetBitrateLabel(), page->GetBitrateQualityLabel(),
                  page->GetBitrateQualityCombo()});
}

// Doesn't call Validate, unlike the single-lens page: the size is the 0 by 0 set up for this page
// and not a typed one.
bool BatchExportDialog::CollectWideAngleVideoParams() {
  auto* page = ui->kestrav_video_export_settings;
  const auto record = params_->GetWideAngleVideoParams();
  if (!CheckDestinationNotEmpty(page->GetDestinationEdit(),
                                tr("Wide angle video destination directory can't be empty!")))
    return false;
  if (!EnsureDestinationFolder(page->GetDestinationEdit()->text())) return false;
  record->stabilization = page->GetStabilizationCheck()->isChecked();
  record->width = page->GetResolutionEditor()->Width();
  record->height = page->GetResolutionEditor()->Height();
  record->destination = page->GetDestinationEdit()->text();
  record->bitrate_factor = BitrateFactor(page->GetBitrateQualityCombo());
  record->codec = CurrentData(page->GetEncodingCombo());
  SetAspectOfChoice(wide_angle_video_choice_, record.get());
  return true;
}

void BatchExportDialog::SetupWideAnglePhotoPage() {
  auto* page = ui->kestrav_photo_export_settings;
  page->HideAspectRatio();
  page->UseSourceResolution();
  wide_angle_photo_choice_ = kAspectWide16x9;
  // Shown only when the mask reports exposure groups among the wide-angle photos; the collect
  // method repeats this test.
  page->GetExportAllExposuresCheck()->setVisible(mask_ & kWideAngleExposureGroups);
  page->GetResolutionEditor()->SetWidth(0);
  page->GetResolutionEditor()->SetHeight(0);
  SetupDestination(page->GetDestinationEdit(), page->GetBrowseButton());
  page->GetHorizonCorrectionCheck()->setChecked(true);
}

bool BatchExportDialog::CollectWideAnglePhotoParams() {
  auto* page = ui->kestrav_photo_export_settings;
  const auto record = params_->GetWideAnglePhotoParams();
  if (!CheckDestinationNotEmpty(page->GetDestinationEdit(),
                                tr("Wide angle photo destination directory can't be empty!")))
    return false;
  if (!EnsureDestinationFolder(page->GetDestinationEdit()->text())) return false;
  record->stabilization = page->GetHorizonCorrectionCheck()->isChecked();
  record->width = page->GetResolutionEditor()->Width();
  record->height = page->GetResolutionEditor()->Height();
  record->destination = page->GetDestinationEdit()->text();
  SetAspectOfChoice(wide_angle_photo_choice_, record.get());
  // The mask is tested again so that a hidden check box can't switch the flag on.
  if ((mask_ & kWideAngleExposureGroups) && page->GetExportAllExposuresCheck()->isChecked())
    record->all_exposures = true;
  return true;
}

// ---------------------------------------------------- auto-tracking clips

void BatchExportDialog::SetupVortraClipsPage() {
  SetupAiEffects(ui->comboBox_vortra_ai_effects,
                 [this](bool visible) { ui->label_vortra_ai_effects_tip->setVisible(visible); },
                 params_->GetVortraClipParams());
  // The aspect follows the project of the footage in the preview at the moment the dialog opens;
  // later changes there don't reach this page.
  const auto project = CurrentProjectSettings();
  // Falls back to 16:9 when there is no preview, no project or no tracking settings in it, so the
  // null cases need no further care below.
  const int type = project && project->getVortraSettings() ? project->getVortraSettings()->aspect_type
                                                           : kDefaultAspectType;
  ui->vortraClipResolutionEditor->SetConstraint(0, AspectRatio::GetRatio(type));
  const auto [width, height] = AspectRatio::GetTargetResolution(nullptr, type, true, false);
  // The suggested size is only a start: the editor stays open for another size of the same ratio,
  // which is validated on OK.
  ui->vortraClipResolutionEditor->SetWidth(width);
  ui->vortraClipResolutionEditor->SetHeight(height);
  SetupDestination(ui->vortraSaveDestination, ui->changeVortraDestination);

  FillBitrateQualityCombo(ui->vortra_bitrate_base_combo);
  util::Helpers::FillCodecComboBox(ui->vortraEncodingCombo);
  connect(ui->vortraEncodingCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
    ApplyCodecRule(ui->vortraEncodingCombo->itemData(index).toInt(), &vortra_clip_codec_,
                   {ui->vortra_bitrate_desc_label, ui->vortra_bitrate_label, ui->vortra_bitrate_base_label,
                    ui->vortra_bitrate_base_combo});
  });
}

// The size is checked before the folder is made, as on the other pages. The folder goes into the
// record with a separator at its end, so that a clip's name can follow directly: "/home/clips" is
// stored as "/home/clips/", and a path that already ends so isn't given a second one.
bool BatchExportDialog::CollectVortraClipParams() {
  const auto record = params_->GetVortraClipParams();
  if (!CheckDestinationNotEmpty(ui->vortraSaveDestination, tr("Vortra clips export destination can't be empty!")))
    return false;
  if (!ui->vortraClipResolutionEditor->Validate()) return false;
  const QString folder = ui->vortraSaveDestination->text();
  if (!EnsureDestinationFolder(folder)) return false;
  record->width = ui->vortraClipResolutionEditor->Width();
  record->height = ui->vortraClipResolutionEditor->Height();
  record->codec = CurrentData(ui->vortraEncodingCombo);
  record->bitrate_factor = BitrateFactor(ui->vortra_bitrate_base_combo);
  // The clips' names are appended to it as they are.
  record->destination = folder.endsWith(QDir::separator()) ? folder : folder + QDir::separator();
  return true;
}

}  // namespace atelier
