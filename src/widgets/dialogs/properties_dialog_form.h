/*
 * Builds the widgets that PropertiesDialog fills. setupUi creates the layouts, a label and field
 * for each property and the OK button, then calls retranslateUi for the texts. The private helpers
 * Label and Field place their widgets in gridLayout, so widget and gridLayout must exist before
 * the first call. The pointers are public because the dialog's Fill writes through them. Qt's
 * parent links own the widgets, so deleting the form object frees none of them.
 */
#pragma once
// The form of the file properties window: a grid of read-only fields and
// the OK bar.

#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "widgets/dialogs/form_helpers.h"

namespace Ui {

class propertiesDialog {
 public:
  QVBoxLayout* verticalLayout;
  QWidget* widget;
  QGridLayout* gridLayout;
  QLabel* label;
  QLineEdit* fileName;
  QLabel* label_2;
  QLineEdit* fileSize;
  QLabel* label_10;
  QLineEdit* firmware;
  QLabel* label_5;
  QLineEdit* fileResolution;
  QLabel* label_3;
  QLineEdit* cameraModel;
  QLabel* label_8;
  QLineEdit* frameRate;
  QLabel* label_4;
  QLineEdit* serialNumber;
  QLabel* label_9;
  QLineEdit* bitrate;
  QLabel* label_7;
  QLineEdit* creationTime;
  QWidget* propertyBottomContainer;
  QPushButton* propertiesOk;

  void setupUi(QDialog* dialog) {
    using atelier::form::Make;
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("propertiesDialog"));
    // Only a starting size: after setupUi, PropertiesDialog fixes the height at 230 and widens the
    // window as far as its values need.
    dialog->resize(374, 173);
    dialog->setMinimumSize(0, 0);
    dialog->setSizeGripEnabled(true);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    widget = Make<QWidget>(dialog, "widget");
    gridLayout = new QGridLayout(widget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    label = Label("label", 0, 0, false);
    // The name has row 0 to itself and spans columns 1 to 3; the rows below hold two label and
    // field pairs, in columns 0 and 1 and in columns 2 and 3.
    fileName = Field("fileName", 0, 1, 3);
    label_2 = Label("label_2", 1, 0);
    fileSize = Field("fileSize", 1, 1);
    label_10 = Label("label_10", 1, 2);
    firmware = Field("firmware", 1, 3);
    label_5 = Label("label_5", 2, 0);
    fileResolution = Field("fileResolution", 2, 1);
    label_3 = Label("label_3", 2, 2);
    cameraModel = Field("cameraModel", 2, 3);
    label_8 = Label("label_8", 3, 0);
    frameRate = Field("frameRate", 3, 1);
    label_4 = Label("label_4", 3, 2);
    serialNumber = Field("serialNumber", 3, 3);
    label_9 = Label("label_9", 4, 0);
    bitrate = Field("bitrate", 4, 1);
    label_7 = Label("label_7", 4, 2);
    creationTime = Field("creationTime", 4, 3);
    verticalLayout->addWidget(widget);

    propertyBottomContainer = Make<QWidget>(dialog, "propertyBottomContainer");
    propertyBottomContainer->setMaximumHeight(40);
    auto* bar = new QHBoxLayout(propertyBottomContainer);
    bar->setContentsMargins(6, 0, 10, 0);
    atelier::form::EndRow(bar, 218, 20);
    propertiesOk = Make<QPushButton>(propertyBottomContainer, "propertiesOk");
    bar->addWidget(propertiesOk);
    verticalLayout->addWidget(propertyBottomContainer);

    // Must come after the widgets are created, since it writes through their pointers.
    retranslateUi(dialog);
    QObject::connect(propertiesOk, &QPushButton::clicked, dialog, &QDialog::accept);
  }

  void retranslateUi(QDialog* dialog) {
    auto tr = [](const char* text) { return QCoreApplication::translate("propertiesDialog", text); };
    dialog->setWindowTitle(tr("File Properties"));
    label->setText(tr("File Name:"));
    label_2->setText(tr("File Size:"));
    label_10->setText(tr("Firmware:"));
    label_5->setText(tr("Resolution:"));
    label_3->setText(tr("Camera:"));
    label_8->setText(tr("Frame Rate:"));
    label_4->setText(tr("S.N.:"));
    label_9->setText(tr("Bitrate:"));
    label_7->setText(tr("Creation:"));
    // Fill writes these two only for video, so a photo or a file without metadata shows 0. Calling
    // retranslateUi after Fill would put 0 back over the real values.
    frameRate->setText(QStringLiteral("0"));
    bitrate->setText(QStringLiteral("0"));
    propertiesOk->setText(tr("OK"));
  }

 private:
  QLabel* Label(const char* name, int row, int column, bool scaled = true) {
    auto* label = atelier::form::Make<QLabel>(widget, name);
    label->setScaledContents(scaled);
    gridLayout->addWidget(label, row, column);
    return label;
  }
  // PropertiesDialog finds the line edits by type and widens each to its text, so a field added
  // through here is sized without further code.
  QLineEdit* Field(const char* name, int row, int column, int span = 1) {
    auto* field = atelier::form::Make<QLineEdit>(widget, name);
    field->setReadOnly(true);
    gridLayout->addWidget(field, row, column, 1, span);
    return field;
  }
};

}  // namespace Ui
