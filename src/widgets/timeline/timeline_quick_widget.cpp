/*
 * Connects the QML scene with the tracks model, the keyframe model and the application state. The
 * constructor prepares resources, QML types and context properties, and only then loads the scene,
 * which relies on them. From then on pixel positions from the scene become milliseconds for the
 * player, and player times become cursor positions, both through the scale held by the tracks
 * model. Clip calls are passed on to that model, with negative indexes resolved here first.
 */
#include "widgets/timeline/timeline_quick_widget.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTime>
#include <QWheelEvent>
#include <QtQml>

#include "app/holder/main_window_base.h"
#include "app/holder/main_window_holder.h"
#include "key_frame/keyframe_model.h"
#include "models/project_settings.h"
#include "utilities/application_state.h"
#include "utilities/workspace_settings.h"
#include "widgets/kit/custom_message_box.h"
#include "widgets/kit/qml_view.h"
#include "widgets/kit/resources.h"
#include "widgets/timeline/timeline_items.h"
#include "widgets/timeline/timeline_tracks_model.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitTimelineResources() { Q_INIT_RESOURCE(timeline); }

namespace atelier {
namespace {

// The initializer of a function-local static runs once per process, so further widgets do not
// register the types again.
void RegisterSceneTypes() {
  static const bool registered = [] {
    qmlRegisterType<TimelinePlayhead>("Atelier.Timeline", 1, 0, "TimelinePlayhead");
    qmlRegisterType<TimelineWaveform>("Atelier.Timeline", 1, 0, "TimelineWaveform");
    return true;
  }();
  (void)registered;
}

}  // namespace

TimelineQuickWidget::TimelineQuickWidget(QWidget* parent)
    // The engine goes with the widget, after the scene it holds.
    : QQuickWidget(new QQmlEngine, parent), keyframes_(new KeyframeModel), tracks_(new TimelineTracksModel) {
  // QQuickWidget does not take ownership of an engine passed to its constructor, so this parent is
  // what gets the engine deleted.
  engine()->setParent(this);
  InitTimelineResources();
  InitWidgetKitResources();
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setObjectName("TimelineQuickWidget");

  engine()->addImportPath(QCoreApplication::applicationDirPath() + "/qml");
  RegisterSceneTypes();
  // These names must be set before LoadTimeline, or the scene's bindings would first be evaluated
  // without them.
  QQmlContext* context = rootContext();
  context->setContextProperty("settings", &WorkspaceSettings::Instance());
  context->setContextProperty("view", new QmlView(this));
  context->setContextProperty("TimelineQuickWidget", this);
  context->setContextProperty("TimelineModel", tracks_);
  context->setContextProperty("KeyFrameModel", keyframes_);

  setResizeMode(QQuickWidget::SizeRootObjectToView);
  setClearColor(palette().color(QPalette::Current, QPalette::Window));
  setFocusPolicy(Qt::StrongFocus);
  LoadTimeline(false);
  ConnectRoot();
}

TimelineQuickWidget::~TimelineQuickWidget() = default;

void TimelineQuickWidget::ConnectRoot() {
  QQuickItem* root = rootObject();
  // There is no root object while the scene is not loaded or has failed to load.
  if (!root) return;
  // The root's signals are declared in QML and unknown to the C++ compiler, so the string form of
  // connect is needed. A click on a clip and a drag of the cursor both clear the keyframe
  // selection.
  connect(root, SIGNAL(clipClicked()), this, SLOT(OnClipClicked()));
  connect(root, SIGNAL(cursorDragged()), this, SLOT(OnClipClicked()));
}

// The first call sets the source and skips the model reset. Later calls reset the model only, and
// a forced call does both.
void TimelineQuickWidget::LoadTimeline(bool force) {
  const bool load = source().isEmpty() || force;
  if (load) setSource(QUrl(QString::fromLatin1(kScene)));
  if (!load || force) tracks_->reload();
}

// Stores the clamped pixel position and derives the time from it. With 40 pixels per second, play
// rate 1 and a 10 second clip, the track is 400 pixels long: 100 gives 2500 ms, while 500 is cut
// to 400 and gives 10000 ms. The signal carries that time, not the pixels.
void TimelineQuickWidget::setPosition(int position) {
  const int clamped = std::min(position, tracks_->tracksAreaLength());
  position_ = clamped;
  current_time_ = tracks_->position2TimeMs(clamped);
  emit positionChanged(current_time_);
}

void TimelineQuickWidget::setCurrentTrack(int track) {
  // Values other than 0 and 1 are ignored and the current track stays.
  if (track == 0 || track == 1) current_track_ = track;
}

QString TimelineQuickWidget::timecode(int frames) const {
  // The cast drops the fraction: at 30 frames per second, frame 100 is 3.33 seconds and reads
  // 00:00:03. QTime wraps around after 24 hours.
  const int seconds = static_cast<int>(frames / tracks_->referenceFrameRate());
  return QTime(0, 0).addSecs(seconds).toString(Qt::TextDate);
}

void TimelineQuickWidget::OnVisibilityChanged(bool visible) {
  if (!visible) return;
  LoadTimeline(false);
  ConnectRoot();
}

// The timeline shows one file at a time, so the old clips go first. Fitting must follow the
// append, because it measures the new clip's length. The model accepts track 0 only; with another
// track the timeline ends up empty.
void TimelineQuickWidget::AddClip(int trackIndex, PreviewFilePath preview) {
  const int track = Track(trackIndex);
  tracks_->RemoveAllClips();
  tracks_->appendClip(track, preview);
  tracks_->FitZoomToWidth(width());
}

void TimelineQuickWidget::CopyClip(int trackIndex) { tracks_->CopyClip(Track(trackIndex), selection_); }

void TimelineQuickWidget::CutClip(int, int) {}

void TimelineQuickWidget::SplitClip(int trackIndex, int clipIndex) {
  int track = trackIndex, clip = clipIndex;
  // If either index is negative, both are replaced by a lookup on track 0 at the current position.
  // A lookup that finds nothing returns -1, and the check below then skips the split.
  if (track < 0 || clip < 0) {
    track = 0;
    clip = tracks_->ClipIndexAtPosition(0, static_cast<int>(position_));
  }
  if (track >= 0 && clip >= 0) tracks_->SplitClip(track, clip, static_cast<int>(position_));
}

void TimelineQuickWidget::RemoveClip(int trackIndex, int clipIndex) {
  if (trackIndex >= 0 && clipIndex >= 0) tracks_->RemoveClip(trackIndex, clipIndex);
}

// Returns position and time to zero without emitting positionChanged, so the player gets no seek
// request. The track length is never negative, so the minimum is 0.
void TimelineQuickWidget::RemoveAllClips() {
  position_ = std::min(0, tracks_->tracksAreaLength());
  current_time_ = tracks_->position2TimeMs(static_cast<int>(position_));
  tracks_->RemoveAllClips();
  keyframes_->RemoveAllKeyframeNodes();
}

void TimelineQuickWidget::OnTimeCodeChanged(qint64 currentTimeMs, bool isPlaying) {
  // While the user drags the playhead, the player's reports must not pull it away.
  if (dragging_) return;
  const double trimOutMs = tracks_->trimOut() * 1000.0;
  const double trimInMs = tracks_->trimIn() * 1000.0;
  // A trim-out of 0 means that none is set, so playback is then not held at an end.
  const bool pastTrimOut = tracks_->trimOut() > 0 && currentTimeMs > trimOutMs;
  // Past a set trim-out the current time holds the trim-out (milliseconds,
  // as everywhere else).
  current_time_ = pastTrimOut ? static_cast<int64_t>(trimOutMs) : currentTimeMs;
  // Loops only during playback. With trims at 5 and 8 seconds, 8200 ms jumps back, and so does
  // 3900 ms, but 4500 ms plays on: up to one second before the trim-in is tolerated.
  if (isPlaying && (pastTrimOut || currentTimeMs - trimInMs < -1000.0)) LoopToTrimStart();
  emit updateTimelineCursor(tracks_->timeMs2PositionFloor(currentTimeMs));
}

// The pixel position comes from the tracks model's trim-in, whereas the start sent to the player
// comes from the project: its timeline trim on the footage page, otherwise the previewed clip's
// configuration. Without a project or configuration the start is 0.
void TimelineQuickWidget::LoopToTrimStart() {
  position_ = tracks_->timeMs2PositionCeil(static_cast<qlonglong>(tracks_->trimIn() * 1000.0));
  auto& state = ApplicationState::Instance();
  int64_t start = 0;
  if (const auto project = state.GetCurrentProjectSettings()) {
    if (state.FootageListPage() == ApplicationState::kFootagePage) {
      start = project->getTimelineModel()->trim_start;
    } else if (const auto config =
                   project->getVortraSettings()->getClipConfig(static_cast<int64_t>(state.GetPreviewPath().clip_id))) {
      start = config->trim_start;
    }
  }
  emit loopPlayback(start);
}

void TimelineQuickWidget::OnTimelineZoomed(int value) {
  tracks_->SetZoomLevel(value);
  zoom_level_ = value;
}

void TimelineQuickWidget::OnClipClicked() { keyframes_->clearSelected(); }

void TimelineQuickWidget::OnPreviewerModeChanged() {
  auto& state = ApplicationState::Instance();
  if (state.PreviewerMode() == ApplicationState::kPanorama) {
    keyframes_->RemoveAllKeyframeNodes();
    return;
  }
  keyframes_->RestoreFromProject();
  if (const auto project = state.GetCurrentProjectSettings()) {
    // The project holds milliseconds, the model seconds. The setters return early on an equal
    // value, so restoring unchanged trims does not mark the project as modified.
    tracks_->setTrimIn(static_cast<double>(project->getTimelineModel()->trim_start) / 1000.0);
    tracks_->setTrimOut(static_cast<double>(project->getTimelineModel()->trim_end) / 1000.0);
  }
}

// Focus also reaches the scene, so that its keyframe row can take the
// Delete key.
void TimelineQuickWidget::focusInEvent(QFocusEvent* event) {
  QQuickWidget::focusInEvent(event);
  emit focusIn();
}

void TimelineQuickWidget::focusOutEvent(QFocusEvent* event) {
  QQuickWidget::focusOutEvent(event);
  // A popup such as a context menu takes the focus only for a while, so it is not reported as a
  // loss.
  if (event->reason() != Qt::PopupFocusReason) emit focusOut();
}

void TimelineQuickWidget::keyReleaseEvent(QKeyEvent* event) {
  auto& state = ApplicationState::Instance();
  if (state.PreviewerMode() == ApplicationState::kPanorama || event->key() != Qt::Key_Backspace) return;
  const QSet<QString> selection = state.GetKeyframeSelection();
  const QString title = QCoreApplication::applicationName();
  if (selection.isEmpty()) {
    CustomMessageBox::warning(MainWindowHolder::Get(), title, tr("Please select the key frame you want to delete!"),
                              QMessageBox::Ok);
    return;
  }
  // A dash in the name marks a transition between keyframes, which the user may not delete
  // directly.
  if (selection.begin()->contains('-')) {
    CustomMessageBox::warning(MainWindowHolder::Get(), title, tr("Transition can't be deleted manually!"),
                              QMessageBox::Ok);
    return;
  }
  keyframes_->deleteSelected();
  MainWindowHolder::SetProjectModified(true);
}

void TimelineQuickWidget::wheelEvent(QWheelEvent* event) {
  // angleDelta counts eighths of a degree: a usual wheel notch of 120 becomes 15. QPoint division
  // rounds, so a tiny delta such as 3 becomes 0 and the event is dropped.
  const QPoint degrees = event->angleDelta() / 8;
  if (degrees.isNull()) return;
  // The modifiers must match exactly; Ctrl together with Shift neither zooms nor scrolls.
  if (event->modifiers() == Qt::ControlModifier) {
    emit shouldScaleTimeline(degrees.y());
  } else if (event->modifiers() == Qt::NoModifier) {
    emit shouldScrollTimeline(degrees.y(), event->pixelDelta());
  }
}

}  // namespace atelier
