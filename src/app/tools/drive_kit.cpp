/*
 * Polls the real window's widgets on the GUI thread and turns what they hold into plain answers: a
 * tile, a picture, a task state, a list of message boxes. WaitFor is what lets the rest change,
 * since it runs the event loop between two looks at a condition; the lookups themselves return at
 * once. PreviewWatch counts a canvas signal, while BoxWatcher polls VisibleMessageBoxes from a
 * timer, so both advance only while events are processed.
 */
#include "app/tools/drive_kit.h"

#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMessageBox>
#include <QStandardItem>
#include <QThread>

#include "app/korvani_atelier.h"
#include "models/export_task_model.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/footage/footage_thumbnail.h"
#include "widgets/footage/thumbnail_containers.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_widget.h"
#include "widgets/player/rendering_widget.h"

namespace atelier::drive {

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    if (done()) return true;
    // The condition may have turned true since the check above, so it gets a last look. With a
    // timeout of 0 no events are processed at all.
    if (deadline.hasExpired()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents alone leaves out deleteLater() objects posted at this loop level, so they are
    // sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done()) return true;
    QThread::msleep(qBound<qint64>(0, deadline.remainingTime(), 20));
  }
}

FootageThumbnailWidget* ShownTile(KorvaniAtelier& window, const QString& path) {
  FootageThumbnailWidget* tile = window.footagePanel()->Grid()->TileOf(path);
  if (!tile || tile->Body()->Image().isNull()) return nullptr;
  return tile;
}

PreviewWatch::PreviewWatch(KorvaniAtelier& window) {
  // With `this` as context the connection ends with the watch, so the lambda cannot touch a dead
  // counter.
  connect(window.playerPanel()->GetCanvas(), &PlayerCanvas::previewPrepared, this, [this] { ++prepared_; });
}

QImage PlayerFramebuffer(KorvaniAtelier& window) {
  return window.playerPanel()->GetCanvas()->GetRenderingWidget()->grabFramebuffer();
}

bool IsDrawn(const QImage& image) {
  if (image.isNull()) return false;
  // Any pixel off black on a coarse grid.
  const int step = std::max(1, std::min(image.width(), image.height()) / 32);
  // A 1920 x 1080 picture gives a step of 33. The lower bound of 1 keeps the loops advancing when
  // a side is under 32 pixels.
  for (int y = 0; y < image.height(); y += step) {
    for (int x = 0; x < image.width(); x += step) {
      const QRgb p = image.pixel(x, y);
      // The channel sum must pass 30: (10, 10, 10) still counts as black, (11, 10, 10) does not.
      if (qRed(p) + qGreen(p) + qBlue(p) > 30) return true;
    }
  }
  return false;
}

double MeanDifference(const QImage& a, const QImage& b) {
  // Two null images have equal sizes, so the null test is what prevents a division by zero below.
  if (a.size() != b.size() || a.isNull()) return 255.0;
  // RGB32 stores each pixel as one QRgb, which the scan line casts below rely on.
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
             std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
  }
  // If only red differs, by 30 everywhere, the result is 10.
  return sum / (3.0 * x.width() * x.height());
}

TaskRow TaskRowOf(KorvaniAtelier& window, const QString& outputPath) {
  TaskRow row;
  ExportTasksList* list = window.exportTasksList();
  if (!list) return row;
  const int index = list->FindTaskRow(outputPath);
  if (index < 0) return row;
  const QStandardItem* status = list->model()->item(index, ExportTaskModel::kStatus);
  row.status = status->text();
  switch (status->data(ExportTaskModel::kStatusRole).toInt()) {
    case ExportTasksList::kExporting: row.state = TaskRow::kExporting; break;
    case ExportTasksList::kDone: row.state = TaskRow::kDone; break;
    case ExportTasksList::kStopped:
      // kStopped covers cancellation and failure alike; only the translated status text separates
      // them, so this string must match the row's label exactly.
      row.state = row.status == ExportTasksList::tr("Canceled") ? TaskRow::kCanceled : TaskRow::kError;
      break;
    default: row.state = TaskRow::kPending; break;
  }
  return row;
}

QList<QMessageBox*> VisibleMessageBoxes() {
  QList<QMessageBox*> boxes;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) boxes << box;
    for (QMessageBox* inner : top->findChildren<QMessageBox*>()) {
      // A box that is its own window also turns up among the top-level widgets, hence the
      // duplicate check.
      if (inner->isVisible() && inner->isWindow() && !boxes.contains(inner)) boxes << inner;
    }
  }
  return boxes;
}

QString Describe(QMessageBox* box) {
  QString text = box->text();
  text.replace('\n', ' ');
  return box->windowTitle().isEmpty() ? text : box->windowTitle() + ": " + text;
}

bool PressButton(QMessageBox* box, const QString& text) {
  for (QAbstractButton* button : box->buttons()) {
    if (button->text().remove('&') == QString(text).remove('&') && button->isVisible()) {
      button->click();
      return true;
    }
  }
  return false;
}

void Dismiss(QMessageBox* box) {
  // Clicking, unlike reject(), leaves the button as the box's clickedButton().
  if (QAbstractButton* escape = box->escapeButton()) {
    escape->click();
  } else {
    box->reject();
  }
}

BoxWatcher::BoxWatcher(std::function<void(QMessageBox*)> onBox) : onBox_(std::move(onBox)) {
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &BoxWatcher::Poll);
  timer_.start();
}

void BoxWatcher::Poll() {
  // A QPointer turns null when its box is deleted; dropping those keeps the list short.
  seen_.removeAll(nullptr);
  for (QMessageBox* box : VisibleMessageBoxes()) {
    if (seen_.contains(box)) continue;
    // Recorded before the call, because onBox may delete the box.
    seen_ << box;
    onBox_(box);
  }
}

}  // namespace atelier::drive
