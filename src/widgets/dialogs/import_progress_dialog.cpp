/*
 * Shows an import's progress in a QProgressDialog with its own bar: the constructor swaps the bar
 * in and configures the window, the slots pass on value, text and maximum, and each resize is
 * announced through resized().
 */
#include "widgets/dialogs/import_progress_dialog.h"

#include <QProgressBar>

namespace atelier {

ImportProgressDialog::ImportProgressDialog(const QString& labelText, const QString& cancelButtonText, int minimum,
                                           int maximum, QWidget* parent, Qt::WindowFlags flags)
    : QProgressDialog(labelText, cancelButtonText, minimum, maximum, parent,
                      flags & ~Qt::WindowContextHelpButtonHint) {
  // The dialog takes ownership of the bar that replaces its own.
  bar_ = new QProgressBar(this);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(kBarHeight);
  // The base constructor gave the range to the bar that setBar deletes; without this call the new
  // one would keep QProgressBar's default of 0 to 100.
  bar_->setRange(minimum, maximum);
  setBar(bar_);
  setWindowTitle(tr("Processing"));
  setWindowModality(Qt::WindowModal);
  setMinimumDuration(kMinimumDurationMs);
}

ImportProgressDialog::ImportProgressDialog(QWidget* parent, Qt::WindowFlags flags)
    : ImportProgressDialog(QString(), QString(), 0, 0, parent, flags) {}

void ImportProgressDialog::OnProgressChanged(int progress, const QString& text) {
  setValue(progress);
  setLabelText(text);
}

void ImportProgressDialog::OnProgressRangeChanged(int max) { setMaximum(max); }

void ImportProgressDialog::resizeEvent(QResizeEvent* event) {
  QProgressDialog::resizeEvent(event);
  emit resized();
}

}  // namespace atelier
