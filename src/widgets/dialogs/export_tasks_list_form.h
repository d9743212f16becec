/*
 * Creates the widgets of the task list window and hands them out as public pointers. setupUi
 * builds from the outside in and ends with retranslateUi, which fills the texts and so needs the
 * labels to exist. The dialog passed to setupUi ends up owning the widgets and layouts through
 * Qt's parent links; this class only remembers where they are.
 */
#pragma once
// The form of the export task list: a top bar (Clear on the left; the task
// counter, total size and percentage above a thin progress bar on the
// right) over the task table.

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/dialogs/form_helpers.h"
#include "widgets/kit/item_views.h"

namespace Ui {

// The pointers have no initial value, so none may be read before setupUi has run, and they dangle
// once the dialog is destroyed.
class exportTask {
 public:
  QVBoxLayout* verticalLayout;
  QWidget* exportControlsContainer;
  QHBoxLayout* horizontalLayout;
  QPushButton* clearFinishedTasks;
  QWidget* widget;
  QVBoxLayout* verticalLayout_2;
  QHBoxLayout* horizontalLayout_2;
  QLabel* taskCounter;
  QLabel* totalFileSize;
  QLabel* progressPercentage;
  QProgressBar* totalProgress;
  CustomTableView* exportTasksTable;

  void setupUi(QDialog* dialog) {
    using atelier::form::Make;
    using atelier::form::MakeLayout;
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("exportTask"));
    // The same 800 by 424 that ExportTasksList names kWidth and kHeight, so a new size has to be
    // entered in both places.
    dialog->resize(800, 424);
    dialog->setMinimumSize(0, 0);
    // The form's family where it is installed, the system's sans-serif here.
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    dialog->setFont(font);
    // Spacing 0 here and the zero margins below let the bar and the table meet and reach the
    // window's edges.
    verticalLayout = MakeLayout<QVBoxLayout>("verticalLayout", 0);
    dialog->setLayout(verticalLayout);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    exportControlsContainer = Make<QWidget>(dialog, "exportControlsContainer");
    exportControlsContainer->setFixedHeight(65);
    exportControlsContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    horizontalLayout = MakeLayout<QHBoxLayout>("horizontalLayout");
    exportControlsContainer->setLayout(horizontalLayout);
    horizontalLayout->setContentsMargins(5, 0, 5, 0);
    clearFinishedTasks = Make<QPushButton>(exportControlsContainer, "clearFinishedTasks");
    clearFinishedTasks->setFixedSize(72, 32);
    clearFinishedTasks->setCursor(Qt::PointingHandCursor);
    horizontalLayout->addWidget(clearFinishedTasks);
    // The stretching gap takes the spare width, which keeps Clear at the left edge and the
    // progress block at the right.
    horizontalLayout->addItem(new QSpacerItem(153, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    widget = Make<QWidget>(exportControlsContainer, "widget");
    widget->setFixedHeight(32);
    verticalLayout_2 = MakeLayout<QVBoxLayout>("verticalLayout_2");
    widget->setLayout(verticalLayout_2);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_2 = MakeLayout<QHBoxLayout>("horizontalLayout_2");
    taskCounter = Make<QLabel>(widget, "taskCounter");
    taskCounter->setMinimumWidth(28);
    taskCounter->setMaximumHeight(30);
    taskCounter->setScaledContents(true);
    totalFileSize = Make<QLabel>(widget, "totalFileSize");
    totalFileSize->setMaximumHeight(30);
    progressPercentage = Make<QLabel>(widget, "progressPercentage");
    progressPercentage->setMaximumHeight(30);
    horizontalLayout_2->addWidget(taskCounter);
    horizontalLayout_2->addWidget(totalFileSize);
    horizontalLayout_2->addItem(new QSpacerItem(40, 13, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout_2->addWidget(progressPercentage);
    verticalLayout_2->addLayout(horizontalLayout_2);
    totalProgress = Make<QProgressBar>(widget, "totalProgress");
    totalProgress->setMaximumHeight(5);
    // The bar holds whole numbers only, so a progress such as 42.50 cannot show its fraction here;
    // the label above has room for the decimals.
    totalProgress->setRange(0, 100);
    totalProgress->setValue(0);
    totalProgress->setTextVisible(false);
    verticalLayout_2->addWidget(totalProgress);
    horizontalLayout->addWidget(widget);
    verticalLayout->addWidget(exportControlsContainer);

    exportTasksTable = Make<CustomTableView>(dialog, "exportTasksTable");
    exportTasksTable->setFont(font);
    verticalLayout->addWidget(exportTasksTable);

    retranslateUi(dialog);
  }

  // Besides translating Clear, this puts the counter, size and percentage back to their empty-list
  // values, so a call while tasks are listed replaces the live figures until they are next
  // written.
  void retranslateUi(QDialog*) {
    clearFinishedTasks->setText(QCoreApplication::translate("exportTask", "Clear"));
    taskCounter->setText(QStringLiteral("0/0"));
    totalFileSize->setText(QStringLiteral("0.0KB"));
    progressPercentage->setText(QStringLiteral("0.00%"));
  }
};

}  // namespace Ui
