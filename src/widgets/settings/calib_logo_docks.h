#pragma once
// The two docks under the Application section, shown while a panoramic
// camera file is previewed:
//  - CalibDock starts a stitching optimization of the previewed file and
//    resets its result (the player canvas does the work when the panel
//    relays the signals);
//  - LogoDock is the bottom logo of a panorama: on or off, which image and
//    how large, kept in the workspace settings for every project.
//
//   auto* logo = new atelier::LogoDock(parent);
//   logo->SetProjectActive(true, path);   // allows the logo for camera panoramas
//   connect(logo, &LogoDock::logoEnabled, delegate, ...);

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace atelier {

class CalibDock : public QWidget {
  Q_OBJECT

 public:
  explicit CalibDock(QWidget* parent = nullptr);

  // After every change of the previewed item: "Stitching Optimization" for
  // the camera's own files outside the 180-degree 3-D mode, "Reset" when the
  // file carries a calibrated offset.
  void SetProjectActive(bool active, const QString& path);

  QPushButton* startButton() const { return start_; }
  QPushButton* resetButton() const { return reset_; }

 signals:
  void calibrationClicked();
  void resetClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* title_;
  QPushButton* start_;
  QPushButton* reset_;
};

class LogoDock : public QWidget {
  Q_OBJECT

 public:
  explicit LogoDock(QWidget* parent = nullptr);

  // After every change of the previewed item (`active`: the panel shows the
  // dock): the logo box is enabled for the camera's own panoramic files (not
  // DNG; a group by its first file). Any other file, or not active, turns
  // the stored setting off; with nothing previewed only the box is disabled.
  void SetProjectActive(bool active, const QString& path);

  QCheckBox* enabledBox() const { return enabled_; }
  QSlider* sizeSlider() const { return slider_; }
  QLineEdit* percentField() const { return percent_; }
  QLabel* previewLabel() const { return preview_; }
  QPushButton* changeButton() const { return change_; }
  QPushButton* resetButton() const { return reset_; }

 signals:
  void logoEnabled(bool enable);
  void logoPathChanged();
  void logoSizeChanged();

 public slots:
  void onChangeLogoClicked();
  void onResetChangeClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnToggled(bool enable);
  void OnSizeChanged(int value);
  void ShowLogo(const QString& path);
  void SetAllowed(bool allowed);
  void EnableControls();

  QLabel* preview_;
  QCheckBox* enabled_;
  QSlider* slider_;
  QLineEdit* percent_;
  QPushButton* change_;
  QPushButton* reset_;
  QLabel* suggestion_;
};

}  // namespace atelier
