/*
 * Creates the widgets of the image export window and exposes them as public pointers for the
 * dialog's code. setupUi lays the settings out in a grid, with titles in column 0, fields in
 * column 1 and Browse in column 2, then adds the button bar, the tab order and finally the texts.
 * The dialog later hides or shows single rows; a grid row whose widgets are all hidden takes no
 * height, so the rest moves up by itself.
 */
#pragma once
// The form of atelier::ImageExportDialog: resolution, export type, the
// all-exposures box, file name and folder rows over the button bar.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/dialogs/form_helpers.h"
#include "widgets/dialogs/resolution_editor.h"
#include "widgets/kit/combo_box.h"

namespace Ui {

// Holds no ownership: the widgets belong to the dialog passed to setupUi, and the pointers are
// unset until that call.
class exportImage {
 public:
  QVBoxLayout* verticalLayout;
  QFrame* frame;
  QGridLayout* gridLayout;
  QLabel* label_resolution;
  ::ResolutionEditor* resolution_editor;
  QLabel* exportTypeTitle;
  ComboBox* exportTypeList;
  QCheckBox* exportAllExposures;
  QLabel* fileNameTitleLabel;
  QLineEdit* fileName;
  QLabel* label_file_path;
  QLineEdit* filePath;
  QPushButton* changeImageDirectory;
  QFrame* exportImageButtonsContainer;
  QHBoxLayout* horizontalLayout;
  QPushButton* imageCancelButton;
  QPushButton* imageOkButton;

  void setupUi(QDialog* dialog) {
    using namespace atelier::form;
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("exportImage"));
    dialog->resize(333, 214);
    dialog->setMinimumSize(320, 200);
    // MakeLayout returns a layout without a parent; the setLayout call that follows gives it an
    // owner and lets it manage the children.
    verticalLayout = MakeLayout<QVBoxLayout>("verticalLayout", 0);
    dialog->setLayout(verticalLayout);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    frame = Make<QFrame>(dialog, "frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    gridLayout = MakeLayout<QGridLayout>("gridLayout");
    frame->setLayout(gridLayout);

    label_resolution = RowLabel(frame, "label_resolution");
    label_resolution->setWordWrap(false);
    gridLayout->addWidget(label_resolution, 0, 0);
    // The leading :: names the global class, whatever the surrounding namespace or the using
    // directive may bring into scope.
    resolution_editor = Make<::ResolutionEditor>(frame, "resolution_editor");
    resolution_editor->setFrameShape(QFrame::StyledPanel);
    resolution_editor->setFrameShadow(QFrame::Raised);
    gridLayout->addWidget(resolution_editor, 0, 1);

    // Made without RowLabel, so this title is left-aligned while the other three are
    // right-aligned.
    exportTypeTitle = Make<QLabel>(frame, "exportTypeTitle");
    exportTypeTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    gridLayout->addWidget(exportTypeTitle, 1, 0);
    exportTypeList = Make<ComboBox>(frame, "exportTypeList");
    exportTypeList->setMinimumHeight(25);
    gridLayout->addWidget(exportTypeList, 1, 1);

    exportAllExposures = Make<QCheckBox>(frame, "exportAllExposures");
    // Its whole text, in whatever font: the dialog grows for it.
    exportAllExposures->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    gridLayout->addWidget(exportAllExposures, 2, 1);

    // This title and the field beside it are hidden and shown together; hiding just one would keep
    // the row open.
    fileNameTitleLabel = RowLabel(frame, "fileNameTitleLabel");
    gridLayout->addWidget(fileNameTitleLabel, 3, 0);
    fileName = Make<QLineEdit>(frame, "fileName");
    fileName->setMinimumSize(160, 24);
    gridLayout->addWidget(fileName, 3, 1);

    label_file_path = RowLabel(frame, "label_file_path");
    gridLayout->addWidget(label_file_path, 4, 0);
    filePath = Make<QLineEdit>(frame, "filePath");
    filePath->setMinimumHeight(24);
    gridLayout->addWidget(filePath, 4, 1);
    changeImageDirectory = Make<QPushButton>(frame, "changeImageDirectory");
    changeImageDirectory->setFixedWidth(72);
    changeImageDirectory->setMinimumHeight(24);
    changeImageDirectory->setCursor(Qt::PointingHandCursor);
    gridLayout->addWidget(changeImageDirectory, 4, 2);

    verticalLayout->addWidget(frame);
    // Starts at height 0 and takes the spare height, so the button bar stays at the bottom when
    // rows disappear or the window grows.
    verticalLayout->addItem(VerticalSpacer(0));

    exportImageButtonsContainer = Make<QFrame>(dialog, "exportImageButtonsContainer");
    exportImageButtonsContainer->setFixedHeight(50);
    exportImageButtonsContainer->setFrameShape(QFrame::StyledPanel);
    exportImageButtonsContainer->setFrameShadow(QFrame::Raised);
    horizontalLayout = MakeLayout<QHBoxLayout>("horizontalLayout");
    exportImageButtonsContainer->setLayout(horizontalLayout);
    horizontalLayout->setContentsMargins(6, 0, 10, 0);
    // Added before the buttons here, so the stretching gap pushes Cancel and OK to the right edge.
    EndRow(horizontalLayout, 133, 20);
    imageCancelButton = Make<QPushButton>(exportImageButtonsContainer, "imageCancelButton");
    imageCancelButton->setMinimumSize(72, 24);
    imageCancelButton->setCursor(Qt::PointingHandCursor);
    horizontalLayout->addWidget(imageCancelButton);
    imageOkButton = Make<QPushButton>(exportImageButtonsContainer, "imageOkButton");
    imageOkButton->setMinimumSize(72, 24);
    imageOkButton->setCursor(Qt::PointingHandCursor);
    imageOkButton->setAutoDefault(true);
    horizontalLayout->addWidget(imageOkButton);
    verticalLayout->addWidget(exportImageButtonsContainer);

    // Each call puts its second widget right after its first, so the calls must run in chain
    // order: name, folder, OK, Cancel, Browse. The widgets must already be in the same window.
    QWidget::setTabOrder(fileName, filePath);
    QWidget::setTabOrder(filePath, imageOkButton);
    QWidget::setTabOrder(imageOkButton, imageCancelButton);
    QWidget::setTabOrder(imageCancelButton, changeImageDirectory);
    retranslateUi(dialog);
  }

  // Writes only fixed texts and leaves the name and folder fields alone, so entered values survive
  // another call. The window title does not: ImageExportDialog sets its own after setupUi, and a
  // later call here would replace it.
  void retranslateUi(QDialog* dialog) {
    auto tr = [](const char* text) { return QCoreApplication::translate("exportImage", text); };
    dialog->setWindowTitle(tr("Image Exporting"));
    label_resolution->setText(tr("Resolution:"));
    exportTypeTitle->setText(tr("Export Type:"));
    exportAllExposures->setText(tr("Export All Exposures"));
    fileNameTitleLabel->setText(tr("File Name:"));
    label_file_path->setText(tr("File Path:"));
    changeImageDirectory->setText(tr("Browse..."));
    imageCancelButton->setText(tr("Cancel"));
    imageOkButton->setText(tr("OK"));
  }
};

}  // namespace Ui
