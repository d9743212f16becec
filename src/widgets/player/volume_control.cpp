/*
 * Keeps a vertical slider, a percentage label and a mute button in step, with the slider as the
 * one holder of the level. User moves, mute clicks and the setters go through the slider, whose
 * valueChanged signal updates icon and label and then emits adjustVolume. Setting the level it
 * already has therefore emits nothing.
 */
#include "widgets/player/volume_control.h"

#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "widgets/kit/custom_button.h"

namespace atelier {

VolumeControl::VolumeControl(QWidget* parent) : QWidget(parent) {
  slider_ = new QSlider(Qt::Vertical, this);
  slider_->setRange(0, 100);
  slider_->setValue(40);
  slider_->setTickInterval(1);
  label_ = new QLabel(QStringLiteral("%1%").arg(slider_->value()), this);
  label_->setStyleSheet(QStringLiteral("font-size: 9px;"));
  label_->setAlignment(Qt::AlignHCenter);
  muteButton_ = new CustomButton(tr("volume"), QStringLiteral(":/player/volume"), this);
  muteButton_->setObjectName(QStringLiteral("muteButton"));
  muteButton_->setFixedSize(24, 24);
  muteButton_->setDisabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_);
  layout->addWidget(slider_, 1, Qt::AlignHCenter);
  layout->addWidget(muteButton_);

  // Connected after the initial 40 is set, so construction emits no adjustVolume.
  connect(slider_, &QSlider::valueChanged, this, &VolumeControl::OnSliderChanged);
  connect(muteButton_, &QPushButton::clicked, this, &VolumeControl::OnMuteClicked);
}

int VolumeControl::GetVolume() const { return slider_->value(); }

void VolumeControl::ShowLevel(int value) {
  muteButton_->setIconBasePath(value == 0 ? QStringLiteral(":/player/mute") : QStringLiteral(":/player/volume"));
  label_->setText(QStringLiteral("%1%").arg(value));
}

void VolumeControl::OnSliderChanged(int value) {
  ShowLevel(value);
  emit adjustVolume(value);
}

// Clicked at 40, it remembers 40 and moves to 0; the next click restores 40. The level must be
// read before the slider is zeroed.
void VolumeControl::OnMuteClicked() {
  if (remembered_ == 0) {
    remembered_ = slider_->value();
    slider_->setValue(0);
  } else {
    slider_->setValue(remembered_);
    remembered_ = 0;
  }
}

void VolumeControl::SetVolume(int volume) {
  ShowLevel(volume);
  slider_->setValue(volume);
  // The slider clamps to 0..100, so the label is read back from it: 130 shows "100%".
  label_->setText(QStringLiteral("%1%").arg(slider_->value()));
}

void VolumeControl::VolumeUp() {
  if (slider_->value() < 100) SetVolume(slider_->value() + 1);
}

void VolumeControl::VolumeDown() {
  if (slider_->value() > 0) SetVolume(slider_->value() - 1);
}

}  // namespace atelier
