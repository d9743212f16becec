#pragma once

// The bottom panel of the main window: a header (title and zoom control)
// over a splitter with the keyframe settings (left, shown in capture mode
// and on a selection) and the scrollable timeline widget (right). It wires
// the keyframe model, the zoomer and the settings dock together.
//
//   auto* panel = new atelier::TimelinePanel(window);
//   panel->SetTimelineEnabled(true, preview);
//   panel->LoadPreviewFile(preview);   // the clip, the zoom fitted to the width
//   panel->ApplyPreviewerMode();       // keyframes in capture mode
//
// GUI thread only.

#include <QSet>
#include <QSlider>
#include <QString>
#include <QWidget>

#include "key_frame/key_frame.h"
#include "models/source_group.h"

namespace atelier {

class CustomButton;
class KeyFrameSettingsDock;
class TimelineQuickWidget;

// The zoom control: zoom-in, the level slider (1 most detailed, 8 widest),
// zoom-out.
class TimelineZoomer : public QWidget {
  Q_OBJECT

 public:
  explicit TimelineZoomer(QWidget* parent = nullptr);

  // Enabled only for a video.
  void SetZoomEnabled(bool enabled, const PreviewFilePath& preview);
  void SetValue(int value);
  int Value() const;

  CustomButton* zoomInButton() const { return zoom_in_; }
  CustomButton* zoomOutButton() const { return zoom_out_; }
  QSlider* slider() const { return slider_; }

 public slots:
  void onZoomInClicked();
  void onZoomOutClicked();

 signals:
  void sliderChanged(int value);

 private:
  CustomButton* zoom_in_;
  QSlider* slider_;
  CustomButton* zoom_out_;
};

class TimelinePanel : public QWidget {
  Q_OBJECT

 public:
  explicit TimelinePanel(QWidget* parent = nullptr);

  void LoadPreviewFile(const PreviewFilePath& preview);
  void SetTimelineEnabled(bool enabled, const PreviewFilePath& preview);
  void Clear();
  void ApplyPreviewerMode();
  void ClearKeyframeSelection();

  TimelineQuickWidget* timeline() const { return timeline_; }
  TimelineZoomer* zoomer() const { return zoomer_; }
  KeyFrameSettingsDock* settingsDock() const { return dock_; }
  QWidget* settingsContainer() const { return settings_; }

 public slots:
  void OnKeyframeSelected(QSet<QString> names, qint64 timeMs);
  void OnSwitchFile();
  // Ctrl + wheel: forward widens the view.
  void OnScaleTimeline(int angleDelta);
  void OnTrimStartChanged();
  void OnTrimEndChanged();

 signals:
  void keyframeModelChanged();
  void playerShouldSeek(qint64 current);
  void panoModeChanged(atelier::KeyFrame::PanoViewMode mode);
  void trimStartChanged(double seconds);

 private:
  QWidget* header_;
  QWidget* settings_;
  TimelineZoomer* zoomer_;
  TimelineQuickWidget* timeline_;
  KeyFrameSettingsDock* dock_;
};

}  // namespace atelier
