#pragma once
// Export tasks of a batch: one task record per selected footage entry
// (photo, video or photo group), filled from the category record of the
// batch export dialog that the entry belongs to, and one per tracked clip
// of a clip batch.
//
//   BatchExportDialog dialog(mask, window);
//   if (dialog.exec() == QDialog::Accepted)
//     queue(CollectBatchExportTasks(entries, dialog.GetExportParams()));
//
// Output names are made unique against the disk only; clashes with tasks
// already listed are the queue's to resolve.

#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class HybridBatchExportParams;
class PersistentExportParam;
struct VortraClipExportParams;

namespace atelier {

struct PreviewFilePath;

using ExportTaskList = QVector<std::shared_ptr<PersistentExportParam>>;

// The dialog category (its trigger bit: 0x1 panoramic video ... 0x2000
// wide-angle photo) whose record the collectors use for `path`; 0 for a
// path they make no task of.
int BatchCategoryOf(const QString& path);

// The three collectors: any thread, reading the entries' projects as
// they are (CollectBatchExportTasks reloads them first).
ExportTaskList CollectPhotoTasks(const QStringList& photos, const std::shared_ptr<HybridBatchExportParams>& params);
ExportTaskList CollectVideoTasks(const QStringList& videos, const std::shared_ptr<HybridBatchExportParams>& params);
ExportTaskList CollectGroupTasks(const QStringList& groups, const std::shared_ptr<HybridBatchExportParams>& params);

// Sorts `paths` into photos, videos and groups, runs the three collectors
// at once on the global thread pool and answers their tasks in that order
// (each in selection order). The projects of the entries are reloaded from
// their project files on the calling thread before the collectors start;
// it then waits in a local event
// loop that takes no user input, so a window keeps painting meanwhile.
ExportTaskList CollectBatchExportTasks(const QStringList& paths,
                                       const std::shared_ptr<HybridBatchExportParams>& params);

// One task per clip of the video at `video`: "<base>_<time>_clip<i>" in the
// record's folder, the clip's trim from the project (0 to 0 without one).
ExportTaskList MakeClipBatchTasks(const QString& video, const QVector<PreviewFilePath>& clips,
                                  const VortraClipExportParams& record);

}  // namespace atelier
