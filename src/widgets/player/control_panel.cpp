/*
 * Builds the tuning panel and passes each edit on through Qt signals. The docks turn changes of
 * their input fields into signals of their own, and ControlPanel connects these to handlers that
 * write to the metadata, the project settings or the player's render delegate. View values take
 * two steps: RenderParamDock first writes them into the current project's timeline model, then its
 * signal makes the panel have the delegate apply them and the player take the new ratio. The
 * panel's handlers do nothing until SetMetadata() has delivered a footage.
 */
#include "widgets/player/control_panel.h"

#include <cmath>

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "models/korva_metadata.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "project/rendering/project_render_delegate.h"
#include "utilities/application_state.h"
#include "utilities/helpers.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_widget.h"

using atelier::ApplicationState;
using atelier::util::Helpers;

namespace {

constexpr double kPi = 3.14159265358979323846;

QDoubleSpinBox* MakeBox(QWidget* parent, double min, double max, double step, double value, int decimals = 2) {
  auto* box = new QDoubleSpinBox(parent);
  // Comes before the value, since the spin box rounds a value to the decimals in force when it is
  // set.
  box->setDecimals(decimals);
  box->setRange(min, max);
  box->setSingleStep(step);
  box->setValue(value);
  return box;
}

// The project of the footage `metadata` describes: its group's, else the
// previewed item's.
std::shared_ptr<atelier::ProjectSettings> SettingsOf(const std::shared_ptr<atelier::KorvaMetadata>& metadata) {
  // Null metadata falls through to the previewed item. Callers test the result for null.
  const auto group = metadata ? metadata->GetSourceGroup() : nullptr;
  return group ? group->GetProjectSettings() : ApplicationState::Instance().GetCurrentProjectSettings();
}

}  // namespace

// ---- sweep time ------------------------------------------------------------

SweepTimeDock::SweepTimeDock(QLayout* layout) : QObject(layout) {
  group_ = new QGroupBox(tr("Adjust sweep time"));
  auto* form = new QFormLayout(group_);
  sweep_ = MakeBox(group_, -100, 100, 0.1, 0);
  delay_ = MakeBox(group_, -100, 100, 0.1, 0);
  form->addRow(QStringLiteral("Sweep time"), sweep_);
  form->addRow(QStringLiteral("Gyro delay"), delay_);
  // Adding the group hands it to the widget the layout is installed on, while the dock object
  // itself is a child of the layout.
  layout->addWidget(group_);
  // Connected after the start values are set, so building the dock emits no paramChanged.
  for (QDoubleSpinBox* box : {sweep_, delay_}) {
    connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &SweepTimeDock::paramChanged);
  }
}

double SweepTimeDock::GetSweepTime() const { return sweep_->value(); }
double SweepTimeDock::GetGyroDelayTime() const { return delay_->value(); }
void SweepTimeDock::SetGroupVisible(bool visible) { group_->setVisible(visible); }

// ---- render parameters ---------------------------------------------------------

RenderParamDock::RenderParamDock(QLayout* layout) : QObject(layout) {
  group_ = new QGroupBox(tr("Render param"));
  auto* form = new QFormLayout(group_);
  // The rows stand in the order of the Row enum, by which Update() picks its boxes; a row added or
  // moved here has to change there too.
  const struct {
    const char* label;
    double min, max, step, value;
    int decimals;
  } rows[kRowCount] = {
      {"Vertical Fov", 5, 360, 0.1, 90, 2}, {"Horizontal Fov", 5, 360, 0.1, 90, 2}, {"Distance", 0, 800, 1, 90, 2},
      {"Yaw", -360, 360, 0.1, 0, 2},        {"Pitch", -180, 180, 0.1, 0, 2},        {"Roll", -180, 180, 0.1, 0, 2},
      {"Aspect ratio", 0.5, 2, 0.01, 2, 5},
  };
  for (int i = 0; i < kRowCount; ++i) {
    boxes_[i] = MakeBox(group_, rows[i].min, rows[i].max, rows[i].step, rows[i].value, rows[i].decimals);
    form->addRow(QString::fromLatin1(rows[i].label), boxes_[i]);
    // Just the vertical field's box passes true. A change of any other row, yaw or aspect ratio
    // included, keeps the horizontal field and recomputes the vertical one from it.
    const bool vertical = i == kVerticalFov;
    connect(boxes_[i], QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this, vertical] { Update(vertical); });
  }
  layout->addWidget(group_);
}

void RenderParamDock::SetGroupVisible(bool visible) { group_->setVisible(visible); }

void RenderParamDock::Update(bool vertical) {
  const auto settings = ApplicationState::Instance().GetCurrentProjectSettings();
  // Without a current project nothing is written and no signal goes out.
  if (!settings) return;
  atelier::TimelineModel& model = *settings->getTimelineModel();
  model.view_roll = boxes_[kRoll]->value();
  model.view_yaw = boxes_[kYaw]->value();
  model.view_pitch = boxes_[kPitch]->value();
  model.view_aspect = boxes_[kAspect]->value();
  model.view_distance = boxes_[kDistance]->value();
  // The aspect ratio as a width over a height of 1000. The cast cuts after the third decimal:
  // 1.77778 becomes 1777.
  const int width = static_cast<int>(model.view_aspect * 1000);
  if (vertical) {
    model.view_vertical_fov = boxes_[kVerticalFov]->value();
    const float radians = static_cast<float>(model.view_vertical_fov * kPi / 180.0);
    model.view_horizontal_fov = Helpers::VerticalToHorizontalFov(radians, width, 1000) * 180.0 / kPi;
    // Without the blocker setValue() would enter Update(false), which would recompute the vertical
    // field from the horizontal one as rounded by its box. The model keeps the unrounded result.
    const QSignalBlocker block(boxes_[kHorizontalFov]);
    boxes_[kHorizontalFov]->setValue(model.view_horizontal_fov);
  } else {
    model.view_horizontal_fov = boxes_[kHorizontalFov]->value();
    const float radians = static_cast<float>(model.view_horizontal_fov * kPi / 180.0);
    model.view_vertical_fov = Helpers::HorizontalToVerticalFov(radians, width, 1000) * 180.0 / kPi;
    // The same guard the other way round: an unblocked setValue() would enter Update(true).
    const QSignalBlocker block(boxes_[kVerticalFov]);
    boxes_[kVerticalFov]->setValue(model.view_vertical_fov);
  }
  // Emitted last, because the panel's handler has the delegate apply the view values and reads the
  // aspect ratio back from a timeline model.
  emit renderParamChanged();
}

// ---- offset ------------------------------------------------------------------------

OffsetDock::OffsetDock(QLayout* layout) : QObject(layout) {
  group_ = new QGroupBox(QStringLiteral("Offset"));
  auto* box = new QVBoxLayout(group_);
  edit_ = new QLineEdit(group_);
  box->addWidget(edit_);
  layout->addWidget(group_);
  // editingFinished comes on Return, Enter or loss of focus, so single keystrokes pass nothing on.
  connect(edit_, &QLineEdit::editingFinished, this, [this] { emit offsetChanged(edit_->text()); });
}

// ---- the panel -----------------------------------------------------------------------

ControlPanel::ControlPanel(QWidget* parent, atelier::PlayerWidget* player) : QDialog(parent), player_(player) {
  auto* layout = new QVBoxLayout(this);
  sweep_ = new SweepTimeDock(layout);
  render_ = new RenderParamDock(layout);
  auto* blendGroup = new QGroupBox(tr("Blend angle"), this);
  auto* blendLayout = new QVBoxLayout(blendGroup);
  // No range is set, so Qt's defaults hold: 0 to 99.99 with two decimals.
  blend_ = new QDoubleSpinBox(blendGroup);
  blend_->setSingleStep(0.1);
  {
    const QSignalBlocker block(blend_);
    blend_->setValue(10);
  }
  blendLayout->addWidget(blend_);
  layout->addWidget(blendGroup);
  offset_ = new OffsetDock(layout);

  connect(sweep_, &SweepTimeDock::paramChanged, this, &ControlPanel::OnSweepTimeChanged);
  connect(render_, &RenderParamDock::renderParamChanged, this, &ControlPanel::OnRenderParamChanged);
  connect(blend_, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ControlPanel::OnBlendAngleChanged);
  connect(offset_, &OffsetDock::offsetChanged, this, &ControlPanel::OnOffsetChanged);
  setEnabled(false);
}

// A null is stored too: an enabled panel then stays enabled, but its handlers return early until
// the next footage arrives.
void ControlPanel::SetMetadata(std::shared_ptr<atelier::KorvaMetadata> metadata) {
  metadata_ = std::move(metadata);
  if (metadata_) setEnabled(true);
}

void ControlPanel::OnSweepTimeChanged() {
  if (!metadata_) return;
  // Both times are handed over together, whichever box changed. This also happens without a
  // player; just the delegate step below is then skipped.
  metadata_->SetSweepTime(sweep_->GetSweepTime(), sweep_->GetGyroDelayTime());
  if (const auto delegate = player_ ? player_->GetCanvas()->GetRenderDelegate() : nullptr) {
    delegate->SetStabilizationEnabled(true);
  }
}

void ControlPanel::OnRenderParamChanged() {
  if (!metadata_ || !player_) return;
  const auto settings = SettingsOf(metadata_);
  if (!settings) return;
  const auto delegate = player_->GetCanvas()->GetRenderDelegate();
  if (!delegate) return;
  delegate->ApplyViewValues();
  // The same scale as in RenderParamDock::Update(): an aspect ratio of 1.5 reaches the player as
  // 1500 to 1000.
  const int width = static_cast<int>(settings->getTimelineModel()->view_aspect * 1000);
  player_->ApplyViewRatio({width, 1000});
}

void ControlPanel::OnBlendAngleChanged(double angle) {
  if (!metadata_) return;
  if (const auto settings = SettingsOf(metadata_)) {
    settings->getStitchingPrefs()->SetBlendAngle(angle);
  }
}

void ControlPanel::OnOffsetChanged(const QString& offset) {
  // The text goes over in the local 8-bit encoding, and an emptied field is passed on as an empty
  // string.
  if (metadata_) metadata_->SetOffset(offset.toLocal8Bit().toStdString());
}
