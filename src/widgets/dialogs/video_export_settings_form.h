/*
 * Lays out the export dialog as a grid of rows above a fixed-height bar and keeps pointers to the
 * widgets for VideoExportSettings to fill, hide and connect. In the grid, column 0 holds the
 * titles, column 1 the fields and column 2 extras such as the Browse button. setupUi works from
 * top to bottom, then sets the tab order and the texts, both of which need the finished widgets.
 * The combos stay empty here, and the slider range comes from the dialog's constructor.
 */
#pragma once
// The form of atelier::VideoExportSettings: resolution, bitrate, codec,
// type, AI effect, file name and folder rows over a bottom bar with the
// expected size and the Cancel and OK buttons.

#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "widgets/dialogs/form_helpers.h"
#include "widgets/dialogs/resolution_editor.h"
#include "widgets/kit/combo_box.h"

namespace Ui {

// Holds pointers and owns none of the widgets, whose parents are the dialog or its containers, so
// it needs no destructor. The pointers have no value until setupUi has run.
class exportVideo {
 public:
  QVBoxLayout* verticalLayout;
  QWidget* widget;
  QGridLayout* gridLayout_2;
  QLabel* label_resolution;
  QHBoxLayout* horizontalLayout_5;
  ::ResolutionEditor* resolution_editor;
  QLabel* bitrateLabelTitle;
  QHBoxLayout* horizontalLayout_4;
  QSlider* bitrateSlider;
  QLabel* bitrateLabel;
  QLabel* encodingFormatTitle;
  ComboBox* encodingFormatCombo;
  QLabel* exportTypeTitle;
  ComboBox* exportTypeList;
  QLabel* label_ai_effects;
  QComboBox* comboBox_ai_effects;
  QLabel* label_ai_effects_tip;
  QLabel* fileNameTitleLabel;
  QLineEdit* fileName;
  QLabel* label_file_path;
  QLineEdit* filePath;
  QPushButton* changeVideoDirectory;
  QFrame* videoExportBottomContainer;
  QHBoxLayout* horizontalLayout;
  QLabel* label_7;
  QLabel* expectFileSize;
  QPushButton* videoCancelButton;
  QPushButton* videoOkButton;

  void setupUi(QDialog* dialog) {
    using namespace atelier::form;
    // Only a fallback: a name the caller has already set is kept.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("exportVideo"));
    // The opening size; the user can shrink the dialog no further than the minimum on the next
    // line.
    dialog->resize(393, 284);
    dialog->setMinimumSize(380, 200);
    verticalLayout = MakeLayout<QVBoxLayout>("verticalLayout", 0);
    // MakeLayout is given no parent, so each layout has to be installed by hand, here on the
    // dialog and below on the grid's widget and the bottom bar. setLayout passes ownership to that
    // widget.
    dialog->setLayout(verticalLayout);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    widget = Make<QWidget>(dialog, "widget");
    gridLayout_2 = MakeLayout<QGridLayout>("gridLayout_2");
    widget->setLayout(gridLayout_2);
    gridLayout_2->setHorizontalSpacing(2);
    gridLayout_2->setVerticalSpacing(4);
    gridLayout_2->setContentsMargins(6, 6, 6, 6);

    label_resolution = RowLabel(widget, "label_resolution");
    gridLayout_2->addWidget(label_resolution, 0, 0);
    horizontalLayout_5 = MakeLayout<QHBoxLayout>("horizontalLayout_5");
    resolution_editor = Make<::ResolutionEditor>(widget, "resolution_editor");
    // The same 180 pixels as the slider and as the minimum width of the fields below, which lines
    // the column up.
    resolution_editor->setFixedWidth(180);
    resolution_editor->setMaximumHeight(25);
    resolution_editor->setFrameShape(QFrame::StyledPanel);
    resolution_editor->setFrameShadow(QFrame::Raised);
    horizontalLayout_5->addWidget(resolution_editor);
    EndRow(horizontalLayout_5);
    // One row high and two columns wide, so the editor's row also covers the column of extras.
    gridLayout_2->addLayout(horizontalLayout_5, 0, 1, 1, 2);

    bitrateLabelTitle = RowLabel(widget, "bitrateLabelTitle");
    gridLayout_2->addWidget(bitrateLabelTitle, 1, 0);
    horizontalLayout_4 = MakeLayout<QHBoxLayout>("horizontalLayout_4");
    bitrateSlider = Make<QSlider>(widget, "bitrateSlider");
    bitrateSlider->setOrientation(Qt::Horizontal);
    bitrateSlider->setFixedWidth(180);
    horizontalLayout_4->addWidget(bitrateSlider);
    bitrateLabel = Make<QLabel>(widget, "bitrateLabel");
    horizontalLayout_4->addWidget(bitrateLabel);
    gridLayout_2->addLayout(horizontalLayout_4, 1, 1, 1, 2);

    encodingFormatTitle = RowLabel(widget, "encodingFormatTitle");
    gridLayout_2->addWidget(encodingFormatTitle, 2, 0);
    // Filled by the dialog, which goes by the data of the chosen item and not by its row.
    encodingFormatCombo = Make<ComboBox>(widget, "encodingFormatCombo");
    encodingFormatCombo->setMinimumSize(180, 24);
    gridLayout_2->addWidget(encodingFormatCombo, 2, 1);

    exportTypeTitle = RowLabel(widget, "exportTypeTitle");
    gridLayout_2->addWidget(exportTypeTitle, 3, 0);
    exportTypeList = Make<ComboBox>(widget, "exportTypeList");
    exportTypeList->setMinimumSize(180, 24);
    gridLayout_2->addWidget(exportTypeList, 3, 1);

    label_ai_effects = RowLabel(widget, "label_ai_effects");
    gridLayout_2->addWidget(label_ai_effects, 4, 0);
    comboBox_ai_effects = Make<QComboBox>(widget, "comboBox_ai_effects");
    gridLayout_2->addWidget(comboBox_ai_effects, 4, 1);
    label_ai_effects_tip = Make<QLabel>(widget, "label_ai_effects_tip");
    label_ai_effects_tip->setPixmap(QPixmap(QStringLiteral(":/base/warn")));
    // Column 2 of the same row puts the warning icon beside the combo; the dialog hides it at the
    // start.
    gridLayout_2->addWidget(label_ai_effects_tip, 4, 2);

    fileNameTitleLabel = RowLabel(widget, "fileNameTitleLabel");
    // Rows 5 and 6 hold nothing. Grid row numbers may have gaps, so a new row can go there without
    // renumbering the rest.
    gridLayout_2->addWidget(fileNameTitleLabel, 7, 0);
    fileName = Make<QLineEdit>(widget, "fileName");
    fileName->setMinimumSize(180, 24);
    gridLayout_2->addWidget(fileName, 7, 1);
    // The buddy gets the focus when the label's text carries an & mnemonic, which a translation
    // can supply.
    fileNameTitleLabel->setBuddy(fileName);

    label_file_path = RowLabel(widget, "label_file_path");
    gridLayout_2->addWidget(label_file_path, 8, 0);
    filePath = Make<QLineEdit>(widget, "filePath");
    filePath->setMinimumSize(180, 24);
    filePath->setMaximumHeight(24);
    gridLayout_2->addWidget(filePath, 8, 1);
    label_file_path->setBuddy(filePath);
    changeVideoDirectory = Make<QPushButton>(widget, "changeVideoDirectory");
    changeVideoDirectory->setCursor(Qt::PointingHandCursor);
    gridLayout_2->addWidget(changeVideoDirectory, 8, 2);

    verticalLayout->addWidget(widget);
    // The spacer stands between the grid and the bar; addItem hands it over to the layout.
    verticalLayout->addItem(VerticalSpacer(0));

    videoExportBottomContainer = Make<QFrame>(dialog, "videoExportBottomContainer");
    // Fixed, so that resizing the dialog leaves the bar's height alone.
    videoExportBottomContainer->setFixedHeight(64);
    videoExportBottomContainer->setFrameShape(QFrame::StyledPanel);
    videoExportBottomContainer->setFrameShadow(QFrame::Raised);
    horizontalLayout = MakeLayout<QHBoxLayout>("horizontalLayout");
    videoExportBottomContainer->setLayout(horizontalLayout);
    horizontalLayout->setContentsMargins(10, 0, 10, 0);
    label_7 = Make<QLabel>(videoExportBottomContainer, "label_7");
    horizontalLayout->addWidget(label_7);
    expectFileSize = Make<QLabel>(videoExportBottomContainer, "expectFileSize");
    horizontalLayout->addWidget(expectFileSize);
    // Placed between the size text and the buttons, so it has to be added before them.
    EndRow(horizontalLayout, 173, 20);
    videoCancelButton = Make<QPushButton>(videoExportBottomContainer, "videoCancelButton");
    videoCancelButton->setMinimumSize(72, 32);
    videoCancelButton->setCursor(Qt::PointingHandCursor);
    horizontalLayout->addWidget(videoCancelButton);
    videoOkButton = Make<QPushButton>(videoExportBottomContainer, "videoOkButton");
    videoOkButton->setMinimumSize(72, 32);
    videoOkButton->setCursor(Qt::PointingHandCursor);
    videoOkButton->setAutoDefault(true);
    // Enter presses this button unless another auto-default button has the focus.
    videoOkButton->setDefault(true);
    horizontalLayout->addWidget(videoOkButton);
    verticalLayout->addWidget(videoExportBottomContainer);

    // Each call links one pair, and the chain builds on the call before: name, path, OK, Cancel,
    // Browse. Keep them in this order when a field is added.
    QWidget::setTabOrder(fileName, filePath);
    QWidget::setTabOrder(filePath, videoOkButton);
    QWidget::setTabOrder(videoOkButton, videoCancelButton);
    QWidget::setTabOrder(videoCancelButton, changeVideoDirectory);
    retranslateUi(dialog);
  }

  // Safe to call only after the widgets exist. A second call would also put "Unknown" back over
  // the computed size and "Video Exporting" over the title that the dialog sets itself.
  void retranslateUi(QDialog* dialog) {
    // The context "exportVideo" belongs to the lookup key, so changing it would lose the existing
    // translations of these texts.
    auto tr = [](const char* text) { return QCoreApplication::translate("exportVideo", text); };
    dialog->setWindowTitle(tr("Video Exporting"));
    label_resolution->setText(tr("Resolution:"));
    bitrateLabelTitle->setText(tr("Bitrate(MB):"));
    encodingFormatTitle->setText(tr("Encoding Format:"));
    exportTypeTitle->setText(tr("Type:"));
    label_ai_effects->setText(tr("AI Effects:"));
    label_ai_effects_tip->setToolTip(tr("Apply to videos' FPS <=30 and ISO > 600"));
    fileNameTitleLabel->setText(tr("File Name:"));
    label_file_path->setText(tr("File Path:"));
    changeVideoDirectory->setText(tr("Browse..."));
    label_7->setText(tr("Expect Size:"));
    expectFileSize->setText(tr("Unknown"));
    videoCancelButton->setText(tr("Cancel"));
    videoOkButton->setText(tr("OK"));
  }
};

}  // namespace Ui
