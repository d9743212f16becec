/*
 * Builds the window's widgets in code and keeps plain pointers to them for the dialog class.
 * setupUi creates and arranges everything, then calls retranslateUi, which fills in the texts and
 * relies on each widget and list row being there. List rows and stacked pages are matched by
 * position: row 0 goes with the codec page and row 1 with the misc page, so both must be added in
 * the same order. Ownership lies with the Qt parents, not with this class.
 */
#pragma once
// The form of the preferences window: a page list on the left, the codec
// and misc pages with the OK bar on the right.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "widgets/dialogs/form_helpers.h"

namespace Ui {

// The pointers are unset until setupUi has run, and destroying this object deletes none of the
// widgets.
class codecSettingDialog {
 public:
  QHBoxLayout* horizontalLayout;
  QListWidget* codecSettingPagesList;
  QVBoxLayout* verticalLayout;
  QStackedWidget* settingsStackedWidget;
  QWidget* codecPage;
  QGroupBox* exporterCodecGroup;
  QCheckBox* exporterHwDec;
  QCheckBox* exporterHwEnc;
  QCheckBox* useCUDA;
  QGroupBox* playerCodecGroup;
  QCheckBox* playerHwDec;
  // Hint text below the two groups of the codec page.
  QLabel* label;
  QWidget* miscPage;
  QGroupBox* groupBox;
  // Caption to the left of the task count box.
  QLabel* label_2;
  QSpinBox* exporterCountSpinBox;
  // Hint text under the task count row.
  QLabel* label_3;
  QFrame* codecSettingsButtonContainer;
  QPushButton* settingsOkButton;

  // Meant to run once, on a dialog that has no layout yet.
  void setupUi(QDialog* dialog) {
    using atelier::form::Make;
    using atelier::form::MakeLayout;
    // A name the caller has already given the dialog is kept.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("codecSettingDialog"));
    dialog->resize(487, 334);
    // Constructing the layout with the dialog installs it as the dialog's top-level layout.
    horizontalLayout = new QHBoxLayout(dialog);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    // Without spacing and margins the page list and the right side meet and reach the window's
    // edges.
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);

    codecSettingPagesList = Make<QListWidget>(dialog, "codecSettingPagesList");
    codecSettingPagesList->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    codecSettingPagesList->setMinimumWidth(120);
    codecSettingPagesList->setMaximumWidth(100);
    // An item built with a list as its parent appends itself and is owned by the list, so the
    // pointers can be dropped. The texts follow in retranslateUi.
    new QListWidgetItem(codecSettingPagesList);
    new QListWidgetItem(codecSettingPagesList);
    horizontalLayout->addWidget(codecSettingPagesList);

    verticalLayout = MakeLayout<QVBoxLayout>("verticalLayout");
    horizontalLayout->addLayout(verticalLayout);
    settingsStackedWidget = Make<QStackedWidget>(dialog, "settingsStackedWidget");
    verticalLayout->addWidget(settingsStackedWidget);

    // Made without a parent; adding the page to the stack below gives it one.
    codecPage = Make<QWidget>(nullptr, "codecPage");
    auto* codec_box = new QVBoxLayout(codecPage);
    exporterCodecGroup = Make<QGroupBox>(codecPage, "exporterCodecGroup");
    auto* exporter_box = new QVBoxLayout(exporterCodecGroup);
    // A margin of -1 falls back to the style's default, so only top and bottom are fixed, at 10
    // pixels.
    exporter_box->setContentsMargins(-1, 10, -1, 10);
    exporterHwDec = Make<QCheckBox>(exporterCodecGroup, "exporterHwDec");
    exporterHwEnc = Make<QCheckBox>(exporterCodecGroup, "exporterHwEnc");
    useCUDA = Make<QCheckBox>(exporterCodecGroup, "useCUDA");
    exporter_box->addWidget(exporterHwDec);
    exporter_box->addWidget(exporterHwEnc);
    exporter_box->addWidget(useCUDA);
    codec_box->addWidget(exporterCodecGroup);
    playerCodecGroup = Make<QGroupBox>(codecPage, "playerCodecGroup");
    auto* player_box = new QVBoxLayout(playerCodecGroup);
    player_box->setSpacing(6);
    player_box->setContentsMargins(-1, 10, -1, 10);
    playerHwDec = Make<QCheckBox>(playerCodecGroup, "playerHwDec");
    player_box->addWidget(playerHwDec);
    codec_box->addWidget(playerCodecGroup);
    label = Make<QLabel>(codecPage, "label");
    label->setWordWrap(true);
    label->setIndent(5);
    codec_box->addWidget(label);
    // The layout takes ownership of the spacer item.
    codec_box->addItem(atelier::form::VerticalSpacer(40));
    // The first page added gets index 0, the number the dialog uses for "Media Codec"; miscPage,
    // added later, gets 1.
    settingsStackedWidget->addWidget(codecPage);

    miscPage = Make<QWidget>(nullptr, "miscPage");
    auto* misc_box = new QVBoxLayout(miscPage);
    groupBox = Make<QGroupBox>(miscPage, "groupBox");
    auto* group_box = new QVBoxLayout(groupBox);
    auto* row = new QHBoxLayout();
    label_2 = Make<QLabel>(groupBox, "label_2");
    exporterCountSpinBox = Make<QSpinBox>(groupBox, "exporterCountSpinBox");
    // The spin box clamps whatever it is given: 0 becomes 1 and 9 becomes 5.
    exporterCountSpinBox->setRange(1, 5);
    exporterCountSpinBox->setMinimumWidth(40);
    row->addWidget(label_2);
    row->addWidget(exporterCountSpinBox);
    atelier::form::EndRow(row, 200, 17);
    group_box->addLayout(row);
    label_3 = Make<QLabel>(groupBox, "label_3");
    label_3->setWordWrap(true);
    group_box->addWidget(label_3);
    misc_box->addWidget(groupBox);
    misc_box->addItem(atelier::form::VerticalSpacer(195));
    settingsStackedWidget->addWidget(miscPage);

    codecSettingsButtonContainer = Make<QFrame>(dialog, "codecSettingsButtonContainer");
    codecSettingsButtonContainer->setFrameShape(QFrame::StyledPanel);
    codecSettingsButtonContainer->setFrameShadow(QFrame::Raised);
    auto* buttons = new QHBoxLayout(codecSettingsButtonContainer);
    atelier::form::EndRow(buttons, 281, 20);
    settingsOkButton = Make<QPushButton>(codecSettingsButtonContainer, "settingsOkButton");
    settingsOkButton->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(settingsOkButton);
    // Placed below the stack rather than inside a page, so the OK bar stays visible on both pages.
    verticalLayout->addWidget(codecSettingsButtonContainer);

    // Must come after all widgets and both list items exist, since their pointers are used
    // unchecked.
    retranslateUi(dialog);
    // Leaves the misc page in front; the dialog's constructor then selects the page it was asked
    // for.
    settingsStackedWidget->setCurrentIndex(1);
  }

  // Touches texts only, so it can run again after a language change without rebuilding anything.
  void retranslateUi(QDialog* dialog) {
    // The class is no QObject and has no tr() of its own. The English text is the lookup key
    // within this context, so editing a literal detaches it from its translation.
    auto tr = [](const char* text) { return QCoreApplication::translate("codecSettingDialog", text); };
    dialog->setWindowTitle(tr("Settings"));
    codecSettingPagesList->item(0)->setText(tr("Media Codec"));
    codecSettingPagesList->item(1)->setText(tr("Misc"));
    exporterCodecGroup->setTitle(tr("Exporter Codec"));
    exporterHwDec->setText(tr("Use Hardware Decoder"));
    exporterHwEnc->setText(tr("Use Hardware Encoder"));
    useCUDA->setText(tr("Enable CUDA accelleration on Windows"));
    playerCodecGroup->setTitle(tr("Player Codec"));
    playerHwDec->setText(tr("Use Hardware Decoder"));
    label->setText(tr("Note: Use hardware accelleration may improve your experience"));
    groupBox->setTitle(tr("Exporter "));
    label_2->setText(tr("Max Task Thread:"));
    label_3->setText(tr("Note: increase task thread on powerful PC can utilize hardware resources at the most."));
    settingsOkButton->setText(tr("OK"));
  }
};

}  // namespace Ui
