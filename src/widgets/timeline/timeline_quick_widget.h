#pragma once

// The Qt Quick widget at the heart of the timeline panel: it hosts the
// timeline scene (qrc:/script/qml/timeline.qml), owns the tracks model and
// the keyframe list model the scene shows, and keeps the current position
// in pixels and milliseconds. The scene writes `position` on clicks and
// drags (the widget emits positionChanged for the player); the player
// reports its time through OnTimeCodeChanged, which moves the playhead and
// loops playback inside the trim range. Wheel events become zoom and scroll
// requests, Backspace in capture mode deletes the selected keyframes.
//
//   auto* timeline = new atelier::TimelineQuickWidget(panel);
//   timeline->AddClip(0, preview);           // the previewed file's clip
//   connect(timeline, &atelier::TimelineQuickWidget::positionChanged, player, ...);
//
// The context properties of the scene: "TimelineQuickWidget" (this),
// "TimelineModel", "KeyFrameModel", "settings" and "view". GUI thread only.

#include <cstdint>

#include <QPoint>
#include <QQuickWidget>

#include "models/source_group.h"

namespace atelier {

class KeyframeModel;
class TimelineTracksModel;

class TimelineQuickWidget : public QQuickWidget {
  Q_OBJECT
  Q_PROPERTY(int position READ position WRITE setPosition NOTIFY positionChanged)
  Q_PROPERTY(int currentTime READ currentTime)
  Q_PROPERTY(int currentTrack READ currentTrack WRITE setCurrentTrack NOTIFY currentTrackChanged)
  Q_PROPERTY(int selection READ selection WRITE setSelection NOTIFY selectionChanged)
  Q_PROPERTY(bool DraggingPlayHead READ draggingPlayHead WRITE setDraggingPlayHead)

 public:
  static constexpr const char* kScene = "qrc:/script/qml/timeline.qml";

  explicit TimelineQuickWidget(QWidget* parent = nullptr);
  ~TimelineQuickWidget() override;

  int position() const { return static_cast<int>(position_); }
  // Clamped to the track's length; the time under it goes to positionChanged.
  void setPosition(int position);
  int currentTime() const { return static_cast<int>(current_time_); }
  qint64 CurrentTimeMs() const { return current_time_; }
  int currentTrack() const { return current_track_; }
  void setCurrentTrack(int track);
  int selection() const { return selection_; }
  void setSelection(int selection) { selection_ = selection; }
  bool draggingPlayHead() const { return dragging_; }
  void setDraggingPlayHead(bool dragging) { dragging_ = dragging; }
  int ZoomLevel() const { return zoom_level_; }

  KeyframeModel* keyframeModel() const { return keyframes_; }
  TimelineTracksModel* tracksModel() const { return tracks_; }

  // The ruler's label of frame `frames` at the reference frame rate: whole
  // seconds as hh:mm:ss.
  Q_INVOKABLE QString timecode(int frames) const;

  // Loads the scene the first time (or when forced); otherwise only resets
  // the tracks model.
  void LoadTimeline(bool force);
  void LoopToTrimStart();

 public slots:
  void OnVisibilityChanged(bool visible);
  void AddClip(int trackIndex, atelier::PreviewFilePath preview);
  void CopyClip(int trackIndex = -1);
  void CutClip(int trackIndex = -1, int clipIndex = -1);
  void SplitClip(int trackIndex = -1, int clipIndex = -1);
  void RemoveClip(int trackIndex = -1, int clipIndex = -1);
  void RemoveAllClips();
  void OnTimeCodeChanged(qint64 currentTimeMs, bool isPlaying);
  void OnTimelineZoomed(int value);
  void OnClipClicked();
  // Panorama mode empties the keyframe row, capture mode rebuilds it from
  // the project and restores the trims.
  void OnPreviewerModeChanged();

 signals:
  void positionChanged(qint64 time);
  void loopPlayback(qint64 start);
  void currentTrackChanged();
  void selectionChanged();
  void clipClicked();
  void updateTimelineCursor(double pos);
  void shouldScaleTimeline(int angleDelta);
  void shouldScrollTimeline(int angleDelta, QPoint pixelDelta);
  void focusIn();
  void focusOut();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void ConnectRoot();
  int Track(int trackIndex) const { return trackIndex < 0 ? current_track_ : trackIndex; }

  // Both live as long as the program (the scene's context refers to them).
  KeyframeModel* keyframes_;
  TimelineTracksModel* tracks_;
  int64_t position_ = 0;
  int current_track_ = 0;
  int selection_ = 0;
  int zoom_level_ = 2;
  int64_t current_time_ = 0;
  bool dragging_ = false;
};

}  // namespace atelier
