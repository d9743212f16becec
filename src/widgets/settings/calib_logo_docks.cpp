/*
 * Two settings panels: one starts or resets the stitching calibration, the other chooses the
 * bottom logo, its size and whether it is used. The calibration panel does no work itself; it
 * emits signals and enables its buttons from the metadata of the previewed file. The logo panel
 * writes each choice to WorkspaceSettings and then emits a signal, so slots that read the settings
 * see the new value. Both are told of a change of footage through SetProjectActive, which decides
 * what the user may operate.
 */
#include "widgets/settings/calib_logo_docks.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "models/file_name_rules.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/source_group.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "widgets/kit/custom_message_box.h"
#include "widgets/settings/private/dock_support.h"

namespace atelier {

namespace dock = settings_panel;

namespace {

// The parent owns the button. The name becomes its object name, by which style sheets and
// findChild can reach it.
QPushButton* HandButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

// ---- calibration ----------------------------------------------------------

CalibDock::CalibDock(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CalibDock"));
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(10, 10, 10, 10);
  title_ = new QLabel(tr("Stitching Optimization"), this);
  start_ = HandButton(tr("Stitching Optimization"), "startCalibButton", this);
  reset_ = HandButton(tr("Reset"), "resetCalibButton", this);
  box->addWidget(title_);
  box->addWidget(start_);
  box->addWidget(reset_);
  connect(start_, &QPushButton::clicked, this, [this] {
    // A result is on its way: it can be reset from now on.
    reset_->setEnabled(true);
    // Emitted last, so a directly connected slot that calls SetProjectActive has the final say on
    // the reset button.
    emit calibrationClicked();
  });
  connect(reset_, &QPushButton::clicked, this, [this] {
    reset_->setEnabled(false);
    emit resetClicked();
  });
}

// An inactive project and a path without metadata end alike, with both buttons off. Otherwise
// starting depends on the kind of footage, and resetting on whether the metadata already carries a
// project offset.
void CalibDock::SetProjectActive(bool active, const QString& path) {
  const auto meta = active ? dock::MetadataOf(path) : nullptr;
  if (!meta) {
    start_->setEnabled(false);
    reset_->setEnabled(false);
    return;
  }
  start_->setEnabled(meta->IsKorvaFile() && meta->capture_kind_ != 0);
  reset_->setEnabled(!meta->project_offset_.empty());
}

// A QWidget subclass does not draw its style sheet's background by itself, hence the extra call.
void CalibDock::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  dock::PaintStyledBackground(this);
}

// ---- logo -----------------------------------------------------------------

LogoDock::LogoDock(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LogoDock"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(10, 10, 10, 10);

  auto* top = new QHBoxLayout();
  top->setContentsMargins(0, 0, 0, 0);
  preview_ = new QLabel(this);
  preview_->setMaximumSize(72, 72);
  preview_->setStyleSheet(QStringLiteral("background: transparent;"));
  top->addWidget(preview_);
  auto* controls = new QVBoxLayout();
  controls->setSpacing(10);
  controls->setContentsMargins(10, 0, 0, 0);
  enabled_ = new QCheckBox(tr("Use Bottom Logo"), this);
  controls->addWidget(enabled_);
  auto* sizeRow = new QHBoxLayout();
  sizeRow->setSpacing(6);
  sizeRow->setContentsMargins(0, 0, 0, 0);
  slider_ = new QSlider(Qt::Horizontal, this);
  // Starts at 1, so the slider cannot give the logo a size of zero.
  slider_->setRange(1, 100);
  slider_->setPageStep(1);
  percent_ = new QLineEdit(this);
  percent_->setReadOnly(true);
  percent_->setFixedSize(50, 24);
  sizeRow->addWidget(slider_, 1);
  sizeRow->addWidget(percent_);
  controls->addLayout(sizeRow);
  top->addLayout(controls);
  box->addLayout(top);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 0, 0, 0);
  change_ = HandButton(tr("Change..."), "changeLogoButton", this);
  reset_ = HandButton(tr("Reset"), "resetChangeButton", this);
  change_->setFixedSize(98, 32);
  reset_->setFixedSize(98, 32);
  buttons->addWidget(change_);
  buttons->addStretch();
  buttons->addWidget(reset_);
  box->addLayout(buttons);

  suggestion_ = new QLabel(tr("Suggestion: use 500x500 with PNG format is better"), this);
  suggestion_->setWordWrap(true);
  box->addWidget(suggestion_);

  auto& settings = WorkspaceSettings::Instance();
  const int value = static_cast<int>(settings.GetDefaultLogoSize() * 100);
  slider_->setValue(value);
  // Read back from the slider, which clamps to 1..100: a stored size of 0 shows as "1%".
  percent_->setText(QStringLiteral("%1%").arg(slider_->value()));
  {
    const QSignalBlocker blocker(enabled_);
    enabled_->setChecked(settings.GetDefaultLogoEnabled());
  }
  const QString logo = settings.GetDefaultLogoPath();
  if (!logo.isEmpty()) ShowLogo(logo);
  // The toggled signal is not connected yet, so the dependent controls have to be brought in line
  // with the checkbox here.
  EnableControls();

  connect(enabled_, &QCheckBox::toggled, this, &LogoDock::OnToggled);
  connect(slider_, &QSlider::valueChanged, this, &LogoDock::OnSizeChanged);
  connect(change_, &QPushButton::clicked, this, &LogoDock::onChangeLogoClicked);
  connect(reset_, &QPushButton::clicked, this, &LogoDock::onResetChangeClicked);
}

void LogoDock::EnableControls() {
  const bool on = enabled_->isChecked();
  slider_->setEnabled(on);
  change_->setEnabled(on);
  reset_->setEnabled(on);
}

// Fits the picture into the 72x72 preview with its proportions kept: 500x250 becomes 72x36, and a
// smaller picture is enlarged. An unreadable path empties the preview; the settings are not
// touched.
void LogoDock::ShowLogo(const QString& path) {
  const QPixmap picture(path);
  if (picture.isNull()) {
    preview_->clear();
    return;
  }
  preview_->setPixmap(picture.scaled(preview_->maximumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void LogoDock::OnToggled(bool enable) {
  WorkspaceSettings::Instance().SetDefaultLogoEnabled(enable);
  EnableControls();
  emit logoEnabled(enable);
}

void LogoDock::OnSizeChanged(int value) {
  percent_->setText(QStringLiteral("%1%").arg(value));
  // The setting holds a fraction, the slider a percentage: 35 is stored as 0.35. The constructor
  // multiplies by 100 to get back.
  WorkspaceSettings::Instance().SetDefaultLogoSize(static_cast<float>(value) / 100.0f);
  emit logoSizeChanged();
}

void LogoDock::onChangeLogoClicked() {
  const QString start = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0);
  const QString chosen = QFileDialog::getOpenFileName(
      this, tr("Select Logo Image"), start, tr("Images (*.png *.jpg)"), nullptr,
      QFileDialog::DontResolveSymlinks | QFileDialog::DontUseCustomDirectoryIcons);
  // An empty name means that the dialog was cancelled; nothing changes.
  if (chosen.isEmpty()) return;
  // A logo that cannot be decoded would never draw (and exports would go
  // without it): refuse it and keep the current one.
  QImageReader reader(chosen);
  // Decodes the whole picture, not just its header, so a file with a good start and broken data is
  // refused too.
  if (reader.read().isNull()) {
    CustomMessageBox::warning(this, tr("The logo image \"%1\" cannot be read. The current logo is kept.")
                                        .arg(QFileInfo(chosen).fileName()));
    return;
  }
  WorkspaceSettings::Instance().SetDefaultLogoPath(chosen);
  ShowLogo(chosen);
  emit logoPathChanged();
}

// The built-in logo depends on the interface language. Its path is stored just as a chosen one
// would be, and the same signal is emitted.
void LogoDock::onResetChangeClicked() {
  auto& settings = WorkspaceSettings::Instance();
  const QString builtIn = util::PathResolver::GetDefaultLogoPath(settings.GetLanguage());
  ShowLogo(builtIn);
  settings.SetDefaultLogoPath(builtIn);
  emit logoPathChanged();
}

// Disallowing unticks the box and stores false; allowing only makes the box usable and stores its
// present state, so a box unticked here stays so until the user ticks it. The slider and buttons
// are left to EnableControls, which SetProjectActive calls afterwards.
void LogoDock::SetAllowed(bool allowed) {
  enabled_->setEnabled(allowed);
  if (!allowed) {
    // Without the blocker, unticking would run OnToggled and emit logoEnabled as if the user had
    // clicked. The setting is therefore written directly below.
    const QSignalBlocker blocker(enabled_);
    enabled_->setChecked(false);
  }
  WorkspaceSettings::Instance().SetDefaultLogoEnabled(allowed && enabled_->isChecked());
}

// Three cases: no path leaves the stored choice alone, an inactive project disallows the logo, and
// an active one is judged by its metadata.
void LogoDock::SetProjectActive(bool active, const QString& path) {
  if (path.isEmpty()) {
    // Nothing previewed (every start, the last footage removed): the choice
    // stays stored as it is for the next panorama.
    enabled_->setEnabled(false);
  } else if (!active) {
    SetAllowed(false);
  } else {
    const auto meta = dock::MetadataOf(path);
    const bool allowed = meta && meta->IsKorvaFile() && !meta->IsDng() && meta->capture_kind_ == 1;
    // A file on disk is settled by its own metadata, even when the answer is no. Only a path that
    // is neither allowed nor an existing file is looked up as a group.
    if (allowed || FileNameRules::IsExistingFile(path.toLocal8Bit().toStdString())) {
      SetAllowed(allowed);
    } else {
      // A group's display name: its first file decides.
      const auto groups = SourceGroupManager::ApplicationManager();
      const auto group = groups ? groups->Find(path) : nullptr;
      const auto first = group ? dock::MetadataOf(group->GetFiles().value(0)) : nullptr;
      // A missing manager, group or metadata leaves the pointer null, which counts as not allowed.
      SetAllowed(first && first->capture_kind_ == 1);
    }
  }
  // Needed after every branch, because SetAllowed may have unticked the box with its signals
  // blocked.
  EnableControls();
}

void LogoDock::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  dock::PaintStyledBackground(this);
}

}  // namespace atelier
