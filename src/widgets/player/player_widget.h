#pragma once
// The player panel in the centre of the main window: the switcher above,
// the canvas and the tool bar below, wired to each other. It decides the
// aspect ratio the preview is shown at (PlayerResizer keeps the engine view
// at it), previews an item, clears the player and takes the volume keys.
//
//   atelier::PlayerWidget player(window);
//   player.SetProjectActive(true, record);   // the main window, first
//   player.OnPreviewFile(record);
//   connect(&player, &PlayerWidget::timeCodeChanged, timeline, ...);
//
// GUI thread only.
#include <cstdint>
#include <utility>

#include <QDialog>
#include <QSize>
#include <QWidget>

#include "models/source_group.h"
#include "widgets/player/player_tool_bar.h"

class QMovie;

namespace atelier {

class PlayerCanvas;
class PlayerSwitcher;

// Keeps the canvas's engine view at a ratio, as large as fits and centred:
// an event filter on the canvas that refits on every resize.
class PlayerResizer : public QObject {
  Q_OBJECT

 public:
  explicit PlayerResizer(QObject* parent = nullptr);

  void SetTarget(PlayerCanvas* canvas) { canvas_ = canvas; }
  // Nothing when the ratio is the stored one; else stores it and fits the
  // view into `size`.
  void SetAspectType(AspectRatioType type, QSize size);
  void SetRatio(std::pair<int, int> ratio, QSize size);
  std::pair<int, int> GetRatio() const { return {width_, height_}; }
  // The view for W x H at the stored ratio, placed through the canvas.
  void FitView(QSize size);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PlayerCanvas* canvas_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

class PlayerWidget : public QWidget {
  Q_OBJECT

 public:
  explicit PlayerWidget(QWidget* parent = nullptr);

  // The tool bar's, then the switcher's SetProjectActive.
  void SetProjectActive(bool active, const PreviewFilePath& record);
  // Fits the view to width:height in the view holder (developer panel).
  void ApplyViewRatio(std::pair<int, int> ratio);

  PlayerCanvas* GetCanvas() const { return canvas_; }
  PlayerToolBar* GetToolBar() const { return toolBar_; }
  PlayerSwitcher* GetSwitcher() const { return switcher_; }
  PlayerResizer* GetResizer() const { return resizer_; }

 signals:
  void timeCodeChanged(int64_t CurrentTimeMs, bool is_playing);
  void fullScreenMode();
  void seekToTrimBegin();
  void seekToTrimEnd();
  void previewerModeChanged();
  void playerStatusChanged(bool playing);

 public slots:
  void OnPreviewFile(const atelier::PreviewFilePath& preview_path);
  void OnUpdateTimeCode();
  void OnVolumeUp();
  void OnVolumeDown();
  void OnVolumeMute();
  void OnFootageCleared();
  void OnFovChanged(float fov);
  void OnDistanceChanged(float dist);
  // The ratio `record` is shown at (width, height parts).
  std::pair<int, int> GetPreviewRatio(const atelier::PreviewFilePath& record);
  void OnPreviewerModeChanged();
  void OnAspectRatioChanged(atelier::AspectRatioType ratioType);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnPlayCompleted();

  PlayerSwitcher* switcher_ = nullptr;
  PlayerToolBar* toolBar_ = nullptr;
  PlayerCanvas* canvas_ = nullptr;
  PlayerResizer* resizer_ = nullptr;
};

// A frameless, window-modal box playing the ":/base/Loading" animation.
class LoadingWidget : public QDialog {
  Q_OBJECT

 public:
  explicit LoadingWidget(QWidget* parent = nullptr);

  QMovie* GetMovie() const { return movie_; }

 private:
  QMovie* movie_ = nullptr;
};

}  // namespace atelier
