#pragma once
// The slider of the player's volume popup: 0 to 100 (40 at first), its
// value as "40%" above it and a mute button below that remembers the level
// it muted.
//
//   auto* volume = new atelier::VolumeControl(button);
//   connect(volume, &VolumeControl::adjustVolume, canvas, &PlayerCanvas::OnVolumeChanged);
//   volume->VolumeUp();
#include <QWidget>

class QLabel;
class QSlider;

namespace atelier {

class CustomButton;

class VolumeControl : public QWidget {
  Q_OBJECT

 public:
  explicit VolumeControl(QWidget* parent = nullptr);

  int GetVolume() const;
  void SetVolume(int volume);
  void VolumeUp();
  void VolumeDown();

  QSlider* GetSlider() const { return slider_; }
  QLabel* GetLabel() const { return label_; }
  CustomButton* GetMuteButton() const { return muteButton_; }

 signals:
  void adjustVolume(int volume);

 private:
  void OnSliderChanged(int value);
  void OnMuteClicked();
  void ShowLevel(int value);

  QSlider* slider_ = nullptr;
  QLabel* label_ = nullptr;
  CustomButton* muteButton_ = nullptr;
  int remembered_ = 0;  // 0: nothing remembered
};

}  // namespace atelier
