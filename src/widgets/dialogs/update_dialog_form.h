/*
 * Builds the notice's widget tree in one pass and keeps pointers to the widgets that UpdateDialog
 * fills or connects. setupUi stacks two panels in a vertical layout, the option, versions and
 * notes above and the two buttons below, and finishes with the texts. Each widget is passed to
 * Make with its member name, by which the dialog's tests look widgets up, so a renaming has to be
 * made on both sides.
 */
#pragma once
// The form of the update notice: versions, release notes, the start-up
// check option and the Later / DownLoad bar.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "widgets/dialogs/form_helpers.h"

namespace Ui {

class updateNote {
 public:
  QVBoxLayout* verticalLayout;
  QFrame* frame;
  QCheckBox* checkOnStartup;
  QLabel* label;
  QLabel* currentVersionLabel;
  QLabel* label_2;
  QLabel* latestVersionlLabel;
  QLabel* label_5;
  QTextEdit* udpateNotes;
  QFrame* updatesButtonContainer;
  QPushButton* laterButton;
  QPushButton* downloadButton;

  void setupUi(QDialog* dialog) {
    using atelier::form::Make;
    // A name the caller has already given the dialog is kept.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("updateNote"));
    dialog->resize(247, 413);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    frame = Panel(dialog, "frame");
    auto* body = new QVBoxLayout(frame);
    checkOnStartup = Make<QCheckBox>(frame, "checkOnStartup");
    body->addWidget(checkOnStartup);
    label = Make<QLabel>(frame, "label");
    currentVersionLabel = Make<QLabel>(frame, "currentVersionLabel");
    body->addLayout(Row(label, currentVersionLabel));
    label_2 = Make<QLabel>(frame, "label_2");
    latestVersionlLabel = Make<QLabel>(frame, "latestVersionlLabel");
    body->addLayout(Row(label_2, latestVersionlLabel));
    label_5 = Make<QLabel>(frame, "label_5");
    body->addWidget(label_5);
    udpateNotes = Make<QTextEdit>(frame, "udpateNotes");
    // The user can't edit the notes, but setText still works on a read-only editor.
    udpateNotes->setReadOnly(true);
    body->addWidget(udpateNotes);
    verticalLayout->addWidget(frame);

    // Set before the buttons are made, because Button() reads this member for their parent.
    updatesButtonContainer = Panel(dialog, "updatesButtonContainer");
    auto* bar = new QHBoxLayout(updatesButtonContainer);
    // The same end item goes before and after the buttons, which keeps the bar symmetrical.
    atelier::form::EndRow(bar);
    laterButton = Button("laterButton");
    bar->addWidget(laterButton);
    downloadButton = Button("downloadButton");
    bar->addWidget(downloadButton);
    atelier::form::EndRow(bar);
    verticalLayout->addWidget(updatesButtonContainer);

    // Comes last, since it dereferences the widgets created above.
    retranslateUi(dialog);
  }

  void retranslateUi(QDialog* dialog) {
    // The context "updateNote" is part of the lookup key; a text without a translation comes back
    // unchanged.
    auto tr = [](const char* text) { return QCoreApplication::translate("updateNote", text); };
    dialog->setWindowTitle(tr("Updates Available"));
    checkOnStartup->setText(tr("Check updates on startup"));
    label->setText(tr("Current Version:"));
    label_2->setText(tr("Latest Version:"));
    label_5->setText(tr("Release Notes:"));
    laterButton->setText(tr("Later"));
    downloadButton->setText(tr("DownLoad"));
  }

 private:
  static QFrame* Panel(QWidget* parent, const char* name) {
    auto* panel = atelier::form::Make<QFrame>(parent, name);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Raised);
    return panel;
  }
  // The row is made without a parent; the addLayout call in setupUi gives it one and takes
  // ownership.
  static QHBoxLayout* Row(QLabel* name, QLabel* value) {
    auto* row = new QHBoxLayout();
    row->addWidget(name);
    row->addWidget(value);
    atelier::form::EndRow(row);
    return row;
  }
  QPushButton* Button(const char* name) {
    auto* button = atelier::form::Make<QPushButton>(updatesButtonContainer, name);
    button->setMinimumSize(72, 24);
    button->setCursor(Qt::PointingHandCursor);
    return button;
  }
};

}  // namespace Ui
