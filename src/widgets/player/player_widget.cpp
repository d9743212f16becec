/*
 * Joins the switcher, the canvas and the tool bar into one player and carries signals between
 * them. A new file enters through OnPreviewFile, which resets the tool bar, picks the view's ratio
 * and hands the record to the canvas; the canvas then reports status, duration and time back to
 * the tool bar. PlayerResizer keeps the last ratio and fits the view again when the ratio or the
 * canvas size changes. The volume lives in both canvas and tool bar, so both are moved together. A
 * small frameless loading dialog stands apart from all this.
 */
#include "widgets/player/player_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaType>
#include <QMovie>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>

#include "Source/Asset.h"
#include "av_toolbox/audio/al_audio_render.h"
#include "models/capture_options.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "models/view_param.h"
#include "project/rendering/project_render_delegate.h"
#include "utilities/application_state.h"
#include "utilities/workspace_settings.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_switcher.h"

namespace atelier {

namespace {

// How often the volume button looks whether there is a sound device.
constexpr int kSoundDeviceCheckMs = 1000;

// The project settings of the group of the file `metadata` describes.
std::shared_ptr<ProjectSettings> SettingsOf(const std::shared_ptr<KorvaMetadata>& metadata, const QString& path) {
  // The group named by the metadata comes first; the search by path serves files without metadata
  // or without a group. Callers must expect null.
  std::shared_ptr<SourceGroup> group = metadata ? metadata->GetSourceGroup() : nullptr;
  if (!group) {
    if (const auto groups = SourceGroupManager::ApplicationManager()) group = groups->Find(path);
  }
  return group ? group->GetProjectSettings() : nullptr;
}

}  // namespace

// ---- resizer ---------------------------------------------------------------

PlayerResizer::PlayerResizer(QObject* parent) : QObject(parent) {}

// Turns the type into a pair of numbers and leaves the rest to SetRatio.
void PlayerResizer::SetAspectType(AspectRatioType type, QSize size) { SetRatio(AspectRatio::GetRatio(type), size); }

// An unchanged ratio returns early, so `size` is then not looked at; a new canvas size arrives
// through eventFilter instead. Pairs are compared as they are: 16:9 and 3840:2160 count as
// different.
void PlayerResizer::SetRatio(std::pair<int, int> ratio, QSize size) {
  if (ratio.first == width_ && ratio.second == height_) return;
  width_ = ratio.first;
  height_ = ratio.second;
  FitView(size);
}

// Finds the largest view of the ratio that fits into `size`. For 16:9 in 1000 by 500 the full
// height needs 16 * 500 / 9 = 888 of width, which fits, so the view is 888 by 500. In 800 by 600
// it would need 1066, so the full width is used and the height is 9 * 800 / 16 = 450.
void PlayerResizer::FitView(QSize size) {
  // A zero side would divide by zero below, and without a target there is nothing to place.
  if (width_ == 0 || height_ == 0 || !canvas_) return;
  const int w = size.width();
  const int h = size.height();
  // Multiplying first matters in whole numbers: 16 / 9 alone would be 1.
  const int widthAtHeight = width_ * h / height_;
  if (w >= widthAtHeight) {
    canvas_->PlaceView(widthAtHeight, h);
    return;
  }
  const int heightAtWidth = height_ * w / width_;
  if (canvas_->height() == heightAtWidth) return;
  canvas_->PlaceView(w, heightAtWidth);
}

bool PlayerResizer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == canvas_ && event->type() == QEvent::Resize) {
    FitView(static_cast<QResizeEvent*>(event)->size());
    // The event ends here, so the canvas's own resize handler does not run for it; the fitting
    // above takes its place.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// ---- player widget ------------------------------------------------------------

PlayerWidget::PlayerWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("playerWidget"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Registered by name so that queued connections can carry these types. PreviewFilePath gets both
  // spellings, because a signal may name it with or without the namespace.
  qRegisterMetaType<int>("PreviewerMode");
  qRegisterMetaType<PreviewFilePath>("PreviewFilePath");
  qRegisterMetaType<PreviewFilePath>("atelier::PreviewFilePath");
  qRegisterMetaType<int64_t>("int64_t");

  switcher_ = new PlayerSwitcher(this);
  toolBar_ = new PlayerToolBar(this);
  toolBar_->setMinimumHeight(50);
  canvas_ = new PlayerCanvas(this);
  canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  resizer_ = new PlayerResizer(this);
  // The filter compares against this target, so without it resize events would pass by unused.
  resizer_->SetTarget(canvas_);
  canvas_->installEventFilter(resizer_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(switcher_);
  layout->addWidget(canvas_);
  layout->addWidget(toolBar_);

  // Play runs in a circle: the tool bar asks the canvas, and the icon changes when
  // playerStatusChanged comes back. Mode, field of view, distance and ratio stop at this widget
  // first, because more than one part or the render delegate is involved.
  connect(switcher_, &PlayerSwitcher::PreviewerModeChanged, this, &PlayerWidget::OnPreviewerModeChanged);
  connect(switcher_, &PlayerSwitcher::projectionModeChanged, canvas_, &PlayerCanvas::OnPanoModeChanged);
  connect(switcher_, &PlayerSwitcher::fovChanged, this, &PlayerWidget::OnFovChanged);
  connect(switcher_, &PlayerSwitcher::distanceChanged, this, &PlayerWidget::OnDistanceChanged);
  // Whether the sound has a device to go to: read from the audio output
  // now and then (a cheap flag), shown on the volume button.
  auto* soundCheck = new QTimer(this);
  soundCheck->setInterval(kSoundDeviceCheckMs);
  connect(soundCheck, &QTimer::timeout, this,
          [this] { toolBar_->SetSoundDeviceMissing(kor::ALAudioRender::SoundDeviceMissing()); });
  // The timer is a child of this widget and ends with it. Repeated equal answers cost little, as
  // the tool bar returns at once.
  soundCheck->start();
  connect(toolBar_, &PlayerToolBar::aspectRatioChanged, this, &PlayerWidget::OnAspectRatioChanged);
  connect(toolBar_, &PlayerToolBar::playClicked, canvas_, &PlayerCanvas::OnPlayClicked);
  connect(toolBar_, &PlayerToolBar::seekToBeginClicked, this, &PlayerWidget::seekToTrimBegin);
  connect(toolBar_, &PlayerToolBar::seekToEndClicked, this, &PlayerWidget::seekToTrimEnd);
  connect(toolBar_, &PlayerToolBar::volumeChanged, canvas_, &PlayerCanvas::OnVolumeChanged);
  connect(toolBar_, &PlayerToolBar::fullScreenMode, this, &PlayerWidget::fullScreenMode);
  connect(canvas_, &PlayerCanvas::playerStatusChanged, toolBar_, &PlayerToolBar::onPlayerStatusChanged);
  connect(canvas_, &PlayerCanvas::playerStatusChanged, this, &PlayerWidget::playerStatusChanged);
  connect(canvas_, &PlayerCanvas::playerPrepareFinished, toolBar_, &PlayerToolBar::onPlayerPrepared);
  connect(canvas_, &PlayerCanvas::playerPlayCompleted, this, &PlayerWidget::OnPlayCompleted);
  connect(canvas_, &PlayerCanvas::playerSeekCompleted, toolBar_, &PlayerToolBar::onPlayerSeekCompleted);
  connect(canvas_, &PlayerCanvas::playerSeekCompleted, this, &PlayerWidget::OnUpdateTimeCode);
  connect(canvas_, &PlayerCanvas::playerPreviewerRecreated, toolBar_, &PlayerToolBar::onPlayerPreviewerRecreated);
  connect(canvas_, &PlayerCanvas::timeCodeChanged, this, &PlayerWidget::OnUpdateTimeCode);
  connect(canvas_, &PlayerCanvas::audioChanged, toolBar_, &PlayerToolBar::OnAudioChanged);
}

void PlayerWidget::OnPlayCompleted() {
  // Without looping the play button is clicked: the canvas, still playing,
  // pauses and the tool bar shows the play icon. One the user paused since
  // the end was reached stays paused.
  if (!WorkspaceSettings::Instance().GetLoopPlayback() && canvas_->IsPlaying()) toolBar_->onFakePlayClicked();
}

void PlayerWidget::SetProjectActive(bool active, const PreviewFilePath& record) {
  toolBar_->SetProjectActive(active, record);
  switcher_->SetProjectActive(active, record);
}

void PlayerWidget::ApplyViewRatio(std::pair<int, int> ratio) { resizer_->SetRatio(ratio, canvas_->GetViewportSize()); }

// An empty path leaves the current preview alone. A file without metadata is shown like a photo:
// the switcher keeps its setup, play and trim are off and the view cannot be steered.
void PlayerWidget::OnPreviewFile(const PreviewFilePath& record) {
  if (record.GetPath().isEmpty()) return;
  // Comes before the canvas gets the record, since the canvas fills the tool bar again through
  // playerPrepareFinished; a later reset could wipe the new duration.
  toolBar_->onResetStates();
  const QString first = record.GetFirstFile().isEmpty() ? record.GetPath() : record.GetFirstFile();
  const auto metadata = MetadataCache::Instance().TryGet(first, true);
  if (metadata) switcher_->ConfigureForFile(metadata);
  resizer_->SetRatio(GetPreviewRatio(record), canvas_->GetViewportSize());
  const bool video = metadata && metadata->IsVideo();
  toolBar_->SetImageMode(!video);
  canvas_->SetPreviewPath(record, video);
  const bool steerable = metadata && !metadata->IsBulletTime() && metadata->capture_kind_ != 2 &&
                         record.kind != PreviewFilePath::kTrackedClip;
  canvas_->SetInputEnabled(steerable);
  // The tool bar counts in percent and the canvas gets a fraction: 40 becomes 0.4. Dividing by the
  // whole number 100 would give 0 for values below 100.
  canvas_->SetVolume(toolBar_->GetVolume() / 100.0);
}

// The first matching case wins, so the order of the tests is part of the result. The pair may be a
// small ratio or a size in pixels, such as 3840 and 2160; FitView only uses the proportion.
std::pair<int, int> PlayerWidget::GetPreviewRatio(const PreviewFilePath& record) {
  const QString first = record.GetFirstFile().isEmpty() ? record.GetPath() : record.GetFirstFile();
  const auto metadata = MetadataCache::Instance().TryGet(first, true);
  const auto settings = SettingsOf(metadata, first);
  const int timelineType = settings ? static_cast<int>(settings->getTimelineModel()->aspect_type) : 6;
  const bool zippa = metadata && metadata->camera_model_ == zetrender::kCameraModelZippa;
  // Stands before the metadata test, so in capture mode a file without metadata still gets the
  // timeline's ratio, or 16:9 without settings.
  if (ApplicationState::Instance().PreviewerMode() == ApplicationState::kCapture || zippa) {
    return AspectRatio::GetRatio(timelineType);
  }
  if (!metadata) return AspectRatio::GetRatio(3);
  // Tested before the clip kind, so a tracked clip of a bullet-time video follows the timeline,
  // not the Vortra settings.
  if (metadata->IsVideo() && metadata->IsBulletTime()) return AspectRatio::GetRatio(timelineType);
  // A tracked clip without project settings falls through to the cases below.
  if (settings && record.kind == PreviewFilePath::kTrackedClip) {
    return AspectRatio::GetRatio(settings->getVortraSettings()->aspect_type);
  }
  if (metadata->capture_kind_ == 3) return {2, 1};
  const auto resolution = metadata->GetResolution();
  // Falls back to 2:1, so that a missing or zero resolution does not reach the resizer, which
  // would then place no view.
  if (!resolution || resolution->width <= 0 || resolution->height <= 0) return {2, 1};
  return {resolution->width, resolution->height};
}

// Needs the new mode in ApplicationState already, as the ratio and the tool bar read it from
// there. Without project settings nothing is passed on, not even the signal.
void PlayerWidget::OnPreviewerModeChanged() {
  auto& state = ApplicationState::Instance();
  if (!state.GetCurrentProjectSettings()) return;
  resizer_->SetRatio(GetPreviewRatio(state.GetPreviewPath()), canvas_->GetViewportSize());
  toolBar_->OnPreviewerModeChanged();
  // A playing preview is paused through the play button before the canvas is told of the new mode,
  // which happens last, after direct receivers of previewerModeChanged.
  if (canvas_->IsPlaying()) toolBar_->onFakePlayClicked();
  emit previewerModeChanged();
  canvas_->OnPreviewerModeChanged();
}

void PlayerWidget::OnAspectRatioChanged(AspectRatioType ratioType) { resizer_->SetAspectType(ratioType, canvas_->size()); }

// Serves both a finished seek and a time code change. Position and duration are read from the
// canvas, and the label and the signal get the same position.
void PlayerWidget::OnUpdateTimeCode() {
  const int64_t position = canvas_->GetCurrentTime();
  const int64_t duration = canvas_->GetDuration();
  toolBar_->onSetTimeCode(position, duration);
  emit timeCodeChanged(position, canvas_->IsPlaying());
}

// Canvas and tool bar step separately and must move together: OnPreviewFile sends the tool bar's
// volume to the canvas, so a step missed there would be undone by the next file. The same holds
// for the two methods below.
void PlayerWidget::OnVolumeUp() {
  canvas_->OnVolumeLevelUp();
  toolBar_->ApplyVolumeKey(1);
}

void PlayerWidget::OnVolumeDown() {
  canvas_->OnVolumeLevelDown();
  toolBar_->ApplyVolumeKey(-1);
}

void PlayerWidget::OnVolumeMute() {
  canvas_->OnVolumeMute();
  toolBar_->ApplyVolumeKey(0);
}

// Goes back to a zero time code and the 2:1 ratio, the one also used for a file without metadata.
// Which buttons are enabled is left to SetProjectActive.
void PlayerWidget::OnFootageCleared() {
  toolBar_->onResetStates();
  resizer_->SetAspectType(3, canvas_->GetViewportSize());
  canvas_->ClearPreview();
}

// Without a render delegate the value is dropped; it is not kept for a later one.
// OnDistanceChanged works alike.
void PlayerWidget::OnFovChanged(float fov) {
  if (const auto delegate = canvas_->GetRenderDelegate()) delegate->SetFov(fov);
}

void PlayerWidget::OnDistanceChanged(float dist) {
  if (const auto delegate = canvas_->GetRenderDelegate()) delegate->SetDistance(dist);
}

// Needed for the style sheet background, as in the tool bar.
void PlayerWidget::paintEvent(QPaintEvent* /*event*/) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// ---- loading box -----------------------------------------------------------------

LoadingWidget::LoadingWidget(QWidget* parent) : QDialog(parent) {
  // Adds to the dialog's flags instead of replacing them, so it stays a dialog. Window modality
  // blocks the parent window, not the whole application.
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setWindowModality(Qt::WindowModal);
  auto* layout = new QHBoxLayout(this);
  auto* label = new QLabel(this);
  movie_ = new QMovie(QStringLiteral(":/base/Loading"), QByteArray(), this);
  // The label does not take ownership of the movie; the dialog, its parent, deletes it.
  label->setMovie(movie_);
  layout->addWidget(label);
  // Runs from construction on, so the animation is already moving when the dialog is shown.
  movie_->start();
}

}  // namespace atelier
