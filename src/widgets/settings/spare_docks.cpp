/*
 * Sets up two bare docks and a dialog whose widgets come from a separate form class.
 */
#include "widgets/settings/spare_docks.h"

#include <QHBoxLayout>

#include "widgets/settings/stitching_calibration_form.h"

namespace atelier {

HistogramDock::HistogramDock(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("histogramDock"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

PreviewDock::PreviewDock(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("previewDock"));
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(10, 10, 10, 10);
  auto* area = new QWidget(this);
  area->setStyleSheet(QStringLiteral("background: black;"));
  box->addWidget(area);
}

StitchingCalibrationDialog::StitchingCalibrationDialog(QWidget* parent) : QDialog(parent), ui_(new Ui::stitchingCalib) {
  // Runs first because the form sets its own title and size, which the calls below replace.
  ui_->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setWindowTitle(tr("Stitching Calibration Settings"));
  resize(800, 600);
  setMinimumSize(800, 600);
  setMaximumSize(800, 600);
}

// The form is not a QObject, so it needs deleting by hand; its widgets are the dialog's children
// and go with it.
StitchingCalibrationDialog::~StitchingCalibrationDialog() { delete ui_; }

}  // namespace atelier
