#pragma once
// Widgets of the settings panel that no window creates yet: the histogram
// and preview docks and the dialog for calibrating the stitching on a
// chosen reference frame. They carry no behaviour.

#include <QDialog>
#include <QWidget>

namespace Ui {
class stitchingCalib;
}

namespace atelier {

// "histogramDock": an empty dock.
class HistogramDock : public QWidget {
  Q_OBJECT

 public:
  explicit HistogramDock(QWidget* parent = nullptr);
};

// "previewDock": a black preview area with margins 10.
class PreviewDock : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewDock(QWidget* parent = nullptr);
};

// "Stitching Calibration Settings", fixed at 800 x 600.
class StitchingCalibrationDialog : public QDialog {
  Q_OBJECT

 public:
  explicit StitchingCalibrationDialog(QWidget* parent = nullptr);
  ~StitchingCalibrationDialog() override;

 private:
  Ui::stitchingCalib* ui_;
};

}  // namespace atelier
