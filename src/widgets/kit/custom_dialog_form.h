/*
 * Builds the dialog's widget tree as three stacked rows: a title bar, the message area and the
 * buttons. setupUi has to run before any member pointer is used, since none has an initial value.
 * It makes no signal connections; the dialog that holds the form does that. Translatable texts are
 * gathered in retranslateUi, which runs last because it writes to widgets created earlier in
 * setupUi.
 */
#pragma once
// The form of CustomDialog. Its object names are part of the dialog's
// contract: the style sheet selects on them and tests find widgets by them.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

namespace atelier {
namespace Ui {

// Shares its name with the dialog class but lives in namespace Ui. The dialog's header only
// forward-declares it, so a change here does not touch code that includes just that header.
class CustomDialog {
 public:
  // These point into the dialog's own object tree. Qt deletes the widgets and layouts with the
  // dialog, and deleting the form frees none of them.
  QVBoxLayout* verticalLayout;
  QWidget* widgetTitle;
  QHBoxLayout* horizontalLayout;
  QLabel* dialogIcon;
  QLabel* titleContent;
  QPushButton* dialogCloseBtn;
  QWidget* widget_2;
  QHBoxLayout* horizontalLayout_3;
  QGridLayout* gridLayout;
  QLabel* messageTypeIcon;
  QLabel* messageContent;
  QCheckBox* dontRemindAgain;
  QWidget* widget_3;
  QHBoxLayout* horizontalLayout_2;
  QSpacerItem* horizontalSpacer;
  QPushButton* okBtn;
  QPushButton* cancelBtn;

  void setupUi(QDialog* dialog) {
    // A name set by the caller beforehand is kept.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("customdialog"));
    // Only a starting size: the CustomDialog constructor resizes to the size it was given right
    // after setupUi.
    dialog->resize(313, 176);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(4);
    // Without margins the title row reaches the window's edges.
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    widgetTitle = new QWidget(dialog);
    widgetTitle->setObjectName(QStringLiteral("widgetTitle"));
    widgetTitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    widgetTitle->setMinimumSize(0, 25);
    // 16777215 is Qt's largest widget size, so the width is unlimited, while the equal minimum and
    // maximum pin the height to 25.
    widgetTitle->setMaximumSize(16777215, 25);
    horizontalLayout = new QHBoxLayout(widgetTitle);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(5, 0, 0, 0);
    dialogIcon = new QLabel(widgetTitle);
    dialogIcon->setObjectName(QStringLiteral("dialogIcon"));
    dialogIcon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dialogIcon->setMinimumSize(24, 24);
    dialogIcon->setPixmap(QPixmap(QStringLiteral(":/app/Images/app/16.png")));
    // The picture is stretched to the label, at least 24 by 24, whatever size the file has.
    dialogIcon->setScaledContents(true);
    horizontalLayout->addWidget(dialogIcon);
    titleContent = new QLabel(widgetTitle);
    titleContent->setObjectName(QStringLiteral("titleContent"));
    // Expanding takes up the spare width and so pushes the close button to the right edge.
    titleContent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    horizontalLayout->addWidget(titleContent);
    dialogCloseBtn = new QPushButton(widgetTitle);
    dialogCloseBtn->setObjectName(QStringLiteral("dialogCloseBtn"));
    dialogCloseBtn->setMinimumWidth(40);
    dialogCloseBtn->setFlat(true);
    horizontalLayout->addWidget(dialogCloseBtn);
    verticalLayout->addWidget(widgetTitle);

    widget_2 = new QWidget(dialog);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    horizontalLayout_3 = new QHBoxLayout(widget_2);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(0);
    horizontalLayout_3->setContentsMargins(15, 10, 15, 10);
    // Made without a parent; addLayout below hands it to horizontalLayout_3, which then owns it.
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    // -1 keeps the style's margin at the top and bottom.
    const int styleMargin = dialog->style()->pixelMetric(QStyle::PM_LayoutTopMargin);
    // The sides are fixed at 9 pixels, but top and bottom follow the style, so the height can
    // differ between styles.
    gridLayout->setContentsMargins(9, styleMargin, 9, styleMargin);
    messageTypeIcon = new QLabel(widget_2);
    messageTypeIcon->setObjectName(QStringLiteral("messageTypeIcon"));
    messageTypeIcon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    messageTypeIcon->setMinimumSize(36, 36);
    messageTypeIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    gridLayout->addWidget(messageTypeIcon, 0, 0);
    messageContent = new QLabel(widget_2);
    messageContent->setObjectName(QStringLiteral("messageContent"));
    messageContent->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without wrapping, a long message would ask for the width of its whole line.
    messageContent->setWordWrap(true);
    gridLayout->addWidget(messageContent, 0, 1);
    dontRemindAgain = new QCheckBox(widget_2);
    dontRemindAgain->setObjectName(QStringLiteral("dontRemindAgain"));
    // Checked from the start, so code reading the box gets true unless the user clears it, even
    // when setMessageNoReminder has hidden it.
    dontRemindAgain->setChecked(true);
    // Column 1 puts the box under the message text and not under the picture.
    gridLayout->addWidget(dontRemindAgain, 1, 1);
    horizontalLayout_3->addLayout(gridLayout);
    verticalLayout->addWidget(widget_2);

    widget_3 = new QWidget(dialog);
    widget_3->setObjectName(QStringLiteral("widget_3"));
    // Fixed vertically, so that extra height goes to the message row.
    widget_3->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    widget_3->setMinimumHeight(40);
    horizontalLayout_2 = new QHBoxLayout(widget_3);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    // The expanding spacer comes first in the row and pushes both buttons to the right.
    horizontalSpacer = new QSpacerItem(130, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_2->addItem(horizontalSpacer);
    okBtn = new QPushButton(widget_3);
    okBtn->setObjectName(QStringLiteral("okBtn"));
    okBtn->setCursor(Qt::PointingHandCursor);
    horizontalLayout_2->addWidget(okBtn);
    cancelBtn = new QPushButton(widget_3);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn->setCursor(Qt::PointingHandCursor);
    horizontalLayout_2->addWidget(cancelBtn);
    verticalLayout->addWidget(widget_3);

    retranslateUi(dialog);
  }

  // The title and message labels are left out: setMessage fills them, and calling this again does
  // not wipe them. Translations are looked up by the context "customdialog" plus the English text,
  // so changing either loses the existing ones.
  void retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(QCoreApplication::translate("customdialog", "Dialog"));
    dontRemindAgain->setText(QCoreApplication::translate("customdialog", "Don't remind me again"));
    // The ampersand marks the shortcut letter, Alt+O here and Alt+C for Cancel, where the platform
    // uses such shortcuts.
    okBtn->setText(QCoreApplication::translate("customdialog", "OK(&O)"));
    cancelBtn->setText(QCoreApplication::translate("customdialog", "Cancel(&C)"));
  }
};

}  // namespace Ui
}  // namespace atelier
