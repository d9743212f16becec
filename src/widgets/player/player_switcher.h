#pragma once
// The bar above the player canvas: pano mode or capture mode, the
// projection of the pano view (Fisheye, Asteroid, Crystal View,
// Perspective, Equirectangular) and, for bullet-time videos, the field of
// view and distance of the view. The previewer mode is the application's
// (ApplicationState), so tool bar, player and previewers read one value.
//
//   atelier::PlayerSwitcher switcher;
//   connect(&switcher, &PlayerSwitcher::projectionModeChanged, canvas, &PlayerCanvas::OnPanoModeChanged);
//   switcher.SetProjectActive(true, record);
//   switcher.ConfigureForFile(metadata);
//
// GUI thread only.
#include <memory>

#include <QWidget>

#include "key_frame/key_frame.h"
#include "models/source_group.h"

class QDoubleSpinBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;

namespace atelier {

class CustomButton;
class KorvaMetadata;

class PlayerSwitcher : public QWidget {
  Q_OBJECT

 public:
  explicit PlayerSwitcher(QWidget* parent = nullptr);

  void SetProjectActive(bool active, const PreviewFilePath& record);
  void ConfigureForFile(const std::shared_ptr<KorvaMetadata>& metadata);
  // Writes the mode (0 pano, 1 capture) into the application and here;
  // emits nothing.
  void SetPreviewerMode(int mode);
  void UpdateProjectionIcon(bool fromSetting);

  int GetPreviewerMode() const { return mode_; }
  QDoubleSpinBox* GetFovBox() const { return fovBox_; }
  QDoubleSpinBox* GetDistanceBox() const { return distanceBox_; }
  QLabel* GetFovLabel() const { return fovLabel_; }
  QLabel* GetDistanceLabel() const { return distanceLabel_; }
  QPushButton* GetPanoModeButton() const { return panoButton_; }
  QPushButton* GetCaptureModeButton() const { return captureButton_; }
  CustomButton* GetProjectionButton() const { return projectionButton_; }
  QMenu* GetProjectionMenu() const { return projectionMenu_; }

 signals:
  void projectionModeChanged(atelier::KeyFrame::PanoViewMode mode);
  void fovChanged(float fov);
  void distanceChanged(float dist);
  void PreviewerModeChanged();

 public slots:
  void onChooseProjectionMode();
  void onPanoModeClicked();
  void onCaptureModeClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnFovEdited(double degrees);
  void OnDistanceEdited(double distance);
  void SetViewBoxesVisible(bool visible);

  std::shared_ptr<KorvaMetadata> metadata_;
  int mode_ = 0;
  QDoubleSpinBox* fovBox_ = nullptr;
  QDoubleSpinBox* distanceBox_ = nullptr;
  QLabel* fovLabel_ = nullptr;
  QLabel* distanceLabel_ = nullptr;
  QPushButton* panoButton_ = nullptr;
  QPushButton* captureButton_ = nullptr;
  CustomButton* projectionButton_ = nullptr;
  QFrame* viewFrame_ = nullptr;
  QFrame* containerFrame_ = nullptr;
  QMenu* projectionMenu_ = nullptr;
  QList<QAction*> projectionActions_;
};

}  // namespace atelier
