/*
 * Derives the table's colours, counts and size total from the status code kept on each row's
 * status cell. The items hold the data; data() overlays alignment and text colour on them, while
 * the counting methods walk all rows on each call and keep no running totals. Internal reads go
 * straight to QStandardItemModel::data, so the overlay does not come into play.
 */
#include "models/export_task_model.h"

#include <QColor>

#include "utilities/helpers.h"

namespace atelier {

namespace {

int statusCode(const QStandardItemModel& model, int row) {
  // A row without a code gives -1, which equals no StatusCode, so it is counted nowhere and stays
  // white.
  const QVariant code = model.QStandardItemModel::data(model.index(row, ExportTaskModel::kStatus),
                                                       ExportTaskModel::kStatusRole);
  return code.isValid() ? code.toInt() : -1;
}

}  // namespace

QVariant ExportTaskModel::data(const QModelIndex& index, int role) const {
  if (index.isValid()) {
    // The file name column falls through to the alignment stored on its item.
    if (role == Qt::TextAlignmentRole && index.column() != kFileName)
      return static_cast<int>(Qt::AlignHCenter | Qt::AlignVCenter);
    // Answers for every valid cell, so a foreground set on an item has no effect.
    if (role == Qt::ForegroundRole) {
      if (index.column() == kStatus && statusCode(*this, index.row()) == kFailed) return QColor(230, 69, 69, 255);
      return QColor(255, 255, 255, 255);
    }
  }
  return QStandardItemModel::data(index, role);
}

int ExportTaskModel::finishedCount() const {
  int count = 0;
  for (int row = 0; row < rowCount(); ++row)
    if (statusCode(*this, row) == kDone) ++count;
  return count;
}

int ExportTaskModel::stoppedCount() const {
  int count = 0;
  for (int row = 0; row < rowCount(); ++row)
    if (statusCode(*this, row) == kFailed) ++count;
  return count;
}

int ExportTaskModel::failedCount() const {
  int count = 0;
  for (int row = 0; row < rowCount(); ++row) {
    // A cell without the error role yields an invalid QVariant, which toBool turns into false, so
    // a cancelled row is left out.
    if (statusCode(*this, row) == kFailed && QStandardItemModel::data(index(row, kStatus), kErrorRole).toBool())
      ++count;
  }
  return count;
}

double ExportTaskModel::finishedSizeMB() const {
  double sum = 0;
  for (int row = 0; row < rowCount(); ++row) {
    if (statusCode(*this, row) != kDone) continue;
    // Measures what the path in column 0 names and does not read kSizeRole.
    sum += util::Helpers::GetFileSizeMB(QStandardItemModel::data(index(row, kFileName)).toString());
  }
  return sum;
}

QString ExportTaskModel::sizeText(double size_mb) {
  // Both limits themselves stay in MB: 1024 gives "1024.00MB" and 1 gives "1.00MB", while 1536
  // gives "1.50GB" and 0.5 gives "512.00KB".
  if (size_mb > 1024) return QString::asprintf("%.2fGB", size_mb / 1024);
  if (size_mb < 1) return QString::asprintf("%.2fKB", size_mb * 1024);
  return QString::asprintf("%.2fMB", size_mb);
}

QString ExportTaskModel::progressText(double progress) {
  // The second percent sign has no digit after it, so arg leaves it as text.
  return QString("%1%").arg(QString::asprintf("%.2f", progress * 100));
}

}  // namespace atelier
