/*
 * Lays out the two line edits and the label between them in one row; the ResolutionEditor widget
 * connects the edits once setupUi has returned. No validator or length limit is set, so text that
 * is no number reaches the widget and reads there as 0.
 */
#pragma once
// The form of ResolutionEditor: a width field, "X" and a height field.

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace Ui {

class ResolutionEditor {
 public:
  QHBoxLayout* horizontalLayout;
  QLineEdit* line_edit_width;
  QLabel* label_x;
  QLineEdit* line_edit_height;

  void setupUi(QFrame* frame) {
    if (frame->objectName().isEmpty()) frame->setObjectName(QStringLiteral("ResolutionEditor"));
    frame->resize(400, 20);
    frame->setLineWidth(1);
    horizontalLayout = new QHBoxLayout(frame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    // No margins: the editor is embedded in rows of other forms, which set their own spacing.
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    line_edit_width = new QLineEdit(frame);
    line_edit_width->setObjectName(QStringLiteral("line_edit_width"));
    horizontalLayout->addWidget(line_edit_width);
    label_x = new QLabel(frame);
    label_x->setObjectName(QStringLiteral("label_x"));
    horizontalLayout->addWidget(label_x);
    line_edit_height = new QLineEdit(frame);
    line_edit_height->setObjectName(QStringLiteral("line_edit_height"));
    horizontalLayout->addWidget(line_edit_height);
    retranslateUi(frame);
  }

  void retranslateUi(QFrame* frame) {
    frame->setWindowTitle(QCoreApplication::translate("ResolutionEditor", "Frame"));
    label_x->setText(QCoreApplication::translate("ResolutionEditor", "X"));
  }
};

}  // namespace Ui
