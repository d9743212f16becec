/*
 * Builds the row of transport controls, turns its clicks into signals and shows what the player
 * reports back. A click does not change the play icon itself: playClicked goes out, and the icon
 * follows when onPlayerStatusChanged comes in. An aspect choice runs from the menu through
 * kAspectEntries into the current project settings and out as aspectRatioChanged, while
 * UpdateAspectIcon reads it back from there. SetProjectActive, SetImageMode, OnAudioChanged and
 * OnPreviewerModeChanged enable and disable overlapping sets of buttons, so their order matters:
 * the last call wins.
 */
#include "widgets/player/player_tool_bar.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyleOption>
#include <QTime>
#include <QWidgetAction>

#include "app/holder/main_window_base.h"
#include "app/holder/main_window_holder.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "utilities/application_state.h"
#include "widgets/kit/custom_button.h"
#include "widgets/player/volume_control.h"

namespace atelier {

namespace {

// The aspect menu's entries: datum, the aspect type stored, icon.
struct AspectEntry {
  // Kept in the menu action's data and looked up again when the action fires; 235 stands for
  // 2.35:1.
  int datum;
  int type;
  const char* icon;
};
// Two separate numberings meet here: datum 4 is type 5 and datum 9 is type 2, so neither may be
// used for the other. Types 1 and 3 have no entry and cannot be picked from the menu.
constexpr AspectEntry kAspectEntries[] = {
    {1, 0, ":/player/ratio1"}, {4, 5, ":/player/ratio4"},    {9, 2, ":/player/ratio9"},
    {16, 6, ":/player/ratio16"}, {235, 4, ":/player/ratio235"},
};

// Returns a pointer into the constant table, so it stays valid and must not be freed; an unknown
// datum gives null.
const AspectEntry* EntryOfDatum(int datum) {
  for (const AspectEntry& entry : kAspectEntries) {
    if (entry.datum == datum) return &entry;
  }
  return nullptr;
}

// The way back from a stored type to its icon. Null for a type without an entry, such as 3.
const AspectEntry* EntryOfType(int type) {
  for (const AspectEntry& entry : kAspectEntries) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

}  // namespace

PlayerToolBar::PlayerToolBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("playerToolBar"));
  setFixedHeight(50);

  // The menus, connections and layout below use these pointers, so the buttons come first. The
  // order of creation does not set the place on screen; the layout does.
  markKeyframe_ =
      MakeButton(tr("Mark as key frame"), QStringLiteral(":/timeline/keyframe"), QStringLiteral("markKeyframeButton"));
  trimLeft_ = MakeButton(tr("Trim left"), QStringLiteral(":/player/trimleft"), QStringLiteral("trimLeftButton"));
  trimBegin_ =
      MakeButton(tr("Trim begin Position"), QStringLiteral(":/player/trimstart"), QStringLiteral("trimBeginButton"));
  play_ = MakeButton(tr("Play or pause"), QStringLiteral(":/player/play"), QStringLiteral("playButton"));
  trimEnd_ = MakeButton(tr("Trim end Position"), QStringLiteral(":/player/trimend"), QStringLiteral("trimEndButton"));
  trimRight_ = MakeButton(tr("Trim right"), QStringLiteral(":/player/trimright"), QStringLiteral("trimRightButton"));
  snapshot_ = MakeButton(tr("Take snapshot"), QStringLiteral(":/player/snapshot"), QStringLiteral("snapshotButton"));
  aspect_ = MakeButton(tr("Aspect Ratio"), QStringLiteral(":/player/ratio16"), QStringLiteral("aspectRatioButton"));
  volume_ = MakeButton(tr("Play volume"), QStringLiteral(":/player/volume"), QStringLiteral("volumeButton"));
  fullScreen_ =
      MakeButton(tr("Full screen"), QStringLiteral(":/player/fullscreen"), QStringLiteral("fullScreenButton"));
  // Both wait for a later call: the key-frame button for capture mode, the volume button for
  // SetProjectActive or OnAudioChanged.
  markKeyframe_->setDisabled(true);
  volume_->setDisabled(true);
  // Hidden until SetProjectActive or OnPreviewerModeChanged shows it. Its ratio16 icon matches the
  // starting aspectType_ of 6.
  aspect_->hide();

  timeLabel_ = new QLabel(QStringLiteral("00:00:00/00:00:00"), this);
  timeLabel_->setObjectName(QStringLiteral("timeLabel"));

  volumeMenu_ = new QMenu(this);
  volumeMenu_->installEventFilter(this);
  volumeControl_ = new VolumeControl(volume_);
  auto* volumeAction = new QWidgetAction(volumeMenu_);
  // The action takes ownership of the control, which therefore lives as long as volumeMenu_, the
  // action's parent.
  volumeAction->setDefaultWidget(volumeControl_);
  volumeMenu_->addAction(volumeAction);
  volume_->setMenu(volumeMenu_);

  aspectMenu_ = new QMenu(this);
  aspectMenu_->setObjectName(QStringLiteral("aspectRatioSwitcher"));
  aspectMenu_->installEventFilter(this);
  aspect_->setMenu(aspectMenu_);
  const struct {
    int datum;
    QString text;
  } actions[] = {{1, tr("Ratio 1:1")}, {4, tr("Ratio 4:3")}, {9, tr("Ratio 9:16")}, {16, tr("Ratio 16:9")},
                 {235, tr("Ratio 2.35:1")}};
  QList<QAction*> aspectActions;
  for (const auto& a : actions) {
    // The result of EntryOfDatum is used unchecked, so a ratio added to the list above needs an
    // entry in kAspectEntries too. The bar is the action's parent, so clearing the menu takes the
    // action out without deleting it.
    auto* action = new QAction(QIcon(QString::fromLatin1(EntryOfDatum(a.datum)->icon)), a.text, this);
    action->setData(a.datum);
    connect(action, &QAction::triggered, this, &PlayerToolBar::onChooseAspectRatio);
    aspectActions << action;
  }
  // The menu is filled each time it opens, because the footage list page may have changed since
  // the last time. The list of actions is captured by value, as the constructor's own copy is gone
  // by then.
  connect(aspectMenu_, &QMenu::aboutToShow, this, [this, aspectActions] {
    const bool clipList = ApplicationState::Instance().FootageListPage() == ApplicationState::kTrackedClipsPage;
    // 1:1, 9:16 and 16:9 always; 4:3 and 2.35:1 outside the clip list.
    for (QAction* action : aspectActions) {
      const int datum = action->data().toInt();
      if (!clipList || datum == 1 || datum == 9 || datum == 16) aspectMenu_->addAction(action);
    }
  });
  connect(aspectMenu_, &QMenu::aboutToHide, this, [this] {
    // Without this, 4:3 and 2.35:1 added on another page would still be there when the menu opens
    // on the clip list.
    aspectMenu_->clear();
    aspect_->setDisabled(false);
  });
  connect(volumeMenu_, &QMenu::aboutToHide, this, [this] { volume_->setDisabled(false); });

  connect(markKeyframe_, &QPushButton::clicked, this, &PlayerToolBar::AddKeyframeBtnClicked);
  connect(trimLeft_, &QPushButton::clicked, this, &PlayerToolBar::trimLeftClicked);
  connect(trimBegin_, &QPushButton::clicked, this, &PlayerToolBar::seekToBeginClicked);
  connect(play_, &QPushButton::clicked, this, &PlayerToolBar::playClicked);
  connect(trimEnd_, &QPushButton::clicked, this, &PlayerToolBar::seekToEndClicked);
  connect(trimRight_, &QPushButton::clicked, this, &PlayerToolBar::trimRightClicked);
  connect(snapshot_, &QPushButton::clicked, this, &PlayerToolBar::takeSnapshotClicked);
  // Full screen and volume pass through slots of the bar, which also move the focus or change the
  // icon; the clicks above go straight out as signals.
  connect(fullScreen_, &QPushButton::clicked, this, &PlayerToolBar::OnFullScreenClicked);
  connect(volumeControl_, &VolumeControl::adjustVolume, this, &PlayerToolBar::OnVolumeAdjusted);

  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(10);
  layout->setContentsMargins(8, 0, 8, 0);
  layout->addWidget(markKeyframe_);
  layout->addWidget(timeLabel_);
  // This stretch and the equal one after the transport buttons share the spare width, which keeps
  // that group between the two ends. While aspect_ is hidden it takes no room.
  layout->addStretch(1);
  for (QWidget* w : {static_cast<QWidget*>(trimLeft_), static_cast<QWidget*>(trimBegin_),
                     static_cast<QWidget*>(play_), static_cast<QWidget*>(trimEnd_),
                     static_cast<QWidget*>(trimRight_), static_cast<QWidget*>(snapshot_),
                     static_cast<QWidget*>(aspect_)}) {
    layout->addWidget(w);
  }
  layout->addStretch(1);
  layout->addWidget(volume_);
  layout->addWidget(fullScreen_);
}

// Makes an enabled button of fixed size owned by the bar; the constructor disables the exceptions
// afterwards. The object name lets style sheets and findChild address it.
CustomButton* PlayerToolBar::MakeButton(const QString& tooltip, const QString& icon, const QString& name) {
  auto* button = new CustomButton(tooltip, icon, this);
  button->setObjectName(name);
  button->setFixedSize(24, 24);
  button->setDisabled(false);
  return button;
}

// ---- time code ---------------------------------------------------------------

QString PlayerToolBar::FormatTime(int64_t ms) {
  // The division drops the rest of a second: 4999 ms gives 4 s, shown as 00:00:04. QTime wraps at
  // midnight, so the text is a true duration only below 24 hours.
  return QTime(0, 0, 0).addSecs(static_cast<int>(ms / 1000)).toString();
}

// Changes only the label; duration_ keeps the value of the last onPlayerPrepared.
void PlayerToolBar::onSetTimeCode(int64_t currentMs, int64_t durationMs) {
  timeLabel_->setText(QStringLiteral("%1/%2").arg(FormatTime(currentMs), FormatTime(durationMs)));
}

// Sets icon, stored duration and label together. The position reads zero until the next
// onSetTimeCode.
void PlayerToolBar::onPlayerPrepared(int64_t durationMs, bool isPlaying) {
  onPlayerStatusChanged(isPlaying);
  duration_ = durationMs;
  timeLabel_->setText(QStringLiteral("00:00:00/%1").arg(FormatTime(durationMs)));
}

// Zero and not playing take the same path as a real file, which brings back the play icon, the
// zero time code and a duration_ of 0.
void PlayerToolBar::onResetStates() { onPlayerPrepared(0, false); }

// Clears the label alone; the play icon and duration_ are left as they are.
void PlayerToolBar::onPlayerPreviewerRecreated() { timeLabel_->setText(QStringLiteral("00:00:00/00:00:00")); }

void PlayerToolBar::onPlayerSeekCompleted() {}

void PlayerToolBar::onPlayerStatusChanged(bool isPlaying) {
  play_->setIconBasePath(isPlaying ? QStringLiteral(":/player/pause") : QStringLiteral(":/player/play"));
}

// Goes through the real button, so playClicked is emitted as for a user's click. A disabled button
// ignores click(), so nothing happens while SetImageMode has play switched off.
void PlayerToolBar::onFakePlayClicked() { play_->click(); }

// ---- state of the previewed item -------------------------------------------

bool PlayerToolBar::IsBulletTimeFile() const {
  const QString path = ApplicationState::Instance().GetPreviewPath().GetFirstFile();
  if (path.isEmpty()) return false;
  const auto metadata = MetadataCache::Instance().TryGet(path, true);
  return metadata && metadata->IsVideo() && metadata->IsBulletTime();
}

// Marking key frames is disabled here whatever `active` says; OnPreviewerModeChanged enables it in
// capture mode. Full screen stays available without an active project.
void PlayerToolBar::SetProjectActive(bool active, const PreviewFilePath& record) {
  for (CustomButton* button : {play_, trimBegin_, trimEnd_, trimLeft_, trimRight_, snapshot_}) {
    button->setDisabled(!active);
  }
  markKeyframe_->setDisabled(true);
  fullScreen_->setDisabled(false);

  // A record without a first file is looked up by its own path. With no path or no metadata both
  // flags below are false, which leaves the volume button disabled.
  const QString path = record.GetFirstFile().isEmpty() ? record.GetPath() : record.GetFirstFile();
  const auto metadata = path.isEmpty() ? nullptr : MetadataCache::Instance().TryGet(path, true);
  const bool video = metadata && metadata->IsVideo();
  const bool bulletTime = video && metadata->IsBulletTime();
  volume_->setDisabled(!active || !video || bulletTime);

  // A tracked clip shows the aspect button even when inactive, though disabled by the last line; a
  // bullet-time video of another kind shows it only when active. The icon is updated first, so the
  // button appears with the stored ratio.
  if ((active && bulletTime) || record.kind == PreviewFilePath::kTrackedClip) {
    UpdateAspectIcon();
    aspect_->show();
  } else {
    aspect_->hide();
  }
  aspect_->setDisabled(!active);
}

// The label turns transparent instead of hidden, so it keeps its place and the other controls do
// not shift. For a video the buttons are enabled without regard to the `active` last given to
// SetProjectActive, so the later of the two calls decides.
void PlayerToolBar::SetImageMode(bool isImage) {
  timeLabel_->setStyleSheet(isImage ? QStringLiteral("color: transparent;")
                                    : QStringLiteral("color: rgba(255, 255, 255, 0.8);"));
  for (CustomButton* button : {trimBegin_, trimEnd_, trimLeft_, trimRight_, play_}) button->setDisabled(isImage);
}

// The focus leaves the full-screen button once the signal's direct receivers have run. A disabled
// play button cannot take it, so the bar does.
void PlayerToolBar::OnFullScreenClicked() {
  emit fullScreenMode();
  if (play_->isEnabled()) {
    play_->setFocus(Qt::OtherFocusReason);
  } else {
    setFocus(Qt::OtherFocusReason);
  }
}

void PlayerToolBar::SetFullScreenIcon(bool fullScreen) {
  fullScreen_->setIconBasePath(fullScreen ? QStringLiteral(":/player/quit_fullscreen")
                                          : QStringLiteral(":/player/fullscreen"));
}

// ---- aspect ratio --------------------------------------------------------------

void PlayerToolBar::onChooseAspectRatio() {
  // The type comes from the action that sent the signal: 2.35:1 carries datum 235, which becomes
  // type 4. Called without such a sender, the method keeps aspectType_ but still marks the project
  // modified and emits.
  const auto* action = qobject_cast<QAction*>(sender());
  const AspectEntry* entry = action ? EntryOfDatum(action->data().toInt()) : nullptr;
  if (entry) {
    aspectType_ = entry->type;
    aspect_->setIconBasePath(QString::fromLatin1(entry->icon));
  }
  MainWindowHolder::SetProjectModified(true);
  aspect_->setDisabled(false);
  auto& state = ApplicationState::Instance();
  if (const auto settings = state.GetCurrentProjectSettings()) {
    // The ratio belongs to the page it was chosen on, so the footage timeline and the tracked
    // clips keep separate values. On another page nothing is stored, yet the signal still goes
    // out.
    if (state.FootageListPage() == ApplicationState::kFootagePage) {
      settings->getTimelineModel()->aspect_type = static_cast<uint32_t>(aspectType_);
    } else if (state.FootageListPage() == ApplicationState::kTrackedClipsPage) {
      settings->getVortraSettings()->aspect_type = aspectType_;
    }
  }
  emit aspectRatioChanged(aspectType_);
}

// Takes the type from the timeline on the footage page and from the Vortra settings on other
// pages; without project settings it is 6, 16:9. A type without an icon, such as 3, is still taken
// into aspectType_ while the old icon stays.
void PlayerToolBar::UpdateAspectIcon() {
  auto& state = ApplicationState::Instance();
  const auto settings = state.GetCurrentProjectSettings();
  int type = 6;
  if (state.FootageListPage() == ApplicationState::kFootagePage) {
    if (settings) type = static_cast<int>(settings->getTimelineModel()->aspect_type);
  } else if (settings) {
    type = settings->getVortraSettings()->aspect_type;
  }
  aspectType_ = type;
  if (const AspectEntry* entry = EntryOfType(type)) aspect_->setIconBasePath(QString::fromLatin1(entry->icon));
}

// Reads the mode from ApplicationState, so it must be written there before this call. In capture
// mode the button shows the project's ratio; otherwise only a bullet-time video keeps the button.
void PlayerToolBar::OnPreviewerModeChanged() {
  const bool capture = ApplicationState::Instance().PreviewerMode() == ApplicationState::kCapture;
  markKeyframe_->setDisabled(!capture);
  if (capture) {
    UpdateAspectIcon();
    aspect_->show();
  } else if (IsBulletTimeFile()) {
    aspect_->setIconBasePath(QStringLiteral(":/player/ratio16"));
    aspect_->show();
  } else {
    aspect_->hide();
  }
}

// ---- volume ---------------------------------------------------------------------

void PlayerToolBar::OnVolumeAdjusted(int volume) {
  volume_->setIconBasePath(volume == 0 ? QStringLiteral(":/player/mute") : QStringLiteral(":/player/volume"));
  emit volumeChanged(volume);
}

// PlayerWidget passes 1, -1 and 0 from its volume slots. The change is made in volumeControl_,
// which is also where GetVolume reads.
void PlayerToolBar::ApplyVolumeKey(int key) {
  if (key == 0) {
    volumeControl_->SetVolume(0);
  } else if (key == 1) {
    volumeControl_->VolumeUp();
  } else {
    volumeControl_->VolumeDown();
  }
}

int PlayerToolBar::GetVolume() const { return volumeControl_->GetVolume(); }

void PlayerToolBar::OnAudioChanged(bool hasAudio) { volume_->setDisabled(!hasAudio); }

void PlayerToolBar::SetSoundDeviceMissing(bool missing) {
  // PlayerWidget asks about once a second, so most calls may bring no change. Without this return
  // a second call with true would save the warning as the button's own tip, and that would come
  // back later.
  if (missing == soundDeviceMissing_) return;
  soundDeviceMissing_ = missing;
  volume_->setProperty("noSoundDevice", missing);
  if (missing) {
    volumeToolTip_ = volume_->toolTip();
    volume_->setToolTip(tr("No sound device: the video plays without sound"));
  } else {
    volume_->setToolTip(volumeToolTip_);
  }
}

// ---- popups and painting ----------------------------------------------------------

bool PlayerToolBar::eventFilter(QObject* watched, QEvent* event) {
  // Qt opens the popup under its button, so going up by the button's height and its own puts it
  // above, centred. With a 24 by 24 button and a menu of 100 by 120 at y 500, x moves by -38 and y
  // becomes 356. In full screen, or without a main window, the menu stays where Qt put it.
  if (event->type() == QEvent::Show && (watched == volumeMenu_ || watched == aspectMenu_)) {
    MainWindowBase* window = MainWindowHolder::Get();
    if (window && !window->isFullScreen()) {
      auto* menu = static_cast<QMenu*>(watched);
      const QWidget* button = watched == volumeMenu_ ? volume_ : aspect_;
      menu->move(menu->x() + (button->width() - menu->width()) / 2,
                 menu->y() - button->height() - menu->height());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// A plain QWidget subclass does not draw its style sheet background by itself; this primitive does
// it.
void PlayerToolBar::paintEvent(QPaintEvent* /*event*/) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

}  // namespace atelier
