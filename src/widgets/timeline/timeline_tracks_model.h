#pragma once

// The tracks of the timeline: the clip of the previewed footage file or
// tracked clip, the horizontal scale (pixels per tick, seconds per tick, set
// by a zoom level), the conversions between pixels and milliseconds, and the
// trim range of the previewed item, read from and written to its project.
//
//   atelier::TimelineTracksModel tracks;
//   tracks.RemoveAllClips();
//   tracks.appendClip(0, preview);         // trims from the project
//   tracks.FitZoomToWidth(width);          // the most detailed level that fits
//   qint64 ms = tracks.position2TimeMs(x); // source time under pixel x
//
// Two time bases meet here. Source time is the footage's own; timeline time
// is source time divided by the project's play rate (1 without a project).
// Clip durations and the stored trims are source time; pixels, the duration
// role, tracksAreaLength and the trimIn/trimOut properties are timeline time
// (the property setters take source seconds). GUI thread only.

#include <QAbstractItemModel>
#include <QList>
#include <QString>

#include "models/source_group.h"

namespace atelier {

class TimelineTracksModel : public QAbstractItemModel {
  Q_OBJECT
  Q_PROPERTY(int trackHeight READ trackHeight WRITE setTrackHeight NOTIFY trackHeightChanged)
  Q_PROPERTY(double tickTimeFactor READ tickTimeFactor WRITE setTickTimeFactor NOTIFY tickTimeFactorChanged)
  Q_PROPERTY(int tracksAreaLength READ tracksAreaLength NOTIFY tracksAreaLengthChanged)
  Q_PROPERTY(int tickInterval READ tickInterval WRITE setTickInterval NOTIFY tickIntervalChanged)
  Q_PROPERTY(double cursorStep READ cursorStep WRITE setCursorStep NOTIFY cursorStepChanged)
  Q_PROPERTY(double referenceFrameRate READ referenceFrameRate WRITE setReferenceFrameRate NOTIFY
                 referenceFrameRateChanged)
  Q_PROPERTY(double trimIn READ trimIn WRITE setTrimIn NOTIFY trimInChanged)
  Q_PROPERTY(double trimOut READ trimOut WRITE setTrimOut NOTIFY trimOutChanged)

 public:
  enum Roles {
    kNameRole = Qt::UserRole + 1,
    kSourceRole,
    kDurationRole,
    kInRole,
    kOutRole,
    kAudioRole,
    kFpsRole,
    kAudioLevelsRole,
    kTrimInRole,
    kTrimOutRole,
  };

  struct Clip {
    int track = 0;
    QString name;    // the clip's file path
    QString source;  // the same
    double duration = 0.0;  // seconds of source time
    double in = 0.0;
    double out = 0.0;
    double fps = 0.0;  // 0 for a still image
  };

  explicit TimelineTracksModel(QObject* parent = nullptr);
  ~TimelineTracksModel() override;

  // A two-level tree: the video track (row 0 of the root), its clips.
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Changes nothing.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QHash<int, QByteArray> roleNames() const override;

  int trackHeight() const { return track_height_; }
  void setTrackHeight(int height);
  double tickTimeFactor() const { return tick_time_factor_; }
  void setTickTimeFactor(double factor);
  int tracksAreaLength() const;
  int tickInterval() const { return tick_interval_; }
  void setTickInterval(int interval);
  double cursorStep() const { return cursor_step_; }
  void setCursorStep(double step);
  double referenceFrameRate() const { return reference_frame_rate_; }
  void setReferenceFrameRate(double fps);
  // Timeline seconds on reading; the setters take source seconds, clamp to
  // the clip and write the project's trim (by the footage-list page).
  double trimIn() const { return trim_in_ / PlayRate(); }
  void setTrimIn(double seconds);
  double trimOut() const { return trim_out_ / PlayRate(); }
  void setTrimOut(double seconds);

  // The stored trims, source seconds (a trim-out of 0 or less is unset).
  double StoredTrimIn() const { return trim_in_; }
  double StoredTrimOut() const { return trim_out_; }
  const QList<Clip>& Clips() const { return clips_; }

  // Levels 1 (most detailed) to 8 (widest), see the .cpp.
  void SetZoomLevel(int level);
  // The most detailed level at which the track and a 24-pixel margin fit.
  void FitZoomToWidth(int width);
  int ZoomLevel() const { return zoom_level_; }
  void ResetTrims();
  // Seconds of source time, the clips of track 0 together.
  double GetTotalDuration() const;
  int ClipIndexAtPosition(int track, int position) const;

  Q_INVOKABLE int trimClipIn(int trackIndex, int clipIndex, int delta);
  Q_INVOKABLE void notifyClipIn(int trackIndex, int clipIndex);
  Q_INVOKABLE int trimClipOut(int trackIndex, int clipIndex, int delta);
  Q_INVOKABLE void notifyClipOut(int trackIndex, int clipIndex);
  Q_INVOKABLE bool moveClip(int clipIndex, int position);
  // The new row, or -1 for a track other than 0.
  Q_INVOKABLE int appendClip(int trackIndex, const atelier::PreviewFilePath& preview);
  Q_INVOKABLE void RemoveClip(int trackIndex, int clipIndex);
  Q_INVOKABLE void SplitClip(int trackIndex, int clipIndex, int position);
  Q_INVOKABLE bool switchClip(int trackIndex, int clipIndex1, int clipIndex2);
  Q_INVOKABLE void CopyClip(int trackIndex, int clipIndex);
  // Empties track 0 and listens for the current project's play-rate changes.
  Q_INVOKABLE void RemoveAllClips();
  Q_INVOKABLE void reload();
  // Pixels to source milliseconds (the play rate applied).
  Q_INVOKABLE qlonglong position2TimeMs(int position) const;
  // Timeline milliseconds to pixels, rounded up or down.
  Q_INVOKABLE int timeMs2PositionCeil(qlonglong timeMs) const;
  Q_INVOKABLE int timeMs2PositionFloor(qlonglong timeMs) const;

 signals:
  void created();
  void Loaded();
  void closed();
  void modified();
  void durationChanged();
  void seeked(int position);
  void trackHeightChanged();
  void tickTimeFactorChanged();
  void tracksAreaLengthChanged();
  void tickIntervalChanged(int stepSize);
  void cursorStepChanged(double stepSize);
  void referenceFrameRateChanged(double fps);
  void trimInChanged();
  void trimOutChanged();

 private:
  // The current project's play rate; 1 without a project (or a rate that
  // is not positive).
  static double PlayRate();
  bool ValidClip(int trackIndex, int clipIndex) const;
  QModelIndex TrackIndex() const;
  // Writes the trim in milliseconds where the footage-list page keeps it.
  void WriteTrim(double seconds, bool start);
  // Scale factor and cursor step with their signals, the tick interval
  // untouched.
  void ApplyFactor(double factor);

  QList<Clip> clips_;  // track 0, the video track
  double tick_time_factor_ = 1.0;
  int track_height_ = 36;
  int tick_interval_ = 50;
  double cursor_step_ = 50.0;
  double reference_frame_rate_ = 30.0;
  double trim_in_ = 0.0;
  double trim_out_ = 0.0;
  int zoom_level_ = 0;
};

}  // namespace atelier
