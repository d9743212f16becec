/*
 * Turns clicks on the footage entry buttons into analysis work and paints the reports of that work
 * back onto them. The state of the clicked button decides what a click does: start or queue an
 * analysis, take it out of the queue, abort it, or announce a finished one. The reports come in
 * through the slots, which look up the footage's pair of buttons and set icon, text and state on
 * both. The queue moves on in startNextPending, which runs after an analysis ends and after an
 * entry is removed.
 */
#include "vortra/tracker/vortra_entry_manager.h"

#include "widgets/kit/vortra_entry_button.h"

#include <QDir>
#include <QIcon>

#include "app/holder/main_window_base.h"
#include "app/holder/main_window_holder.h"
#include "utilities/path_resolver.h"
#include "vortra/tracker/abstract_analyzer.h"
#include "vortra/tracker/analysis_task_manager.h"
#include "widgets/kit/custom_message_box.h"

namespace atelier {

namespace {

const char kUnfinishedIcon[] = ":/panels/vortra_unfinished";
const char kPendingIcon[] = ":/panels/vortra_pending";
const char kFinishedIcon[] = ":/panels/vortra_finished";

// Sets the three parts of a button's look together, so icon and state agree; an empty text wipes a
// leftover percentage.
void Show(VortraEntryButton* button, int state, const char* icon, const QString& text) {
  button->setIcon(QIcon(QString::fromLatin1(icon)));
  button->setText(text);
  button->setEntryState(state);
}

// Says in a message box which detector files the analysis lacks and how to
// provide them; true when both are there.
bool DetectorInstalled() {
  const std::vector<std::string> missing = missingDetectorFiles();
  if (missing.empty()) return true;
  QStringList files;
  for (const std::string& path : missing) files << QString::fromLocal8Bit(path.c_str());
  CustomMessageBox::warning(
      nullptr, VortraEntryManager::tr("Auto-tracking needs a person detector, which is not installed. Missing:\n%1\n\n"
                                      "Put an ONNX detector model and its class names (one per line) at these paths "
                                      "in the data/vortra_model folder beside the program, or name the two files in "
                                      "the environment variables KOR_DETECTOR_MODEL and KOR_DETECTOR_CLASSES.")
                   .arg(files.join("\n")));
  return false;
}

}  // namespace

VortraEntryManager& VortraEntryManager::instance() {
  static VortraEntryManager manager;
  return manager;
}

// An empty or unknown path is ignored, so a report about a footage removed meanwhile changes
// nothing. A button its view has deleted reads as null here and is skipped.
template <typename F>
void VortraEntryManager::forEachButton(const QString& path, F apply) {
  if (path.isEmpty()) return;
  const auto it = entries_.constFind(path);
  if (it == entries_.constEnd()) return;
  if (it->first) apply(it->first.data());
  if (it->second) apply(it->second.data());
}

// A path that has a pair keeps it, because views may already show those buttons. The new buttons
// get no parent, and the guarded pointers in entries_ don't own them.
void VortraEntryManager::addEntry(const QString& path) {
  if (!path.isEmpty() && entries_.contains(path)) return;
  const bool finished = util::PathResolver::HasTrackSidecarFile(path);
  const QIcon icon(QString::fromLatin1(finished ? kFinishedIcon : kUnfinishedIcon));
  auto* list = new VortraEntryButton(path, icon, QString());
  auto* thumbnail = new VortraEntryButton(path, icon, QString());
  if (finished) {
    list->setEntryState(VortraEntryButton::Finished);
    thumbnail->setEntryState(VortraEntryButton::Finished);
  }
  entries_.insert(path, qMakePair(QPointer<VortraEntryButton>(list), QPointer<VortraEntryButton>(thumbnail)));
  // Both buttons lead to one slot, which tells them apart by sender().
  connect(list, &VortraEntryButton::clicked, this, &VortraEntryManager::onVortraEntryClicked);
  connect(thumbnail, &VortraEntryButton::clicked, this, &VortraEntryManager::onVortraEntryClicked);
}

// An analysis already running for the path isn't stopped here: its later reports find no buttons,
// but its end still starts the next one in the queue.
void VortraEntryManager::removeEntry(const QString& path) {
  if (path.isEmpty() || !entries_.contains(path)) return;
  entries_.remove(path);
  // A removed footage has no source group any more: it must not be
  // analysed later from the queue.
  pending_.removeAll(path);
  startNextPending();
}

bool VortraEntryManager::hasEntry(const QString& path) const { return !path.isEmpty() && entries_.contains(path); }

VortraEntryButton* VortraEntryManager::entryButton(const QString& path, int view) const {
  if (path.isEmpty()) return nullptr;
  const auto it = entries_.constFind(path);
  if (it == entries_.constEnd()) return nullptr;
  return view == kListView ? it->first.data() : it->second.data();
}

void VortraEntryManager::onVortraAnalysisStarted(const QString& source_path) {
  forEachButton(source_path, [](VortraEntryButton* button) {
    button->setIcon(QIcon(QString()));
    button->setText(QStringLiteral("0%"));
    button->setEntryState(VortraEntryButton::Running);
  });
}

void VortraEntryManager::onVortraAnalysisProgress(const QString& source_path, float progress) {
  // The fraction is cut, not rounded: 0.999 shows 99%.
  const QString text = QString::asprintf("%d%%", static_cast<int>(progress * 100));
  forEachButton(source_path, [&text](VortraEntryButton* button) {
    button->setIcon(QIcon(QString()));
    button->setText(text);
    button->setEntryState(VortraEntryButton::Running);
  });
}

// Serves success, failure and abort alike. The queue moves on even when the path has no entry, but
// only if the task manager no longer counts the ended task as unfinished by the time this runs.
void VortraEntryManager::onVortraAnalysisFinished(const QString& source_path, bool succeed) {
  forEachButton(source_path, [succeed](VortraEntryButton* button) {
    if (succeed) {
      Show(button, VortraEntryButton::Finished, kFinishedIcon, QString());
    } else {
      Show(button, VortraEntryButton::Unfinished, kUnfinishedIcon, QString());
    }
  });
  startNextPending();
}

// Shows the reason and nothing more: buttons and queue are left to onVortraAnalysisFinished.
void VortraEntryManager::onVortraAnalysisFailed(const QString& source_path, const QString& reason) {
  // A notice beside the main window: the end comes whenever the analysis
  // gives up, perhaps while a question waits for its answer.
  QWidget* window = MainWindowHolder::Get();
  // Both texts go into one arg call, so a "%2" inside a folder name isn't taken for the place of
  // the reason.
  CustomMessageBox::notice(window, tr("The auto-tracking analysis of %1 could not start: %2.")
                                       .arg(QDir::toNativeSeparators(source_path), reason))
      ->setObjectName(QStringLiteral("vortraFailureNotice"));
}

void VortraEntryManager::onVortraEntryClicked() {
  // sender() is set only while a signal is being delivered, so a direct call ends at the null
  // check.
  auto* button = qobject_cast<VortraEntryButton*>(sender());
  if (!button) return;
  auto& analyses = AnalysisTaskManager::instance();
  const QString path = button->footagePath();
  switch (button->entryState()) {
    case VortraEntryButton::Unfinished:
      // Checked before the button changes, so a missing detector leaves the entry unfinished and
      // clickable again.
      if (!DetectorInstalled()) return;
      button->setEntryState(VortraEntryButton::Pending);
      button->setIcon(QIcon(QString::fromLatin1(kPendingIcon)));
      if (path.isEmpty()) return;
      // With an analysis under way the path waits at the end of the queue; otherwise it goes
      // straight to the task manager, whose start report turns the pair to running.
      if (analyses.hasUnfinishedTask()) {
        pending_.append(path);
      } else {
        analyses.addAnalysisTask(path);
      }
      return;
    case VortraEntryButton::Pending:
      if (CustomMessageBox::warning(nullptr, tr("The analysis task is pending! Are you sure to remove from task queue?"),
                                    QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
        return;
      }
      button->setEntryState(VortraEntryButton::Unfinished);
      button->setIcon(QIcon(QString::fromLatin1(kUnfinishedIcon)));
      // Takes out the first place of the path only; a path queued twice keeps the other.
      pending_.removeOne(path);
      return;
    case VortraEntryButton::Running:
      if (CustomMessageBox::warning(nullptr, tr("The analysis task isn't finished yet! Are you sure to abort immediately?"),
                                    QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
        return;
      }
      // The icon follows when the manager reports the abort as a failed end.
      button->setEntryState(VortraEntryButton::Unfinished);
      analyses.removeAnalysisTask(path);
      return;
    case VortraEntryButton::Finished:
      // A refusal here, such as a cancelled save question, leaves everything as it was.
      if (!MainWindowHolder::MaybeSaveChanges()) return;
      analyses.addAnalysisTask(path);
      emit vortraEntryTriggered(button);
      return;
    default:
      return;
  }
}

// Starts at most one analysis per call. The check for an unfinished task keeps them one at a time,
// so calling this too often does no harm.
void VortraEntryManager::startNextPending() {
  auto& analyses = AnalysisTaskManager::instance();
  if (pending_.isEmpty() || analyses.hasUnfinishedTask()) return;
  analyses.addAnalysisTask(pending_.takeFirst());
}

}  // namespace atelier
