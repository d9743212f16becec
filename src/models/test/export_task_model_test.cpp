// The export task list's rows shown in a table view: texts, alignment,
// colours drawn on screen and the sums over finished tasks.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardItem>
#include <QTableView>
#include <QTemporaryDir>

#include "models/export_task_model.h"

namespace {

using atelier::ExportTaskModel;

// ASSERT needs a void function, and a failed one leaves only this helper, so the calling test
// would go on. QFile's destructor flushes and closes the file, so its full size is on disk when
// the helper returns.
void writeBytes(const QString& path, int bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(bytes, 'x'));
}

// One row as the task list adds it.
void addRow(ExportTaskModel& model, const QString& output, int code, const QString& status) {
  // appendRow hands the items over to the model, which deletes them, so nothing here frees them.
  QList<QStandardItem*> items{new QStandardItem(output), new QStandardItem("--"), new QStandardItem(status),
                              new QStandardItem()};
  // The code is stored under its own role beside the text, so rows reading "Canceled" and "Error:
  // x" can share kFailed.
  items[ExportTaskModel::kStatus]->setData(code, ExportTaskModel::kStatusRole);
  model.appendRow(items);
}

// Below 1 MB the size is shown in KB (0.5 x 1024 = 512). 1024 itself still reads as MB, and 1536
// becomes GB (1536 / 1024 = 1.5). Progress is a fraction, shown as a percentage with two decimals.
TEST(ExportTaskModel, SizeAndProgressTexts) {
  const struct {
    double mb;
    const char* text;
  } cases[] = {{0.5, "512.00KB"}, {1, "1.00MB"}, {1024, "1024.00MB"}, {1536, "1.50GB"}, {0, "0.00KB"}};
  for (const auto& c : cases) EXPECT_EQ(ExportTaskModel::sizeText(c.mb), c.text) << c.mb;
  EXPECT_EQ(ExportTaskModel::progressText(0.425), "42.50%");
  EXPECT_EQ(ExportTaskModel::progressText(1), "100.00%");
}

TEST(ExportTaskModel, EmptyModelSumsToZero) {
  ExportTaskModel model(0, 4);
  EXPECT_EQ(model.finishedCount(), 0);
  EXPECT_EQ(model.finishedSizeMB(), 0.0);
}

TEST(ExportTaskModel, FinishedSumsCountFilesAndFoldersOfDoneRowsOnly) {
  QTemporaryDir dir;
  const QString file = dir.filePath("VID_a.mp4");
  writeBytes(file, 1 << 20);
  const QString folder = dir.filePath("IMG_group");
  QDir().mkpath(folder);
  writeBytes(folder + "/IMG_1.jpg", 1 << 19);
  writeBytes(folder + "/IMG_1.dng", 1 << 19);
  writeBytes(folder + "/notes.txt", 1 << 20);  // neither .jpg nor .dng
  const QString failed = dir.filePath("VID_b.mp4");
  writeBytes(failed, 1 << 20);

  ExportTaskModel model(0, 4);
  addRow(model, file, ExportTaskModel::kDone, "Done");
  addRow(model, folder, ExportTaskModel::kDone, "Done");
  addRow(model, failed, ExportTaskModel::kFailed, "Error: x");
  addRow(model, failed, ExportTaskModel::kExporting, "42.50%");
  addRow(model, failed, ExportTaskModel::kPending, "Pending");
  // The count is of rows, not of files. The video gives 1 MB and the folder's two pictures 0.5 MB
  // each, so 2.0. The failed video really exists with another 1 MB, so counting any of its three
  // rows would raise the sum.
  EXPECT_EQ(model.finishedCount(), 2);
  EXPECT_DOUBLE_EQ(model.finishedSizeMB(), 2.0);
}

// Pixels of a rectangle of the grabbed view near a colour.
int pixelsNear(const QImage& image, const QRect& rect, QColor colour) {
  int count = 0;
  // QRect's bottom and right are the last pixels inside the rectangle, hence the inclusive loops.
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // A margin of 30 per channel admits slightly blended glyph edges, yet keeps white and red
      // apart: their green values differ by 255 - 69 = 186.
      if (std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30 &&
          std::abs(c.blue() - colour.blue()) < 30)
        ++count;
    }
  return count;
}

TEST(ExportTaskModel, TableViewDrawsStatusRedOnlyForFailedAndCanceled) {
  ExportTaskModel model(0, 4);
  model.setHorizontalHeaderLabels({"File Name", "File Size", "Status", "Operation"});
  addRow(model, "/out/VID_done.mp4", ExportTaskModel::kDone, "Done");
  addRow(model, "/out/VID_cancel.mp4", ExportTaskModel::kFailed, "Canceled");
  addRow(model, "/out/VID_error.mp4", ExportTaskModel::kFailed, "Error: Failed to export file");

  for (int row = 0; row < 3; ++row) {
    EXPECT_FALSE(model.data(model.index(row, 0), Qt::TextAlignmentRole).isValid());
    // 132 is Qt::AlignCenter, 0x80 | 0x04. The file name column returns no alignment and leaves it
    // to the view.
    for (int column = 1; column < 4; ++column)
      EXPECT_EQ(model.data(model.index(row, column), Qt::TextAlignmentRole).toInt(), 132);
  }
  // Colour depends on code and column together: a failed row is red in column 2 and white in
  // column 0.
  EXPECT_EQ(model.data(model.index(1, 2), Qt::ForegroundRole).value<QColor>(), QColor(230, 69, 69, 255));
  EXPECT_EQ(model.data(model.index(1, 0), Qt::ForegroundRole).value<QColor>(), QColor(255, 255, 255, 255));
  EXPECT_EQ(model.data(model.index(0, 2), Qt::ForegroundRole).value<QColor>(), QColor(255, 255, 255, 255));
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "/out/VID_done.mp4");

  QTableView view;
  // The white text can only be counted against a dark background.
  view.setStyleSheet("QTableView { background: black; }");
  view.setModel(&model);
  view.resize(900, 200);
  // Four columns take 840 of the 900 pixels, which leaves 60 for the row header and the frame.
  for (int column = 0; column < 4; ++column) view.setColumnWidth(column, 210);
  view.show();
  // The viewport is grabbed rather than the whole view because visualRect answers in viewport
  // coordinates.
  const QImage image = view.viewport()->grab().toImage();
  const QColor red(230, 69, 69), white(255, 255, 255);
  auto cell = [&](int row, int column) { return view.visualRect(model.index(row, column)); };
  // A handful of matching pixels shows that text was drawn without tying the test to a font.
  EXPECT_GT(pixelsNear(image, cell(1, 2), red), 5);
  EXPECT_GT(pixelsNear(image, cell(2, 2), red), 5);
  EXPECT_EQ(pixelsNear(image, cell(0, 2), red), 0);
  EXPECT_GT(pixelsNear(image, cell(0, 2), white), 5);
  EXPECT_EQ(pixelsNear(image, cell(1, 0), red), 0);
  EXPECT_GT(pixelsNear(image, cell(1, 0), white), 5);
}

}  // namespace
