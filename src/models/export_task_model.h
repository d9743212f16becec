#pragma once

// The rows of the export task list: one row per queued, running or finished
// task, in four columns ("File Name", "File Size", "Status", "Operation").
// The task list fills the items; this model adds the table's look (centred
// columns, white text, a red status for failed and canceled tasks) and the
// two sums over the finished tasks shown under the table. GUI thread only.
//
// Column 2 carries the task's status code in Qt::UserRole and the written
// size in MiB in Qt::UserRole + 1.

#include <QStandardItemModel>

namespace atelier {

class ExportTaskModel : public QStandardItemModel {
  Q_OBJECT

 public:
  enum Column { kFileName = 0, kFileSize = 1, kStatus = 2, kOperation = 3 };
  enum StatusCode { kExporting = 0, kDone = 1, kPending = 2, kFailed = 3 };
  static constexpr int kStatusRole = Qt::UserRole;
  static constexpr int kSizeRole = Qt::UserRole + 1;
  // True on the status cell of a stopped row whose export failed (a
  // cancelled row is stopped too, without it).
  static constexpr int kErrorRole = Qt::UserRole + 2;

  using QStandardItemModel::QStandardItemModel;

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Rows whose status code is done.
  int finishedCount() const;
  // Stopped rows: all of them, and those that failed.
  int stoppedCount() const;
  int failedCount() const;
  // The size in MiB of the files or folders (their .jpg and .dng files) the
  // done rows name in column 0.
  double finishedSizeMB() const;

  // The texts the task list writes: a size in MiB as "%.2fKB", "%.2fMB" or
  // "%.2fGB", and a progress in [0, 1] as "42.50%".
  static QString sizeText(double size_mb);
  static QString progressText(double progress);
};

}  // namespace atelier
