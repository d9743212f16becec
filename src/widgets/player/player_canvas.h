#pragma once
// The centre of the player panel: the engine view the previewed footage
// file or tracked clip is drawn into, the project that lists what plays,
// and the current previewer. A preview record becomes a prepared, playing
// previewer; its notices come back as the canvas's signals; transport,
// volume and view commands go to it; a play-rate change re-prepares it;
// a file that cannot be prepared is reported and removed.
//
//   atelier::PlayerCanvas canvas;
//   ApplicationState::Instance().SetPreviewPath(record);   // first
//   canvas.SetPreviewPath(record, metadata->IsVideo());
//   connect(&canvas, &PlayerCanvas::playerPrepareFinished, ...);
//   canvas.OnPlayClicked();                                 // pause / play
//   canvas.OnOffsetCalibration(true);                       // new lens offset
//
// Threads: GUI thread. The previewer's notices arrive queued; the progress
// notice timeCodeChanged is emitted from the render thread, so receivers
// connect automatically. A lens-offset calibration runs on a thread of its
// own (see OnOffsetCalibration).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QSize>
#include <QString>
#include <QWidget>

#include "key_frame/key_frame.h"
#include "key_frame/spherical_render_info.h"
#include "models/source_group.h"

class QThread;

namespace atelier {

class KeyFrame;
class PreviewerBase;
class Project;
class ProjectPreviewer;
class ProjectRenderDelegate;
class ProjectSource;
class RenderingWidget;
class StitchingPrefs;

class PlayerCanvas : public QWidget {
  Q_OBJECT

 public:
  // A lens-offset calibration's worker: an object to move to the run's
  // thread that emits optimizationFinished(QString) with the new offset,
  // and the call that runs it there. The default makes a StitchingOptimizer.
  struct CalibrationWorker {
    QObject* object = nullptr;
    std::function<void()> run;
  };
  using CalibrationFactory = std::function<CalibrationWorker(const std::string& path, int64_t positionMs)>;

  explicit PlayerCanvas(QWidget* parent = nullptr);
  ~PlayerCanvas() override;

  // Builds, wires and prepares the previewer of `record` (already the
  // application's previewed item). Nothing for an empty path.
  void SetPreviewPath(const PreviewFilePath& record, bool isVideo);

  int64_t GetDuration() const;
  int64_t GetCurrentTime() const;
  bool IsPlaying() const;
  void ResumePlayback();
  void PausePlayback();
  void SetVolume(double volume);
  void TakeSnapshot(const QString& path);
  void NotifyKeyframesChanged();
  // The current view as a keyframe at `timeMs` (null without a footage
  // previewer).
  std::shared_ptr<KeyFrame> CaptureKeyframe(int64_t timeMs);
  // The footage previewer's delegate; null without one (also while a
  // tracked clip is previewed).
  std::shared_ptr<ProjectRenderDelegate> GetRenderDelegate() const;
  void ClearPreview();
  void SetInputEnabled(bool enabled);
  QSize GetViewportSize() const;
  // Sizes the engine view to width x height, centred in the canvas.
  void PlaceView(int width, int height);

  RenderingWidget* GetRenderingWidget() const { return renderingWidget_; }
  QWidget* GetViewHolder() const { return viewHolder_; }
  std::shared_ptr<PreviewerBase> GetPreviewer() const { return previewer_; }
  std::shared_ptr<Project> GetProject() const { return project_; }
  std::shared_ptr<ProjectSource> GetProjectSource() const { return projectSource_; }

  // Replaces how calibration workers are made (tests).
  void SetCalibrationFactory(CalibrationFactory factory);
  // Tests hold the handling of a finished playback (the seek back and the
  // loop's restart): `hold` receives it and runs it when it chooses. Null
  // handles it at once.
  using CompletionHold = std::function<void(std::function<void()> handle)>;
  void SetCompletionHold(CompletionHold hold) { completionHold_ = std::move(hold); }
  // Calibration runs whose thread has not been released yet.
  int RunningCalibrations() const { return static_cast<int>(calibrations_.size()); }

  // The result of a calibration run for the file at `path`: applied when it
  // parses as an offset of the file's lens count, else the offset is kept
  // and a warning shown. The busy overlay goes either way.
  void ApplyCalibratedOffset(const QString& path, const QString& offset);

 public slots:
  void OnPlayClicked();
  void OnVolumeLevelUp();
  void OnVolumeLevelDown();
  void OnVolumeMute();
  void OnSeekPlayer(int64_t posInMs);
  void OnPanoModeChanged(atelier::KeyFrame::PanoViewMode mode);
  void OnPreviewModeEnabled(bool enable);
  void OnVolumeChanged(int volume);
  void OnPreviewerModeChanged();
  void OnPlayerPrepareFinished();
  void OnPlayerSeekFinished();
  void OnPlayerPlayCompleted();
  void OnPlayerPrepareFailed(int code);
  void OnTrimStartChanged(int64_t time);
  void OnPlayLoopBack();
  // false: the preview takes the file's current offset again; true: a new
  // offset is calibrated from the footage at the play position on a thread
  // of its own, behind the main window's busy overlay.
  void OnOffsetCalibration(bool rebuild);
  // Back to the offset stored with the file; the calibrated one is dropped.
  void OnOffsetReset();

 protected:
  // Keeps a placed view where it was put when the view holder lays out.
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void playerStatusChanged(bool isPlaying);
  void playerPlayCompleted();
  void playerSeekCompleted();
  void playerErrorOccured(int code);
  void playerPrepareStarted();
  void playerPrepareFinished(int64_t durationMs, bool isPlaying);
  void playerPrepareErrorOccured(int error_code);
  void playerPreviewerRecreated();
  void cameraTransformChanged(atelier::SphericalRenderInfo keyframe);
  void previewPrepared();
  void timeCodeChanged();
  void audioChanged(bool hasAudio);
  void removeCurrent();

 private:
  class CalibrationRun;
  friend class CalibrationRun;

  void ApplyPlayRate();
  void SeekToStart();
  std::shared_ptr<ProjectPreviewer> GetProjectPreviewer() const;
  // The play-rate listener lives on one project's preferences at a time.
  void ListenToPlayRate(const std::shared_ptr<StitchingPrefs>& prefs);
  void StopListeningToPlayRate();
  void OnPlayRateChanged();
  void CalibrationEnded(CalibrationRun* run, bool applied);
  void ReloadOffset();
  void MarkModified(const QString& path);

  QWidget* viewHolder_ = nullptr;
  RenderingWidget* renderingWidget_ = nullptr;
  std::shared_ptr<ProjectSource> projectSource_;
  std::shared_ptr<PreviewerBase> previewer_;
  std::shared_ptr<Project> project_;
  bool isVideo_ = true;
  PreviewFilePath record_;
  QSize placed_;  // the size PlaceView gave the view (invalid: none)
  std::weak_ptr<StitchingPrefs> listenedPrefs_;
  CalibrationFactory calibrationFactory_;
  std::vector<CalibrationRun*> calibrations_;
  CompletionHold completionHold_;
};

}  // namespace atelier
