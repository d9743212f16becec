#pragma once
// The transport bar under the player canvas: mark-keyframe button, time
// label, trim and seek buttons, play or pause, snapshot, aspect-ratio menu,
// volume popup and full screen. Clicks become signals; the player's state
// comes back through the slots (icon, time code, enabled buttons). The
// aspect ratio chosen is kept in the previewed item's project.
//
//   atelier::PlayerToolBar bar;
//   connect(&bar, &PlayerToolBar::playClicked, canvas, &PlayerCanvas::OnPlayClicked);
//   bar.SetProjectActive(true, record);
//   bar.onPlayerPrepared(4000, true);   // pause icon, "00:00:00/00:00:04"
//
// GUI thread only.
#include <cstdint>

#include <QWidget>

#include "models/source_group.h"

class QLabel;
class QMenu;

namespace atelier {

class CustomButton;
class VolumeControl;

// AspectRatioType values: 0 1:1, 1 1:2, 2 9:16, 3 2:1, 4 2.35:1, 5 4:3,
// 6 16:9 (anything else reads as 16:9).
using AspectRatioType = int;

class PlayerToolBar : public QWidget {
  Q_OBJECT

 public:
  explicit PlayerToolBar(QWidget* parent = nullptr);

  void SetProjectActive(bool active, const PreviewFilePath& record);
  // A photo: transparent time label, play and trim controls off.
  void SetImageMode(bool isImage);
  void SetFullScreenIcon(bool fullScreen);
  // 0 mutes, 1 one step up, anything else one step down.
  void ApplyVolumeKey(int key);
  int GetVolume() const;
  void UpdateAspectIcon();

  // "HH:mm:ss" of the whole seconds of `ms`.
  static QString FormatTime(int64_t ms);

  CustomButton* GetMarkKeyframeButton() const { return markKeyframe_; }
  CustomButton* GetTrimLeftButton() const { return trimLeft_; }
  CustomButton* GetTrimBeginButton() const { return trimBegin_; }
  CustomButton* GetPlayButton() const { return play_; }
  CustomButton* GetTrimEndButton() const { return trimEnd_; }
  CustomButton* GetTrimRightButton() const { return trimRight_; }
  CustomButton* GetSnapshotButton() const { return snapshot_; }
  CustomButton* GetAspectButton() const { return aspect_; }
  CustomButton* GetVolumeButton() const { return volume_; }
  CustomButton* GetFullScreenButton() const { return fullScreen_; }
  QLabel* GetTimeLabel() const { return timeLabel_; }
  QMenu* GetAspectMenu() const { return aspectMenu_; }
  QMenu* GetVolumeMenu() const { return volumeMenu_; }
  VolumeControl* GetVolumeControl() const { return volumeControl_; }
  int64_t GetDuration() const { return duration_; }
  AspectRatioType GetAspectType() const { return aspectType_; }

 signals:
  void playClicked();
  void seekToBeginClicked();
  void seekToEndClicked();
  void trimLeftClicked();
  void trimRightClicked();
  void takeSnapshotClicked();
  void volumeChanged(int volume);
  void fullScreenMode();
  void aspectRatioChanged(atelier::AspectRatioType ratioType);
  void AddKeyframeBtnClicked();

 public slots:
  void onPlayerStatusChanged(bool isPlaying);
  void onPlayerPrepared(int64_t durationMs, bool isPlaying);
  void onPlayerSeekCompleted();
  void onPlayerPreviewerRecreated();
  void onSetTimeCode(int64_t currentMs, int64_t durationMs);
  void onResetStates();
  void onFakePlayClicked();
  void OnPreviewerModeChanged();
  void onChooseAspectRatio();
  void OnAudioChanged(bool hasAudio);
  // The volume button tells, in its tool tip, that there is no sound
  // device and the video plays without sound; its own tip comes back once
  // a device is there again.
  void SetSoundDeviceMissing(bool missing);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  CustomButton* MakeButton(const QString& tooltip, const QString& icon, const QString& name);
  void FillAspectMenu();
  void OnFullScreenClicked();
  void OnVolumeAdjusted(int volume);
  bool IsBulletTimeFile() const;

  CustomButton* markKeyframe_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  CustomButton* trimLeft_ = nullptr;
  CustomButton* trimBegin_ = nullptr;
  CustomButton* play_ = nullptr;
  CustomButton* trimEnd_ = nullptr;
  CustomButton* trimRight_ = nullptr;
  CustomButton* snapshot_ = nullptr;
  CustomButton* aspect_ = nullptr;
  CustomButton* volume_ = nullptr;
  bool soundDeviceMissing_ = false;
  QString volumeToolTip_;  // the volume button's own tip, while it tells of no device
  CustomButton* fullScreen_ = nullptr;
  QMenu* volumeMenu_ = nullptr;
  QMenu* aspectMenu_ = nullptr;
  VolumeControl* volumeControl_ = nullptr;
  int64_t duration_ = 0;
  AspectRatioType aspectType_ = 6;
};

}  // namespace atelier
