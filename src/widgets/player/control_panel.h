#pragma once
// The developer panel: a dialog for tuning by hand, while a footage is
// previewed, what the normal panels do not expose: the stabilizer's sweep
// time and gyro delay, the view camera (fields of view, distance, yaw,
// pitch, roll, aspect ratio), the blend angle and the lens offset text.
// Every change goes straight into the footage's metadata, timeline model or
// stitching preferences and on to the player's render delegate. Nothing in
// the program opens it.
//
//   ControlPanel panel(nullptr, player);
//   panel.SetMetadata(metadata);   // enabled from now on
//   panel.show();
//
// GUI thread only.
#include <memory>

#include <QDialog>
#include <QObject>
#include <QString>

class QDoubleSpinBox;
class QGroupBox;
class QLayout;
class QLineEdit;

namespace atelier {
class KorvaMetadata;
class PlayerWidget;
}  // namespace atelier

// The group "Adjust sweep time": sweep time and gyro delay, -100 to 100.
class SweepTimeDock : public QObject {
  Q_OBJECT

 public:
  explicit SweepTimeDock(QLayout* layout);

  double GetSweepTime() const;
  double GetGyroDelayTime() const;
  void SetGroupVisible(bool visible);

  QDoubleSpinBox* GetSweepTimeBox() const { return sweep_; }
  QDoubleSpinBox* GetGyroDelayBox() const { return delay_; }

 signals:
  void paramChanged(double value);

 private:
  QGroupBox* group_ = nullptr;
  QDoubleSpinBox* sweep_ = nullptr;
  QDoubleSpinBox* delay_ = nullptr;
};

// The group "Render param": the view camera's seven values. A change is
// written with the rest of its row set into the previewed footage's
// timeline model; the two fields of view follow each other through the
// aspect ratio.
class RenderParamDock : public QObject {
  Q_OBJECT

 public:
  enum Row { kVerticalFov, kHorizontalFov, kDistance, kYaw, kPitch, kRoll, kAspect, kRowCount };

  explicit RenderParamDock(QLayout* layout);

  void SetGroupVisible(bool visible);
  QDoubleSpinBox* GetBox(Row row) const { return boxes_[row]; }

 signals:
  void renderParamChanged();

 private:
  void Update(bool vertical);

  QGroupBox* group_ = nullptr;
  QDoubleSpinBox* boxes_[kRowCount] = {};
};

// The group "Offset": the lens offset text, handed on when editing ends.
class OffsetDock : public QObject {
  Q_OBJECT

 public:
  explicit OffsetDock(QLayout* layout);

  QLineEdit* GetLineEdit() const { return edit_; }

 signals:
  void offsetChanged(QString offset);

 private:
  QGroupBox* group_ = nullptr;
  QLineEdit* edit_ = nullptr;
};

class ControlPanel : public QDialog {
  Q_OBJECT

 public:
  ControlPanel(QWidget* parent, atelier::PlayerWidget* player);

  // Enables the panel once a non-empty metadata arrives (never disables it).
  void SetMetadata(std::shared_ptr<atelier::KorvaMetadata> metadata);

  SweepTimeDock* GetSweepTimeDock() const { return sweep_; }
  RenderParamDock* GetRenderParamDock() const { return render_; }
  OffsetDock* GetOffsetDock() const { return offset_; }
  QDoubleSpinBox* GetBlendAngleBox() const { return blend_; }

 signals:
  void useStabilizationToggled();

 private:
  void OnSweepTimeChanged();
  void OnRenderParamChanged();
  void OnBlendAngleChanged(double angle);
  void OnOffsetChanged(const QString& offset);

  atelier::PlayerWidget* player_;
  std::shared_ptr<atelier::KorvaMetadata> metadata_;
  SweepTimeDock* sweep_ = nullptr;
  RenderParamDock* render_ = nullptr;
  QDoubleSpinBox* blend_ = nullptr;
  OffsetDock* offset_ = nullptr;
};
