/*
 * Keeps the stabilization and direction lock boxes in step with the project's preferences and the
 * previewed file. UpdateMetadata loads both boxes with their signals blocked, while a toggle of
 * the first box is stored and then carried over to the lock. The preferences are fetched anew in
 * each step and may be null. A toggle of the lock box is only signalled, not stored here.
 */
#include "widgets/settings/stabilization_dock.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "models/korva_metadata.h"
#include "models/project_settings.h"
#include "widgets/settings/private/dock_support.h"

using atelier::KorvaMetadata;
namespace dock = atelier::settings_panel;

namespace {

// The limit is exclusive: 100 frames per second is fast, exactly 90 is not. A file without video
// metadata is not fast.
bool IsFastKestraV(KorvaMetadata& meta) {
  const auto video = meta.AsVideoMetaData();
  return video && meta.camera_model_ == zetrender::kCameraModelKestraV && video->GetFrameRate() > 90;
}

// Without the blocker, loading a file would run OnStabilizationToggled and write to the project.
void SetBox(QCheckBox* box, bool checked, bool enabled) {
  const QSignalBlocker blocker(box);
  box->setChecked(checked);
  box->setEnabled(enabled);
}

}  // namespace

StabilizationDock::StabilizationDock(QLayout* layout, QWidget* parent) : QObject(parent) {
  steadix_ = new QCheckBox(tr("Use Steadix"), parent);
  help_ = new QPushButton(parent);
  help_->setIcon(QIcon(QStringLiteral(":/base/whatsthis")));
  help_->setFixedSize(16, 16);
  help_->setToolTip(tr("Vell, Tumi, TumiE only support gyroscopic stabilization"));
  direction_ = new QCheckBox(tr("Directional Stabilization"), parent);

  group_ = new QGroupBox(tr("Stabilization"), parent);
  auto* box = new QVBoxLayout(group_);
  box->setContentsMargins(10, 15, 10, 5);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  row->addWidget(steadix_);
  row->addWidget(help_);
  box->addLayout(row);
  box->addWidget(direction_);
  layout->addWidget(group_);

  // Direct connections run in the order they are made, so listeners of stabilizationStatusChanged
  // are called before OnStabilizationToggled has written the preferences.
  connect(steadix_, &QCheckBox::toggled, this, &StabilizationDock::stabilizationStatusChanged);
  connect(direction_, &QCheckBox::toggled, this, &StabilizationDock::directionStatusChanged);
  connect(steadix_, &QCheckBox::toggled, this, &StabilizationDock::OnStabilizationToggled);
}

void StabilizationDock::UpdateMetadata(const std::shared_ptr<KorvaMetadata>& meta) {
  if (!meta) {
    group_->show();
    SetBox(steadix_, false, false);
    direction_->show();
    SetBox(direction_, false, false);
    return;
  }
  const bool video = meta->IsVideo();
  const int kind = meta->capture_kind_;
  // Only a kind 0 file that is not a video hides the group.
  group_->setVisible(!(kind == 0 && !video));
  steadix_->setText(video ? tr("Use steadix") : tr("Automatic horizontal correction"));

  const auto prefs = dock::CurrentPrefs();
  const bool stabilized = prefs && prefs->stabilization_enabled;
  // Must be loaded before the lock, whose enabled state reads this box below.
  SetBox(steadix_, stabilized, meta->SupportsStabilization());
  // Restated so that a dewarp choice is restricted to match (and its
  // listeners hear of it) even when nothing changed.
  if (prefs && !stabilized) prefs->SetStabilizationEnabled(false);

  direction_->setText(video && kind == 0 ? tr("Lock Vertical Direction") : tr("Lock Direction"));
  // Kind 2 has no lock box, and a fast Kestra V video shows it only for kind 1: at 100 frames per
  // second, kind 0 hides it.
  direction_->setVisible(video && kind != 2 && !(IsFastKestraV(*meta) && kind != 1));
  SetBox(direction_, prefs && prefs->directional_lock,
         prefs && steadix_->isChecked() && video && !meta->IsBulletTime());
}

void StabilizationDock::OnStabilizationToggled(bool checked) {
  const auto prefs = dock::CurrentPrefs();
  if (!prefs) return;
  prefs->SetStabilizationEnabled(checked);
  UpdateDirectionBox(checked, dock::MetadataOf(dock::PreviewedPath()));
}

void StabilizationDock::UpdateDirectionBox(bool checked, const std::shared_ptr<KorvaMetadata>& meta) {
  const auto prefs = dock::CurrentPrefs();
  if (!checked) {
    SetBox(direction_, false, false);
    if (prefs) prefs->directional_lock = false;
    return;
  }
  // Without metadata the lock box and its preference stay as they were.
  if (!meta) return;
  // The preference is written directly below, so the box changes without emitting
  // directionStatusChanged.
  const QSignalBlocker blocker(direction_);
  direction_->setEnabled(meta->IsVideo() && !meta->IsBulletTime());
  // Other kinds keep the current check and only have the box enabled or disabled.
  if (meta->capture_kind_ == 0) {
    direction_->setChecked(true);
    if (prefs) prefs->directional_lock = true;
  }
}
