/*
 * Builds the timeline panel and its zoom control, and carries signals between them, the models and
 * the player. A zoom step from a button or the wheel ends in the slider, whose change signal
 * rescales the tracks first and the keyframes second. A selection travels the other way: the
 * keyframe model reports it, the panel opens the settings dock for it and may ask the player to
 * seek. Trims, the selection count and the previewer mode are read from the shared application
 * state at the moment of each call, so the panel keeps no copy of them.
 */
#include "widgets/timeline/timeline_panel.h"

#include <stdexcept>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/holder/main_window_holder.h"
#include "key_frame/keyframe_model.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "utilities/application_state.h"
#include "widgets/kit/custom_button.h"
#include "widgets/timeline/keyframe_pane.h"
#include "widgets/timeline/timeline_quick_widget.h"
#include "widgets/timeline/timeline_tracks_model.h"

namespace atelier {

// ---------------------------------------------------------------- zoomer

TimelineZoomer::TimelineZoomer(QWidget* parent)
    : QWidget(parent),
      zoom_in_(new CustomButton(tr("Zoom in timeline"), ":/timeline/zoomin", this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      zoom_out_(new CustomButton(tr("Zoom out timeline"), ":/timeline/zoomout", this)) {
  setObjectName("timelineZoomer");
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(4);
  layout->setContentsMargins(0, 0, 0, 0);
  zoom_in_->setObjectName("zoomInButton");
  zoom_out_->setObjectName("zoomOutButton");
  zoom_in_->setFixedSize(16, 16);
  zoom_out_->setFixedSize(16, 16);
  // Raising the minimum to 1 moves the slider off its default of 0. Nothing is connected yet at
  // this point, so building the control sends no zoom change.
  slider_->setRange(1, 8);
  slider_->setTickInterval(1);
  slider_->setTracking(true);
  layout->addWidget(zoom_in_);
  layout->addWidget(slider_);
  layout->addWidget(zoom_out_);
  connect(zoom_in_, &QPushButton::clicked, this, &TimelineZoomer::onZoomInClicked);
  connect(zoom_out_, &QPushButton::clicked, this, &TimelineZoomer::onZoomOutClicked);
  // Buttons, dragging and SetValue all report through this one connection. QSlider emits
  // valueChanged only when the value differs, so setting the current level again rescales nothing.
  connect(slider_, &QSlider::valueChanged, this, &TimelineZoomer::sliderChanged);
}

// Zooming in lowers the level, because level 1 is the most detailed: from 3 the slider goes to 2,
// and at 1 the click has no effect.
void TimelineZoomer::onZoomInClicked() {
  if (slider_->value() > 1) slider_->setValue(slider_->value() - 1);
}

void TimelineZoomer::onZoomOutClicked() {
  if (slider_->value() < 8) slider_->setValue(slider_->value() + 1);
}

// Both conditions must hold: the caller allows zooming and the file's metadata says video. Missing
// metadata, or a lookup that throws, counts as no video and leaves the controls disabled.
void TimelineZoomer::SetZoomEnabled(bool enabled, const PreviewFilePath& preview) {
  bool video = false;
  try {
    const auto metadata = MetadataCache::Instance().Get(preview.GetPath(), true);
    video = metadata && metadata->IsVideo();
  } catch (const std::exception&) {
    video = false;
  }
  const bool on = enabled && video;
  zoom_in_->setDisabled(!on);
  zoom_out_->setDisabled(!on);
  slider_->setEnabled(on);
}

// Works on a disabled slider too, since disabling blocks only user input. Values outside 1 to 8
// are clamped by the slider.
void TimelineZoomer::SetValue(int value) { slider_->setValue(value); }

int TimelineZoomer::Value() const { return slider_->value(); }

// ---------------------------------------------------------------- panel

TimelinePanel::TimelinePanel(QWidget* parent) : QWidget(parent) {
  setObjectName("TimelinePanel");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  header_ = new QWidget(this);
  header_->setObjectName("timelineHeader");
  header_->setFixedHeight(32);
  auto* headerLayout = new QHBoxLayout(header_);
  headerLayout->setContentsMargins(8, 2, 0, 8);
  zoomer_ = new TimelineZoomer(header_);
  headerLayout->addWidget(new QLabel(tr("Composition"), header_), 0, Qt::AlignLeft | Qt::AlignVCenter);
  headerLayout->addWidget(zoomer_, 0, Qt::AlignRight | Qt::AlignVCenter);

  auto* scroll = new QScrollArea(this);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  auto* frame = new QFrame(scroll);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  frameLayout->setSpacing(0);
  timeline_ = new TimelineQuickWidget(this);
  // Stays disabled until SetTimelineEnabled turns it on.
  timeline_->setDisabled(true);
  frameLayout->addWidget(timeline_);
  scroll->setWidget(frame);

  settings_ = new QWidget(this);
  settings_->setObjectName("timelineSettingsContainer");
  settings_->setMinimumWidth(220);
  settings_->setMaximumWidth(230);
  // An explicit hide keeps the container out of the splitter until a selection or the previewer
  // mode shows it.
  settings_->hide();
  auto* settingsLayout = new QHBoxLayout(settings_);
  settingsLayout->setContentsMargins(0, 0, 0, 0);
  dock_ = new KeyFrameSettingsDock(this);
  settingsLayout->addWidget(dock_);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setHandleWidth(0);
  splitter->setOpaqueResize(true);
  splitter->addWidget(settings_);
  splitter->addWidget(scroll);

  layout->addWidget(header_);
  layout->addWidget(splitter);
  setFixedHeight(250);

  KeyframeModel* keyframes = timeline_->keyframeModel();
  // Direct connections run in the order they were made, so the tracks model already has the new
  // scale when the keyframe model is told about the zoom.
  connect(zoomer_, &TimelineZoomer::sliderChanged, timeline_, &TimelineQuickWidget::OnTimelineZoomed);
  connect(zoomer_, &TimelineZoomer::sliderChanged, keyframes, &KeyframeModel::TimelineScaled);
  connect(keyframes, &KeyframeModel::keyframeSelected, this, &TimelinePanel::OnKeyframeSelected);
  connect(keyframes, &KeyframeModel::playerShouldSeek, this, &TimelinePanel::playerShouldSeek);
  connect(keyframes, &KeyframeModel::keyframesChanged, this, &TimelinePanel::keyframeModelChanged);
  connect(dock_, &KeyFrameSettingsDock::panoModeChanged, this, &TimelinePanel::panoModeChanged);
  connect(dock_, &KeyFrameSettingsDock::keyframeMoved, keyframes, &KeyframeModel::onKeyframeMoved);
  connect(timeline_, &TimelineQuickWidget::shouldScaleTimeline, this, &TimelinePanel::OnScaleTimeline);
}

// Shows settings for a single name, or for several when the first one taken from the set contains
// a dash, the mark of a transition. Other selections, the empty one included, blank the dock but
// leave its container open.
void TimelinePanel::OnKeyframeSelected(QSet<QString> names, qint64 timeMs) {
  const QString first = names.isEmpty() ? QString() : *names.begin();
  const bool shown = names.size() == 1 || (names.size() >= 2 && first.contains('-'));
  if (!shown) {
    if (settings_->isVisible()) dock_->HideAll();
    return;
  }
  // isHidden looks at the widget's own hidden flag, whereas isVisible is also false while a parent
  // is off screen.
  if (settings_->isHidden()) settings_->show();
  dock_->SetDockDisabled(false);
  dock_->ShowSelection(first);
  // Selecting a transition leaves the player where it is; only a plain keyframe has its time sent
  // on.
  if (!first.contains('-')) emit playerShouldSeek(timeMs);
  // The keyboard focus has to be on the timeline widget for its Backspace handling to receive the
  // key.
  timeline_->setFocus();
}

// Drops clips and keyframes for the next file but, unlike Clear, keeps the zoom level and the
// project's modified mark.
void TimelinePanel::OnSwitchFile() {
  timeline_->RemoveAllClips();
  if (settings_->isVisible()) settings_->hide();
}

// Only the sign counts, so one wheel event moves one level however large the delta: at level 3, a
// delta of 15 gives level 4 and -15 gives level 2.
void TimelinePanel::OnScaleTimeline(int angleDelta) {
  if (angleDelta > 0) {
    zoomer_->onZoomOutClicked();
  } else if (angleDelta < 0) {
    zoomer_->onZoomInClicked();
  }
}

void TimelinePanel::OnTrimStartChanged() {
  auto& state = ApplicationState::Instance();
  const auto project = state.GetCurrentProjectSettings();
  const int64_t start = project ? project->getTimelineModel()->trim_start : 0;
  if (state.GetKeyframeSelection().size() == 1) dock_->UpdateTimeRanges();
  // The project stores milliseconds and the signal carries seconds: 2500 goes out as 2.5. Without
  // a project it sends 0.
  emit trimStartChanged(static_cast<double>(start) / 1000.0);
}

void TimelinePanel::OnTrimEndChanged() {
  if (ApplicationState::Instance().GetKeyframeSelection().size() == 1) dock_->UpdateTimeRanges();
}

void TimelinePanel::LoadPreviewFile(const PreviewFilePath& preview) {
  if (const auto project = ApplicationState::Instance().GetCurrentProjectSettings()) {
    zoomer_->SetValue(project->getTimelineModel()->scale_factor);
  }
  timeline_->AddClip(0, preview);
  // AddClip has just fitted the scale to the widget's width, so the slider follows that level
  // rather than the stored factor. Fitting starts at level 0, which the slider lacks, hence the
  // lower bound of 1.
  zoomer_->SetValue(std::max(1, timeline_->tracksModel()->ZoomLevel()));
}

void TimelinePanel::SetTimelineEnabled(bool enabled, const PreviewFilePath& preview) {
  zoomer_->SetZoomEnabled(enabled, preview);
  if (!enabled) zoomer_->SetValue(1);
  timeline_->setEnabled(enabled);
}

void TimelinePanel::Clear() {
  timeline_->RemoveAllClips();
  zoomer_->SetValue(1);
  if (settings_->isVisible()) settings_->hide();
  // Comes last, so that a modified mark set while emptying the timeline does not survive.
  MainWindowHolder::SetProjectModified(false);
}

// Outside panorama mode the container opens with an empty dock, waiting for a selection. The
// timeline is told in both modes, as it has to drop or rebuild its keyframes.
void TimelinePanel::ApplyPreviewerMode() {
  if (ApplicationState::Instance().PreviewerMode() != ApplicationState::kPanorama) {
    if (settings_->isHidden()) settings_->show();
    dock_->HideAll();
  } else {
    settings_->hide();
  }
  timeline_->OnPreviewerModeChanged();
}

void TimelinePanel::ClearKeyframeSelection() { timeline_->keyframeModel()->clearSelected(); }

}  // namespace atelier
