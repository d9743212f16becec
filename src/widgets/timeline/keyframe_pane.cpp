/*
 * Shows the selected keyframe or transition of the timeline and turns edits into changes of the
 * project. The dock reads the selection and the project from ApplicationState and loads values
 * into the pane with signals blocked, so that only user edits come back as signals. The dock's
 * handlers fetch the keyframe again, limit its time to its neighbours or change one camera value,
 * mark the project modified and emit the result. Cameras hold angles in radians while the fields
 * show degrees, and times are milliseconds split into a minute and a second field.
 */
#include "widgets/timeline/keyframe_pane.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/holder/main_window_holder.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "utilities/application_state.h"
#include "widgets/kit/custom_button.h"
#include "widgets/kit/custom_double_spin_box.h"
#include "widgets/kit/item_views.h"

namespace atelier {
namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kDegreesToRadians = 0.017453292519943295;
// Used only for the step of the seconds field, where one click should move by about a frame.
constexpr double kFallbackFrameRate = 30.0;

// Can be null when no project is open, so callers test the result before using it.
std::shared_ptr<ProjectSettings> CurrentProject() { return ApplicationState::Instance().GetCurrentProjectSettings(); }

// The previewed video's playback frame rate; 0 for a photo or unreadable file.
double PlaybackFrameRate() {
  const QString path = ApplicationState::Instance().GetPreviewPath().GetFirstFile();
  try {
    const auto metadata = MetadataCache::Instance().Get(path, true);
    // Missing metadata and files that are not videos both end as rate 0, as does a read that
    // throws.
    const auto video = metadata ? metadata->AsVideoMetaData() : nullptr;
    return video ? video->GetPlaybackFrameRate() : 0.0;
  } catch (const std::exception&) {
    return 0.0;
  }
}

CustomDoubleSpinBox* MakeField(QWidget* parent, int decimals, double min, double max, double step) {
  auto* field = new CustomDoubleSpinBox(parent);
  // Decimals come before the range because QDoubleSpinBox rounds its limits to the decimals in
  // force: at Qt's default of two, 59.999 would become 60.00.
  field->setDecimals(decimals);
  field->setRange(min, max);
  field->setSingleStep(step);
  field->setContextMenuPolicy(Qt::NoContextMenu);
  return field;
}

void SetBlocked(QDoubleSpinBox* field, double value) {
  // Without the block, showing a value would look like a user edit and run the dock's handlers.
  // setValue still clamps to the field's current range, so the range has to fit first.
  const QSignalBlocker block(field);
  field->setValue(value);
}

}  // namespace

// ---------------------------------------------------------------- pane

KeyFramePane::KeyFramePane(QWidget* parent)
    : QWidget(parent),
      projections_(new QListWidget(this)),
      delete_(new CustomButton(tr("Delete selected keyframe"), ":/panels/delete", this)) {
  setObjectName("KeyFrameSettingsDock");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  delete_->setObjectName("deleteKeyframeButton");
  delete_->setFixedSize(16, 16);
  delete_->setEnabled(true);

  projections_->setObjectName("KeyframeProjectionsListWidget");
  projections_->setViewMode(QListView::IconMode);
  projections_->setFrameShape(QFrame::NoFrame);
  projections_->setMovement(QListView::Static);
  projections_->setIconSize(QSize(24, 24));
  projections_->setResizeMode(QListView::Adjust);
  projections_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // One row of 24-pixel icons, with the scroll bar switched off above.
  projections_->setFixedHeight(25);
  projections_->setItemDelegate(new NoFocusDelegate(projections_));
  const std::pair<const char*, int> presets[] = {{":/player/fisheye", KeyFrame::kFisheye},
                                                 {":/player/asteroid", KeyFrame::kAsteroid},
                                                 {":/player/crystalball", KeyFrame::kCrystalBall},
                                                 {":/player/perspective", KeyFrame::kPerspective}};
  for (const auto& [icon, id] : presets) {
    auto* item = new QListWidgetItem(QIcon(QString::fromLatin1(icon)), QString(), projections_);
    // The preset id travels with the item, so the order of the icons can change without touching
    // the code that reads it.
    item->setData(kPresetRole, id);
  }
  projections_->setCurrentRow(0);

  auto* top = new QWidget(this);
  top->setObjectName("KeyframeSettingsTopContainer");
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(2, 5, 2, 5);
  topLayout->setSpacing(0);
  topLayout->addWidget(projections_);
  topLayout->addStretch();
  topLayout->addWidget(delete_);

  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  minute_ = MakeField(this, 0, 0, 1000, 1);
  minute_->setMinimumWidth(55);
  // This range and step are only the starting state; SetTime replaces both when a keyframe is
  // shown.
  second_ = MakeField(this, 3, 0, 59.999, 1.0 / kFallbackFrameRate);
  // Infinite limits leave angles unclamped: a pan of 370 degrees is shown as 370 and not cut to a
  // maximum.
  pan_ = MakeField(this, 1, -kInfinity, kInfinity, 1);
  roll_ = MakeField(this, 1, -kInfinity, kInfinity, 1);
  tilt_ = MakeField(this, 1, -kInfinity, kInfinity, 1);
  // Stays strictly between 0 and 180 degrees, where a perspective field of view is defined.
  fov_ = MakeField(this, 1, 1, 179, 1);
  distance_ = MakeField(this, 2, 0, 1.8, 0.05);
  // The fields take the column's width: a negative angle with its decimal
  // needs more than the spin box's own size hint.
  for (QWidget* field : {static_cast<QWidget*>(second_), static_cast<QWidget*>(pan_), static_cast<QWidget*>(tilt_),
                         static_cast<QWidget*>(roll_), static_cast<QWidget*>(fov_), static_cast<QWidget*>(distance_)}) {
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  auto* form = new QFormLayout;
  form->setContentsMargins(5, 5, 2, 5);
  form->setFormAlignment(Qt::AlignHCenter);
  form->setLabelAlignment(Qt::AlignRight);
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  form->setHorizontalSpacing(10);
  form->setVerticalSpacing(5);
  auto* timestamp = new QFrame(this);
  auto* timeLayout = new QHBoxLayout(timestamp);
  timeLayout->setContentsMargins(0, 0, 0, 0);
  timeLayout->setSpacing(2);
  timeLayout->addWidget(minute_);
  timeLayout->addWidget(new QLabel(":", timestamp));
  timeLayout->addWidget(second_);
  form->addRow(tr("Timestamp:"), timestamp);
  form->addRow(tr("Pan Angle:"), pan_);
  form->addRow(tr("Tilt Angle:"), tilt_);
  form->addRow(tr("Roll Angle:"), roll_);
  form->addRow(tr("Fov:"), fov_);
  form->addRow(tr("Distance:"), distance_);

  layout->addWidget(top);
  layout->addLayout(form);
  layout->addStretch();

  using Field = QDoubleSpinBox;
  // Picks the double overload by type, since valueChanged also has a text overload in Qt 5.
  const auto changed = QOverload<double>::of(&Field::valueChanged);
  connect(minute_, changed, this, &KeyFramePane::MinuteChanged);
  connect(second_, changed, this, &KeyFramePane::SecondChanged);
  connect(pan_, changed, this, &KeyFramePane::PanChanged);
  connect(tilt_, changed, this, &KeyFramePane::TiltChanged);
  connect(roll_, changed, this, &KeyFramePane::RollChanged);
  connect(fov_, changed, this, &KeyFramePane::FovChanged);
  connect(distance_, changed, this, &KeyFramePane::DistanceChanged);
  // Listens for clicks and not for a changed row, so clicking the highlighted preset applies it
  // again, and rows set from code apply nothing.
  connect(projections_, &QListWidget::itemClicked, this, &KeyFramePane::ProjectionChanged);
  connect(delete_, &QPushButton::clicked, this, &KeyFramePane::DeleteBtnClicked);
}

void KeyFramePane::ShowKeyframe(const KeyFrame& keyframe) {
  const SphericalRenderInfo& camera = keyframe.GetCamera();
  // Distance is the one camera value shown here without conversion; the four angles go from
  // radians to degrees, so a fov of 1.5708 appears as 90.0.
  SetBlocked(distance_, camera.distance);
  SetBlocked(fov_, camera.fov * kRadiansToDegrees);
  SetBlocked(tilt_, camera.tilt * kRadiansToDegrees);
  SetBlocked(pan_, camera.pan * kRadiansToDegrees);
  SetBlocked(roll_, camera.roll * kRadiansToDegrees);
  SetTime(static_cast<int64_t>(keyframe.GetTime()));
  const int preset = keyframe.GetProjection();
  const QSignalBlocker block(projections_);
  // A custom camera matches no icon, so the highlight is removed instead of leaving the previous
  // preset marked.
  if (preset == KeyFrame::kCustom) {
    ClearProjectionSelection();
    return;
  }
  for (int row = 0; row < projections_->count(); ++row) {
    if (projections_->item(row)->data(kPresetRole).toInt() == preset) projections_->setCurrentRow(row);
  }
}

void KeyFramePane::SetTime(int64_t timeMs) {
  if (!CurrentProject()) return;
  // The ranges are opened wide first. They may still be narrowed to the previous keyframe's
  // neighbours, and setValue would clamp the new time to them.
  SetMinuteRange(0, 1000);
  SetSecondRange(0, 60);
  const int64_t minutes = timeMs / 60000;
  SetBlocked(minute_, static_cast<double>(minutes));
  // The seconds are what is left after the whole minutes: 83500 ms is minute 1 and 83.5 - 60 =
  // 23.5 seconds.
  SetBlocked(second_, static_cast<float>(static_cast<float>(timeMs) / 1000.0f - 60.0f * static_cast<float>(minutes)));
  // One frame of the previewed video; a rate of 0 (a photo) steps one frame at 30.
  const double rate = PlaybackFrameRate();
  // At 25 frames per second one click moves by 0.04 seconds.
  second_->setSingleStep(1.0 / (rate > 0.0 ? rate : kFallbackFrameRate));
}

void KeyFramePane::SetMinuteRange(double min, double max) {
  // A limit that excludes the current value changes that value. The block keeps such a correction
  // from being taken for an edit.
  const QSignalBlocker block(minute_);
  minute_->setMinimum(min);
  minute_->setMaximum(max);
}

void KeyFramePane::SetSecondRange(double min, double max) {
  const QSignalBlocker block(second_);
  second_->setMinimum(min);
  second_->setMaximum(max);
}

void KeyFramePane::ClearProjectionSelection() {
  const QSignalBlocker block(projections_);
  // Removes the highlight only; the list keeps its current item.
  projections_->clearSelection();
}

double KeyFramePane::Minute() const { return minute_->value(); }
double KeyFramePane::Second() const { return second_->value(); }
// These two let the dock write a limited time back without starting another round of change
// handlers.
void KeyFramePane::SetMinute(double value) { SetBlocked(minute_, value); }
void KeyFramePane::SetSecond(double value) { SetBlocked(second_, value); }

// ---------------------------------------------------------------- dock

KeyFrameSettingsDock::KeyFrameSettingsDock(QWidget* parent)
    : QTabWidget(parent), pane_(new KeyFramePane), transitions_(new QListWidget) {
  // Registered under these names so the types can be carried by queued connections.
  qRegisterMetaType<KeyFrame>("atelier::KeyFrame");
  qRegisterMetaType<Transition>("atelier::Transition");
  qRegisterMetaType<KeyFrame::PanoViewMode>("atelier::KeyFrame::PanoViewMode");
  // The order of the addTab calls matters: ShowSelection and HideAll address this page as 0 and
  // the transitions as 1.
  addTab(pane_, tr("Key Frame"));
  // The minute field has no decimals, so the cast to int loses nothing.
  connect(pane_, &KeyFramePane::MinuteChanged, this, [this](double minutes) { OnMinuteChanged(static_cast<int>(minutes)); });
  connect(pane_, &KeyFramePane::SecondChanged, this, &KeyFrameSettingsDock::OnSecondChanged);
  connect(pane_, &KeyFramePane::PanChanged, this, &KeyFrameSettingsDock::OnPanChanged);
  connect(pane_, &KeyFramePane::TiltChanged, this, &KeyFrameSettingsDock::OnTiltChanged);
  connect(pane_, &KeyFramePane::RollChanged, this, &KeyFrameSettingsDock::OnRollChanged);
  connect(pane_, &KeyFramePane::FovChanged, this, &KeyFrameSettingsDock::OnFovChanged);
  connect(pane_, &KeyFramePane::DistanceChanged, this, &KeyFrameSettingsDock::OnDistanceChanged);
  connect(pane_, &KeyFramePane::ProjectionChanged, this, &KeyFrameSettingsDock::OnProjectionChanged);
  connect(pane_, &KeyFramePane::DeleteBtnClicked, this, &KeyFrameSettingsDock::deleteKeyframeClicked);

  transitions_->setObjectName("transitionList");
  transitions_->setMovement(QListView::Static);
  transitions_->setItemDelegate(new NoFocusDelegate(transitions_));
  // The labels are only marked for translation here and translated by tr() below, when the item is
  // made.
  const std::pair<const char*, const char*> easings[] = {
      {QT_TR_NOOP("Smooth Dissolve"), ":/timeline/smooth_transition"},
      {QT_TR_NOOP("Slip-In Fade-Out"), ":/timeline/qs_transition"},
      {QT_TR_NOOP("Fade-In Slip-Out"), ":/timeline/sq_transition"},
      {QT_TR_NOOP("Slip-In Slip-Out"), ":/timeline/qq_transition"},
      {QT_TR_NOOP("Fade-In Fade-Out"), ":/timeline/ss_transition"},
      {QT_TR_NOOP("None"), ":/timeline/none_transition"}};
  for (const auto& [label, icon] : easings) {
    auto* item = new QListWidgetItem(QIcon(QString::fromLatin1(icon)), tr(label), transitions_);
    // The item is already in the list at this point, so count() - 1 is its own row: 0 for the
    // first, 5 for "None". Loading and editing use the row itself as the easing number, so this
    // order must match those numbers.
    item->setData(kEasingRole, transitions_->count() - 1);
  }
  addTab(transitions_, tr("Transitions"));
  // Connected after the list is filled, so building it reports no transition change.
  connect(transitions_, &QListWidget::currentRowChanged, this, &KeyFrameSettingsDock::OnTransitionRowChanged);
}

void KeyFrameSettingsDock::ShowSelection(const QString& name) {
  if (name.isEmpty()) return;
  // A dash in the name marks a transition; names without one are treated as keyframes.
  if (name.contains('-')) {
    setTabEnabled(1, true);
    transitions_->show();
    setCurrentIndex(1);
    // The other tab is disabled only after the switch, because QTabWidget moves to another page
    // when its current one is disabled.
    setTabEnabled(0, false);
    LoadSelected(name, true);
  } else {
    setTabEnabled(0, true);
    pane_->show();
    setCurrentIndex(0);
    setTabEnabled(1, false);
    LoadSelected(name, false);
  }
}

void KeyFrameSettingsDock::SetDockDisabled(bool disabled) {
  setDisabled(disabled);
  setWindowOpacity(disabled ? 0.8 : 1.0);
}

void KeyFrameSettingsDock::HideAll() {
  // Undone by ShowSelection, which enables and shows just the page it needs.
  setTabEnabled(0, false);
  setTabEnabled(1, false);
  pane_->hide();
  transitions_->hide();
}

KeyFrame KeyFrameSettingsDock::CurrentKeyframe() const {
  const QSet<QString> selection = ApplicationState::Instance().GetKeyframeSelection();
  const auto project = CurrentProject();
  // The handlers recognise "nothing to edit" by an empty id on the returned keyframe. The result
  // is a copy, so changing it does not touch the recording.
  if (selection.isEmpty() || !project) return KeyFrame();
  // A QSet has no fixed order, so with several names selected this may be any one of them.
  return project->getTimelineModel()->recording.GetKeyframe(*selection.begin());
}

std::pair<int64_t, int64_t> KeyFrameSettingsDock::GetTimeBounds(const QString& name) const {
  const auto project = CurrentProject();
  if (!project) return {0, 0};
  const TimelineModel& timeline = *project->getTimelineModel();
  // Without a keyframe the whole trimmed range is allowed; with one, its neighbours' times set the
  // limits in milliseconds.
  if (name.isEmpty()) return {timeline.trim_start, timeline.trim_end};
  const auto start = static_cast<double>(timeline.trim_start);
  const auto end = static_cast<double>(timeline.trim_end);
  return {static_cast<int64_t>(timeline.recording.GetPreviousKeyframeTime(name, start)),
          timeline.recording.GetNextKeyframeTime(name, {start, end})};
}

void KeyFrameSettingsDock::LoadSelected(const QString& name, bool isTransition) {
  const auto project = CurrentProject();
  if (name.isEmpty() || !project) return;
  const RecordingModel& recording = project->getTimelineModel()->recording;
  if (isTransition) {
    const Transition transition = recording.GetTransition(name);
    // Showing the stored easing must not emit a change for it or mark the project modified.
    const QSignalBlocker block(transitions_);
    transitions_->setCurrentRow(transition.GetEasing());
  } else {
    pane_->ShowKeyframe(recording.GetKeyframe(name));
    // Must follow ShowKeyframe, which opens the ranges and fills the fields this call reads. The
    // limits come from the current selection and not from `name`, so the selection has to be set
    // before loading.
    UpdateTimeRanges();
  }
}

void KeyFrameSettingsDock::UpdateTimeRanges() {
  const auto [lo, hi] = GetTimeBounds(CurrentKeyframe().GetId());
  // Both fields are read before any range changes, since narrowing a range can alter the value in
  // it.
  const double m = pane_->Minute();
  const double s = pane_->Second();
  const int64_t loMinutes = lo / 60000, hiMinutes = hi / 60000;
  const double loSeconds = static_cast<double>(lo % 60000) / 1000.0;
  const double hiSeconds = static_cast<double>(hi % 60000) / 1000.0;
  // Seconds are limited only in the minute that holds a bound. With bounds 50000 and 130000 ms and
  // 2:05 shown, the minute is the upper bound's, so seconds run from 0 to 10.
  pane_->SetSecondRange(m != static_cast<double>(loMinutes) ? 0.0 : loSeconds,
                        m != static_cast<double>(hiMinutes) ? 60.0 : hiSeconds);
  // A minute is offered only if the shown seconds fit in it. With the same bounds and 1:20 shown,
  // 0:20 is too early and 2:20 too late, so the range becomes 1 to 1.
  pane_->SetMinuteRange(static_cast<double>(s >= loSeconds ? loMinutes : loMinutes + 1),
                        static_cast<double>(s <= hiSeconds ? hiMinutes : hiMinutes - 1));
}

void KeyFrameSettingsDock::ApplyTime(KeyFrame keyframe, int64_t t) {
  pane_->SetMinute(static_cast<double>(t / 60000));
  pane_->SetSecond(static_cast<double>(t % 60000) / 1000.0);
  // Called after both fields are written, because it works out the ranges from what they show.
  UpdateTimeRanges();
  keyframe.SetTime(static_cast<uint64_t>(t));
  MainWindowHolder::SetProjectModified(true);
  // The recording is not written here: the changed copy leaves through this signal, and its id and
  // new time through the next.
  emit keyframeParamsChanged(keyframe);
  emit keyframeMoved(keyframe.GetId(), static_cast<uint>(t));
}

void KeyFrameSettingsDock::OnMinuteChanged(int minutes) {
  const KeyFrame keyframe = CurrentKeyframe();
  if (keyframe.GetId().isEmpty()) return;
  const auto [lo, hi] = GetTimeBounds(keyframe.GetId());
  const double s = pane_->Second();
  const auto total = static_cast<float>(minutes * 60 + s);
  int64_t t;
  // A time beyond a neighbour becomes the neighbour's own time. For minute 2 with 20 seconds and
  // an upper bound of 130000 ms, 140 > 130 gives t = 130000, shown as 2:10.
  if (total > static_cast<double>(hi) / 1000.0) {
    t = hi;
  } else if (total < static_cast<double>(lo) / 1000.0) {
    t = lo;
  } else {
    // Worked out anew in double; the float total above serves only the comparisons.
    t = static_cast<int64_t>((minutes * 60 + s) * 1000.0);
  }
  ApplyTime(keyframe, t);
}

void KeyFrameSettingsDock::OnSecondChanged(double seconds) {
  const KeyFrame keyframe = CurrentKeyframe();
  if (keyframe.GetId().isEmpty()) return;
  const auto [lo, hi] = GetTimeBounds(keyframe.GetId());
  const double m = pane_->Minute();
  const double upper = static_cast<double>(hi) / 1000.0;
  const double lower = static_cast<double>(lo) / 1000.0;
  // Past a bound: the bound's seconds within the minute shown.
  auto withinMinute = [](double bound) { return bound - 60.0 * std::trunc(bound / 60.0); };
  int64_t t;
  if (upper < m * 60 + seconds) {
    // Keeps the minute field as it is. With minute 2, 15 seconds typed and a bound of 130 seconds,
    // the result is 120 + 10, so t = 130000. It equals the bound when the minute shown is the
    // bound's own.
    t = static_cast<int64_t>((m * 60 + withinMinute(upper)) * 1000.0);
  } else if (lower > m * 60 + seconds) {
    t = static_cast<int64_t>((m * 60 + withinMinute(lower)) * 1000.0);
  } else {
    t = static_cast<int64_t>((m * 60 + seconds) * 1000.0);
  }
  ApplyTime(keyframe, t);
}

// The one path for all five camera fields: the member pointer says which value to replace, and the
// rest of the camera is carried over from the stored keyframe.
void KeyFrameSettingsDock::EditCamera(double SphericalRenderInfo::*field, double value, bool clearsPreset) {
  KeyFrame keyframe = CurrentKeyframe();
  if (keyframe.GetId().isEmpty()) return;
  SphericalRenderInfo camera = keyframe.GetCamera();
  // An unchanged value ends here, before the preset highlight is lost or the project marked
  // modified.
  if (camera.*field == value) return;
  camera.*field = value;
  keyframe.SetCamera(camera);
  // Moving the camera by hand leaves the preset, so its icon is no longer highlighted.
  if (clearsPreset) pane_->ClearProjectionSelection();
  MainWindowHolder::SetProjectModified(true);
  emit keyframeParamsChanged(keyframe);
}

void KeyFrameSettingsDock::OnPanChanged(double value) {
  EditCamera(&SphericalRenderInfo::pan, value * kDegreesToRadians, true);
}
void KeyFrameSettingsDock::OnTiltChanged(double value) {
  EditCamera(&SphericalRenderInfo::tilt, value * kDegreesToRadians, true);
}
void KeyFrameSettingsDock::OnRollChanged(double value) {
  // Roll alone passes false: turning the picture about the view axis keeps the preset highlighted.
  EditCamera(&SphericalRenderInfo::roll, value * kDegreesToRadians, false);
}
void KeyFrameSettingsDock::OnFovChanged(double value) {
  EditCamera(&SphericalRenderInfo::fov, value * kDegreesToRadians, true);
}
// Distance is stored as shown, so no conversion to radians here.
void KeyFrameSettingsDock::OnDistanceChanged(double value) { EditCamera(&SphericalRenderInfo::distance, value, true); }

void KeyFrameSettingsDock::OnProjectionChanged(QListWidgetItem* item) {
  if (!item) return;
  const int preset = item->data(KeyFramePane::kPresetRole).toInt();
  KeyFrame keyframe = CurrentKeyframe();
  if (keyframe.GetId().isEmpty()) return;
  keyframe.ApplyProjection(preset);
  // Unlike the camera fields, a preset is stored in the recording directly, before the signal goes
  // out with the mode alone.
  if (const auto project = CurrentProject()) project->getTimelineModel()->recording.UpdateKeyframe(keyframe);
  // The fields show what the keyframe holds now; the player's eased turn
  // to the preset is not a gesture and reports no camera.
  pane_->ShowKeyframe(keyframe);
  MainWindowHolder::SetProjectModified(true);
  emit panoModeChanged(static_cast<KeyFrame::PanoViewMode>(preset));
}

void KeyFrameSettingsDock::OnTransitionRowChanged(int row) {
  const QSet<QString> selection = ApplicationState::Instance().GetKeyframeSelection();
  // The chosen easing goes to every selected name, with one signal for each. With nothing selected
  // the project is not marked modified.
  for (const QString& name : selection) {
    Transition transition;
    transition.SetConnection(name);
    transition.SetEasing(row);
    MainWindowHolder::SetProjectModified(true);
    emit transitionParamsChanged(transition);
  }
}

void KeyFrameSettingsDock::OnCameraTransformChanged(SphericalRenderInfo camera) {
  const QSet<QString> selection = ApplicationState::Instance().GetKeyframeSelection();
  // The size is tested first, which makes reading begin() valid. A transition or a selection of
  // several has no single camera to update.
  if (selection.size() != 1 || selection.begin()->contains('-')) return;
  const auto project = CurrentProject();
  if (!project) return;
  const QString name = *selection.begin();
  RecordingModel& recording = project->getTimelineModel()->recording;
  // This camera comes from outside the pane, so it is stored directly and no change signal is
  // emitted from here; the fields below are refreshed silently too.
  recording.SetKeyframeCamera(name, camera);
  // The fields show the new camera at the keyframe's own time.
  pane_->ShowKeyframe(KeyFrame(name, recording.GetKeyframe(name).GetTime(), camera));
  MainWindowHolder::SetProjectModified(true);
}

}  // namespace atelier
