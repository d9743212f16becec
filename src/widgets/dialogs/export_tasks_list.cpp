/*
 * Shows the export tasks in a table and plays a sound when one completes. The output path
 * identifies a task: incoming reports find their row by it, and the overall progress is kept under
 * the same key. A row's state is stored in its status item and decides what deleting or clearing
 * does. Changes to the model lead, through queued connections, to one refresh that recomputes the
 * totals and announces them. The window opens and closes by animating its geometry, and the end of
 * the animation completes either move.
 */
#include "widgets/dialogs/export_tasks_list.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPropertyAnimation>
#include <QSortFilterProxyModel>
#include <QSoundEffect>
#include <QStandardItem>
#include <QThread>
#include <QUrl>

#include "app/holder/main_window_base.h"
#include "app/holder/main_window_holder.h"
#include "llog/llog.h"
#include "models/export_task_model.h"
#include "models/persistent_export_param.h"
#include "utilities/helpers.h"
#include "widgets/dialogs/export_tasks_list_form.h"
#include "widgets/kit/custom_message_box.h"
#include "widgets/kit/item_views.h"

namespace atelier {
namespace {

// One player shared by all lists, created on first use. While it is empty, the real sound is
// played.
ExportTasksList::SoundPlayer& Player() {
  static ExportTasksList::SoundPlayer player;
  return player;
}

// Where the list slides out from and shrinks back to: below and left of
// the main window's anchor.
QPoint SlidePoint(const QPoint& anchor) { return anchor + QPoint(-80, 30); }

// The key point of an animation between `a` and `b`: b - (b - a) / 2, each
// half truncated toward zero.
QPoint Halfway(const QPoint& a, const QPoint& b) {
  // From 100 to 201: 101 / 2 is 50, giving 151. Back from 201 to 100: -101 / 2 is -50, giving 150.
  // An odd distance thus rounds toward `b`.
  return QPoint(b.x() - (b.x() - a.x()) / 2, b.y() - (b.y() - a.y()) / 2);
}

}  // namespace

ExportTasksList::ExportTasksList(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::exportTask>()),
      model_(new ExportTaskModel(0, 4, this)),
      proxy_(new QSortFilterProxyModel(this)) {
  ui_->setupUi(this);
  // The window shrinks into the progress button, below its contents' sizes.
  ui_->verticalLayout->setSizeConstraint(QLayout::SetNoConstraint);
  setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMinimizeButtonHint) |
                 Qt::CustomizeWindowHint);
  setWindowTitle(tr("Export Tasks"));

  model_->setHorizontalHeaderLabels({tr("File Name"), tr("File Size"), tr("Status"), tr("Operation")});
  // The table sees the proxy, so an index coming from the view must go through mapToSource before
  // its row is used on model_.
  proxy_->setSourceModel(model_);
  proxy_->setFilterKeyColumn(ExportTaskModel::kStatus);
  CustomTableView* table = ui_->exportTasksTable;
  table->setModel(proxy_);
  delegate_ = new ExportTaskTableDelegate(table, this);
  table->setItemDelegate(delegate_);
  // Without tracking, Qt delivers mouse moves only while a button is pressed, too late for hover
  // effects.
  table->setMouseTracking(true);
  table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setShowGrid(false);
  table->setFrameShape(QFrame::NoFrame);
  table->setAlternatingRowColors(false);
  table->setWordWrap(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setSortingEnabled(false);
  table->verticalHeader()->setDefaultSectionSize(25);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setHighlightSections(false);
  table->horizontalHeader()->setStretchLastSection(true);
  // The last width is only a starting value, because the last section stretches to fill the table.
  const int widths[] = {305, 120, 200, 160};
  for (int column = 0; column < 4; ++column) table->setColumnWidth(column, widths[column]);

  // Queued, so the refresh runs after the changing method has finished. AddTask, for instance,
  // appends the row before it restarts the task in progress_; a direct call would compute the
  // average in between.
  connect(model_, &QAbstractItemModel::dataChanged, this, &ExportTasksList::OnTasksChanged, Qt::QueuedConnection);
  connect(model_, &QAbstractItemModel::rowsInserted, this, &ExportTasksList::OnTasksChanged, Qt::QueuedConnection);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, &ExportTasksList::OnTasksChanged, Qt::QueuedConnection);
  connect(ui_->clearFinishedTasks, &QPushButton::clicked, this, &ExportTasksList::OnClearFinishedTasks,
          Qt::DirectConnection);
  connect(table, &CustomTableView::hoverIndexChanged, delegate_, &ExportTaskTableDelegate::onHoverIndexChanged,
          Qt::DirectConnection);
  // Direct, because a QModelIndex is only good until the model changes and must be used at once.
  connect(delegate_, &ExportTaskTableDelegate::openInFolderClicked, this, &ExportTasksList::OnOpenInFolderClicked,
          Qt::DirectConnection);
  connect(delegate_, &ExportTaskTableDelegate::deleteTaskClicked, this, &ExportTasksList::OnDeleteTaskClicked,
          Qt::DirectConnection);
}

ExportTasksList::~ExportTasksList() {
  // Destroying a QThread that still runs aborts the program. The thread is a child of this dialog,
  // so it has to be stopped and waited for before the base class deletes its children.
  if (soundThread_) {
    soundThread_->quit();
    soundThread_->wait();
  }
}

// ---- rows -----------------------------------------------------------------------

int ExportTasksList::FindTaskRow(const QString& path) const {
  if (path.isEmpty()) return -1;
  for (int row = 0; row < model_->rowCount(); ++row) {
    // Exact and case-sensitive: "a.mp4" and "A.mp4" are two tasks.
    if (RowPath(row) == path) return row;
  }
  return -1;
}

QString ExportTasksList::RowPath(int row) const {
  // The qualified call reads the value stored in the item and bypasses any data() override of
  // ExportTaskModel. A row outside the model gives an empty string.
  return model_->QStandardItemModel::data(model_->index(row, ExportTaskModel::kFileName)).toString();
}

int ExportTasksList::RowState(int row) const {
  return model_->QStandardItemModel::data(model_->index(row, ExportTaskModel::kStatus), ExportTaskModel::kStatusRole)
      .toInt();
}

// `row` must exist, as the item is used unchecked. Each setter that changes something emits its
// own dataChanged, so one call can queue several refreshes.
void ExportTasksList::SetStatus(int row, const QString& text, const QString& tip, int state) {
  QStandardItem* status = model_->item(row, ExportTaskModel::kStatus);
  status->setText(text);
  status->setToolTip(tip);
  status->setData(state, ExportTaskModel::kStatusRole);
}

bool ExportTasksList::AddTask(const std::shared_ptr<PersistentExportParam>& task) {
  if (!task) return false;
  const QString path = task->GetOutputPath();
  // A finished or stopped row still occupies its path: exporting to the same file again is refused
  // until that row has been removed.
  if (path.isEmpty() || FindTaskRow(path) >= 0) return false;
  const auto [width, height] = task->GetOutputSize();
  auto* name = new QStandardItem(path);
  // Passing all strings to one arg() call replaces the markers in a single pass, so a "%2" inside
  // a source path stays as it is. A bitrate of 8500000 shows as "8.50". The start time is the
  // moment the row is added, not when the export begins.
  name->setToolTip(QStringLiteral("<b>Source:</b> %1<br/><b>Resolution:</b> %2<br/><b>Bitrate:</b> %3Mbps<br/>"
                                  "<b>Duration:</b> %4<br/><b>Start Time:</b> %5")
                       .arg(task->GetSourcePath(), QStringLiteral("%1x%2").arg(width).arg(height),
                            QString::asprintf("%.2f", task->bitrate / 1000.0 / 1000.0),
                            QString::number(task->end_time - task->start_time, 'g', 6),
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
  auto* size = new QStandardItem(QStringLiteral("--"));
  auto* status = new QStandardItem(tr("Pending"));
  status->setData(kPending, ExportTaskModel::kStatusRole);
  // The model takes ownership of the four items; the last one is empty and fills the Operation
  // column.
  model_->appendRow({name, size, status, new QStandardItem});
  // A path removed from the count before counts again for its new task.
  progress_.RestartTask(path);
  return true;
}

void ExportTasksList::OnSingleTaskProgressChanged(const QString& destFile, double progress) {
  const int row = FindTaskRow(destFile);
  // Reports for a path that is not listed, such as one whose row was just deleted, are dropped.
  if (row < 0) return;
  SetStatus(row, ExportTaskModel::progressText(progress), tr("Exporting"), kExporting);
  progress_.SetProgress(destFile, progress);
}

// Translates the reported end state into a row state. Canceled and failed both become kStopped;
// the error role set on the status item is what tells a failure apart. An unknown state leaves the
// row as it was.
void ExportTasksList::SetTaskFinished(const QString& path, int state, int code, const QString& message) {
  const int row = FindTaskRow(path);
  if (row < 0) return;
  switch (state) {
    case kComplete: {
      // Read from the disk now that the export has ended; until then the column shows "--".
      const float size = util::Helpers::GetFileSizeMB(path);
      model_->item(row, ExportTaskModel::kFileSize)->setText(ExportTaskModel::sizeText(size));
      SetStatus(row, tr("Done"), tr("Succeed"), kDone);
      PlayCompletionSound();
      break;
    }
    case kCanceled:
      SetStatus(row, tr("Canceled"), message, kStopped);
      break;
    case kFailed:
      SetStatus(row, QCoreApplication::translate("QObject", "Error: %1").arg(message), message, kStopped);
      model_->item(row, ExportTaskModel::kStatus)->setData(true, ExportTaskModel::kErrorRole);
      LOG(ERROR) << "Exporting error description: " << message.toStdString();
      break;
    default:
      break;
  }
  // Stopped tasks count as complete in the overall progress.
  progress_.SetProgress(path, 1.0);
}

bool ExportTasksList::HasActiveTasks() const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    // Pending tasks do not count as active, nor does a row the user has just canceled.
    if (RowState(row) == kExporting) return true;
  }
  return false;
}

void ExportTasksList::OnTasksChanged() {
  ui_->totalFileSize->setText(FormatSize(model_->finishedSizeMB()));
  // The average is a fraction. For 0.456 the label reads "45.60%" and the bar gets 45, as the cast
  // cuts off decimals; an average of 0.999 therefore leaves the bar at 99.
  const double p = progress_.GetAverageProgress();
  ui_->progressPercentage->setText(QString::asprintf("%.2f%%", p * 100));
  ui_->totalProgress->setValue(static_cast<int>(p * 100));
  const int done = model_->finishedCount();
  ui_->taskCounter->setText(QStringLiteral("%1/%2").arg(done).arg(model_->rowCount()));
  emit exportProgressChanged(done, model_->rowCount(), p * 100);
}

QString ExportTasksList::FormatSize(double sizeMb) {
  // The input is in megabytes: 1536 gives "1.5GB", exactly 1024 still gives "1024.0MB", 0.5 gives
  // "512.0KB", and anything below 0.1 is shown as "0.0KB".
  if (sizeMb > 1024) return QString::asprintf("%.1fGB", sizeMb / 1024);
  if (sizeMb < 0.1) return QStringLiteral("0.0KB");
  if (sizeMb < 1) return QString::asprintf("%.1fKB", sizeMb * 1024);
  return QString::asprintf("%.1fMB", sizeMb);
}

void ExportTasksList::OnOpenInFolderClicked(const QModelIndex& index) {
  if (!index.isValid()) return;
  const QString path = RowPath(proxy_->mapToSource(index).row());
  // When the file is not there, for example before the export has written it, its folder is opened
  // instead.
  util::Helpers::RevealInExplorer(QFileInfo::exists(path) ? path : QFileInfo(path).absolutePath());
}

void ExportTasksList::OnDeleteTaskClicked(const QModelIndex& index) {
  if (!index.isValid()) return;
  const int row = proxy_->mapToSource(index).row();
  // Copied first, because the path is still needed for the signal after the row has been removed.
  const QString path = RowPath(row);
  switch (RowState(row)) {
    case kExporting:
      if (CustomMessageBox::question(this, QCoreApplication::applicationName(),
                                     tr("The task is not finished yet, are you sure you want to cancel?"),
                                     QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
      // The row stays until the export reports its end ("Canceled").
      progress_.DeactivateTask(path);
      // From here on HasActiveTasks skips the row and OnClearFinishedTasks may remove it, although
      // its text does not change yet.
      model_->item(row, ExportTaskModel::kStatus)->setData(kStopped, ExportTaskModel::kStatusRole);
      emit taskDeleted({path});
      break;
    // A finished export has nothing left to stop, so the row goes without a taskDeleted signal.
    case kDone:
      progress_.DeactivateTask(path);
      model_->removeRow(row);
      break;
    // Pending and stopped rows: the signal tells listeners that the task is gone.
    default:
      progress_.DeactivateTask(path);
      model_->removeRow(row);
      emit taskDeleted({path});
      break;
  }
}

void ExportTasksList::OnClearFinishedTasks() {
  for (int row = 0; row < model_->rowCount(); ++row) {
    const int state = RowState(row);
    if (state != kDone && state != kStopped) continue;
    // The path must be read before the row is removed.
    progress_.DeactivateTask(RowPath(row));
    model_->removeRow(row);
    // Removing a row moves the later ones up, so going on from the same counter would skip one.
    // The loop's increment turns -1 into 0, and each restart has one row fewer, so the scan ends.
    row = -1;  // from the first row again
  }
  // Shown at once; the queued OnTasksChanged recomputes the total afterwards if rows were removed.
  ui_->totalFileSize->setText(QStringLiteral("0.0KB"));
}

// ---- sound ------------------------------------------------------------------------

void ExportTasksList::SetSoundPlayer(SoundPlayer player) { Player() = std::move(player); }

QString ExportTasksList::CompletionSoundPath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/complete.wav");
}

void ExportTasksList::PlayCompletionSound() {
  const QString path = CompletionSoundPath();
  // A player that has been set is called directly on this thread, and no sound thread is started.
  if (Player()) {
    Player()(path);
    return;
  }
  // Opening the sound device can take a while (half a second where no sound
  // server answers), so the effect lives on a thread of its own and the
  // row's "Done" shows at once. Without a sound device it stays silent.
  if (!soundThread_) {
    soundThread_ = new QThread(this);
    soundThread_->setObjectName(QStringLiteral("completion sound"));
    // Created without a parent, since an object with a parent cannot be moved to another thread.
    // It is deleted when the thread finishes, which the destructor brings about.
    soundHost_ = new QObject;
    soundHost_->moveToThread(soundThread_);
    connect(soundThread_, &QThread::finished, soundHost_, &QObject::deleteLater);
    soundThread_->start();
  }
  // The lambda runs on the sound thread, so it takes copies of the pointer and the path and never
  // touches this dialog.
  QObject* host = soundHost_;
  QMetaObject::invokeMethod(
      host,
      [host, path] {
        // The effect is created on the sound thread, as a child of the host, the first time and
        // then reused. Its source is set only then, so later calls play the same file.
        auto* sound = host->findChild<QSoundEffect*>();
        if (!sound) {
          sound = new QSoundEffect(host);
          sound->setSource(QUrl::fromLocalFile(path));
        }
        sound->play();
      },
      Qt::QueuedConnection);
}

// ---- sliding in and out -----------------------------------------------------------

void ExportTasksList::Animate(const QRect& start, const QRect& middle, const QRect& end) {
  if (animation_) {
    // An animation stopped before its end does not emit finished, so AnimationFinished is not
    // called for the move being replaced.
    animation_->stop();
    delete animation_;
  }
  animation_ = new QPropertyAnimation(this, "geometry", this);
  animation_->setDuration(kAnimationMs);
  animation_->setStartValue(start);
  animation_->setKeyValueAt(0.5, middle);
  animation_->setEndValue(end);
  connect(animation_, &QPropertyAnimation::finished, this, &ExportTasksList::AnimationFinished);
  animation_->start();
}

// Grows the window from the anchor to `target`. After an earlier close the table and controls are
// still hidden and the window is translucent; AnimationFinished restores them once full size is
// reached.
void ExportTasksList::SlideIn(const QPoint& target) {
  MainWindowBase* window = MainWindowHolder::Get();
  if (!window) return;
  const QPoint start = SlidePoint(window->TaskListAnchor());
  move(start);
  resize(0, 0);
  show();
  Animate(geometry(), QRect(Halfway(start, target), QSize(kWidth / 2, kHeight / 2)),
          QRect(target, QSize(kWidth, kHeight)));
  // Records the direction for AnimationFinished. Reopening during a shrink replaces that animation
  // and sets this to true, so the window stays open.
  showing_ = true;
}

// With a main window to shrink toward, closing is refused and played as an animation, and
// AnimationFinished does the hiding. Without one the dialog closes in the ordinary way.
void ExportTasksList::closeEvent(QCloseEvent* e) {
  MainWindowBase* window = MainWindowHolder::Get();
  if (!window) {
    QDialog::closeEvent(e);
    return;
  }
  // The contents are hidden for the shrink, which ends at 80 by 20 pixels.
  ui_->exportTasksTable->hide();
  ui_->exportControlsContainer->hide();
  setWindowOpacity(0.4);
  const QPoint contents = mapToGlobal(QPoint(0, 0));
  const QPoint end = SlidePoint(window->TaskListAnchor());
  Animate(geometry(), QRect(Halfway(end, contents), QSize(width() / 2, height() / 2)), QRect(end, QSize(80, 20)));
  showing_ = false;
  // Open until the animation ends.
  e->ignore();
}

void ExportTasksList::AnimationFinished() {
  // The animation is still emitting its signal here, so it is deleted later rather than at once.
  if (auto* finished = qobject_cast<QPropertyAnimation*>(sender())) finished->deleteLater();
  if (showing_) {
    ui_->exportTasksTable->show();
    ui_->exportControlsContainer->show();
    setWindowOpacity(1.0);
  } else {
    // hide() and not close(), which would enter closeEvent again and start another shrink. The
    // signal follows once the window is really gone from the screen.
    hide();
    emit dlgClosed();
  }
}

}  // namespace atelier
