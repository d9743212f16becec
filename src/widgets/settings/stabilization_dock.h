#pragma once
// The "Stabilization" group at the top of the stitching dock: gyro
// stabilization with Steadix ("Use steadix" for videos, "Automatic
// horizontal correction" for photos) and the direction lock ("Lock
// Direction", "Lock Vertical Direction" in the Kelo's 180-degree 3-D mode).
// A controller that adds its group box to the layout it is given. It keeps
// the lock consistent with the stabilization switch: switching Steadix off
// clears and disables the lock, switching it on in the 3-D mode sets it.
//
//   auto* stabilization = new StabilizationDock(layout, dockWidget);
//   stabilization->UpdateMetadata(metadata);   // load: no signal, nothing written but
//                                              // the stabilization-off restatement

#include <memory>

#include <QObject>

class QCheckBox;
class QGroupBox;
class QLayout;
class QPushButton;
class QWidget;

namespace atelier {
class KorvaMetadata;
}

class StabilizationDock : public QObject {
  Q_OBJECT

 public:
  StabilizationDock(QLayout* layout, QWidget* parent);

  // Loads the group from the file's metadata and the current project; null
  // shows both boxes unchecked and disabled.
  void UpdateMetadata(const std::shared_ptr<atelier::KorvaMetadata>& meta);

  QGroupBox* group() const { return group_; }
  QCheckBox* steadixBox() const { return steadix_; }
  QCheckBox* directionBox() const { return direction_; }

 signals:
  void stabilizationStatusChanged(bool checked);
  void directionStatusChanged(bool checked);

 public slots:
  void OnStabilizationToggled(bool checked);

 private:
  void UpdateDirectionBox(bool checked, const std::shared_ptr<atelier::KorvaMetadata>& meta);

  QGroupBox* group_;
  QCheckBox* steadix_;
  QCheckBox* direction_;
  QPushButton* help_;
};
