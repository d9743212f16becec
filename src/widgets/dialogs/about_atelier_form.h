/*
 * Builds the about window's labels in code, stacked in one vertical layout. setupUi must run
 * before the label pointers are used; it leaves the version, build and revision labels without
 * text for the dialog to fill.
 */
#pragma once
// The form of the about window.

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "widgets/dialogs/form_helpers.h"

namespace Ui {

class aboutAtelier {
 public:
  QVBoxLayout* verticalLayout;
  QLabel* label;
  QLabel* productLabel;
  QLabel* versionLabel;
  QLabel* buildTimeLabel;
  QLabel* commitLabel;
  QLabel* label_2;

  void setupUi(QDialog* dialog) {
    using atelier::form::Make;
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("aboutAtelier"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->resize(420, 260);
    dialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dialog->setStyleSheet(QStringLiteral("background: rgb(67,68,69);\ncolor: rgb(231,231,231);"));
    // Made before the labels, because Centred adds each of them to it.
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    label = Centred(Make<QLabel>(dialog, "label"));
    label->setPixmap(QPixmap(QStringLiteral(":/app/logo")));
    productLabel = Centred(Make<QLabel>(dialog, "productLabel"));
    QFont font(QStringLiteral("Adobe Arabic"));
    font.setPointSize(18);
    productLabel->setFont(font);
    versionLabel = Centred(Make<QLabel>(dialog, "versionLabel"));
    buildTimeLabel = Centred(Make<QLabel>(dialog, "buildTimeLabel"));
    commitLabel = Centred(Make<QLabel>(dialog, "commitLabel"));
    label_2 = Centred(Make<QLabel>(dialog, "label_2"));
    label_2->setLayoutDirection(Qt::LeftToRight);
    // Comes last, since it writes to labels that must exist by then.
    retranslateUi(dialog);
  }

  void retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(QCoreApplication::translate("aboutAtelier", "About"));
    productLabel->setText(QCoreApplication::translate("aboutAtelier", "Korvani Atelier"));
    label_2->setText(QCoreApplication::translate("aboutAtelier", "Copyright \u00a9 Korvani. All rights reserved."));
  }

 private:
  // Appends the label to the layout, so the order of the calls in setupUi is the order from top to
  // bottom. The label is handed back so that it can be stored in the same statement.
  QLabel* Centred(QLabel* label) {
    label->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(label);
    return label;
  }
};

}  // namespace Ui
