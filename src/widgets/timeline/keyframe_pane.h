#pragma once

// Left of the timeline: the editor of the selected keyframe (projection
// presets, timestamp, pan, tilt, roll, field of view, distance) and the
// list of the six easing curves of a selected transition.
//
//   auto* dock = new atelier::KeyFrameSettingsDock(container);
//   dock->ShowSelection("point0");   // the keyframe tab, loaded from the project
//   connect(dock, &atelier::KeyFrameSettingsDock::keyframeParamsChanged, window, ...);
//
// Angles are shown in degrees and stored in radians; times are shown as
// minutes and seconds and stored in milliseconds. The dock reads the
// selection from the application and the keyframe from the current
// project's recording model, and reports every edit as a signal. GUI thread.

#include <cstdint>
#include <utility>

#include <QListWidget>
#include <QMetaType>
#include <QTabWidget>
#include <QWidget>

#include "key_frame/key_frame.h"
#include "key_frame/spherical_render_info.h"

namespace atelier {

class CustomButton;
class CustomDoubleSpinBox;

class KeyFramePane : public QWidget {
  Q_OBJECT

 public:
  enum { kPresetRole = Qt::UserRole + 1 };

  explicit KeyFramePane(QWidget* parent = nullptr);

  // The keyframe's camera (in degrees) and time; no pane signal results.
  void ShowKeyframe(const KeyFrame& keyframe);
  // Minutes and seconds of `timeMs`, with one frame of the previewed video
  // as the seconds' step (only while a project is current).
  void SetTime(int64_t timeMs);
  void SetMinuteRange(double min, double max);
  void SetSecondRange(double min, double max);
  void ClearProjectionSelection();

  double Minute() const;
  double Second() const;
  void SetMinute(double value);
  void SetSecond(double value);

  CustomDoubleSpinBox* minuteField() const { return minute_; }
  CustomDoubleSpinBox* secondField() const { return second_; }
  CustomDoubleSpinBox* panField() const { return pan_; }
  CustomDoubleSpinBox* tiltField() const { return tilt_; }
  CustomDoubleSpinBox* rollField() const { return roll_; }
  CustomDoubleSpinBox* fovField() const { return fov_; }
  CustomDoubleSpinBox* distanceField() const { return distance_; }
  QListWidget* projectionList() const { return projections_; }
  CustomButton* deleteButton() const { return delete_; }

 signals:
  void MinuteChanged(double value);
  void SecondChanged(double value);
  void PanChanged(double value);
  void TiltChanged(double value);
  void RollChanged(double value);
  void FovChanged(double value);
  void DistanceChanged(double value);
  void ProjectionChanged(QListWidgetItem* item);
  void DeleteBtnClicked();

 private:
  QListWidget* projections_;
  CustomButton* delete_;
  CustomDoubleSpinBox* minute_;
  CustomDoubleSpinBox* second_;
  CustomDoubleSpinBox* pan_;
  CustomDoubleSpinBox* roll_;
  CustomDoubleSpinBox* tilt_;
  CustomDoubleSpinBox* fov_;
  CustomDoubleSpinBox* distance_;
};

class KeyFrameSettingsDock : public QTabWidget {
  Q_OBJECT

 public:
  enum { kEasingRole = Qt::UserRole + 1 };

  explicit KeyFrameSettingsDock(QWidget* parent = nullptr);

  // A transition ("a-b") shows the easing list, a keyframe the pane; the
  // other tab is disabled.
  void ShowSelection(const QString& name);
  // Disabled: 80 % opacity.
  void SetDockDisabled(bool disabled);
  void HideAll();
  // The timestamp fields' ranges, so that together they stay between the
  // selected keyframe's neighbours (or the trim bounds).
  void UpdateTimeRanges();

  // The first selected name as a keyframe of the current project; a
  // keyframe without a name when it is none.
  KeyFrame CurrentKeyframe() const;
  // Milliseconds: the neighbours of keyframe `name`, or the trim bounds.
  std::pair<int64_t, int64_t> GetTimeBounds(const QString& name) const;

  KeyFramePane* pane() const { return pane_; }
  QListWidget* transitionList() const { return transitions_; }

 public slots:
  // The player's camera changed: it becomes the one selected keyframe's.
  void OnCameraTransformChanged(atelier::SphericalRenderInfo camera);

 signals:
  void keyframeParamsChanged(atelier::KeyFrame keyframe);
  void transitionParamsChanged(atelier::Transition transition);
  void panoModeChanged(atelier::KeyFrame::PanoViewMode mode);
  void deleteKeyframeClicked();
  void keyframeMoved(QString keyframeName, uint newTimeMs);

 private slots:
  void OnMinuteChanged(int minutes);
  void OnSecondChanged(double seconds);
  void OnPanChanged(double value);
  void OnTiltChanged(double value);
  void OnRollChanged(double value);
  void OnFovChanged(double value);
  void OnDistanceChanged(double value);
  void OnProjectionChanged(QListWidgetItem* item);
  void OnTransitionRowChanged(int row);

 private:
  void LoadSelected(const QString& name, bool isTransition);
  // Shows `t` in the fields, then the ranges; the keyframe takes the time.
  void ApplyTime(KeyFrame keyframe, int64_t t);
  // One camera value of the current keyframe; `clearsPreset` for the values
  // that decide the projection preset.
  void EditCamera(double SphericalRenderInfo::*field, double value, bool clearsPreset);

  KeyFramePane* pane_;
  QListWidget* transitions_;
};

}  // namespace atelier

Q_DECLARE_METATYPE(atelier::KeyFrame)
Q_DECLARE_METATYPE(atelier::Transition)
Q_DECLARE_METATYPE(atelier::KeyFrame::PanoViewMode)
