/*
 * Free helpers that hold no state of their own; the last-visited folder is kept in the workspace
 * settings. The name functions work on plain text and never look at the disk. The destination
 * checks do look, report a problem in a message box themselves, and return a bool, so a caller
 * only has to stop on false.
 */
#include "widgets/dialogs/export_dialog_support.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStringList>

#include "llog/llog.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "widgets/kit/custom_message_box.h"

namespace atelier {

namespace {
// Free functions have no tr(), so the translation context is named here.
QString Tr(const char* text) { return QCoreApplication::translate("ExportDialogs", text); }
}  // namespace

void FillCodecCombo(QComboBox* box) {
  // The first item added to an empty combo box becomes current and would emit currentIndexChanged;
  // the block lasts until the function returns.
  const QSignalBlocker block(box);
  box->addItem(QIcon(), QStringLiteral("H.264"), 0);
  box->addItem(QIcon(), QStringLiteral("H.265"), 1);
  box->addItem(QIcon(), QStringLiteral("ProRes 422"), 2);
}

QString ReplaceSuffix(const QString& name, const QString& suffix) {
  // With ".mp4", "clip.final.mov" gives "clip.final.mp4" and "clip" gives "clip.mp4". Pass a bare
  // file name: in "a.b/clip" the last dot is the folder's, and the result would be "a.mp4".
  QStringList parts = name.split('.');
  if (parts.size() >= 2) parts.removeLast();
  return parts.join('.') + suffix;
}

QString EnsureNameSuffix(const QString& name, const QString& suffix) {
  // The comparison is exact: with ".mp4", "clip.MP4" becomes "clip.MP4.mp4".
  return name.endsWith(suffix) ? name : name + suffix;
}

QLabel* AddSourceFileRow(QBoxLayout* column, const QString& source) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("sourceFileRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(6, 6, 6, 0);
  line->setSpacing(6);
  auto* title = new QLabel(Tr("Source:"), row);
  title->setObjectName(QStringLiteral("sourceFileTitle"));
  const QString name = QFileInfo(source).fileName();
  // A source ending in "/" has no file name part, so the whole string is shown instead.
  auto* value = new QLabel(name.isEmpty() ? source : name, row);
  value->setObjectName(QStringLiteral("sourceFile"));
  value->setToolTip(QDir::toNativeSeparators(source));
  value->setAccessibleName(Tr("Source file"));
  value->setAccessibleDescription(value->toolTip());
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  title->setBuddy(value);
  line->addWidget(title);
  line->addWidget(value, 1);
  // Inserting the row hands it to the widget that owns the column, so the returned label lives as
  // long as that row.
  column->insertWidget(0, row);
  return value;
}

QString JoinNative(const QString& folder, const QString& name) {
  // On Windows "C:\out" and "a.mp4" first give "C:\out\a.mp4", then "C:/out/a.mp4".
  QString path = folder.endsWith('/') ? folder + name : folder + QDir::separator() + name;
  return path.replace('\\', '/');
}

QString ChooseSaveDestination(QWidget* parent) {
  auto& settings = WorkspaceSettings::Instance();
  const QString folder =
      QFileDialog::getExistingDirectory(parent, Tr("Select Save Destination"), settings.GetLastVisitDir(),
                                        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  // Cancel gives an empty string, which must not replace the remembered folder.
  if (!folder.isEmpty()) settings.SetLastVisitDir(folder);
  return folder;
}

bool ConfirmOverwrite(QWidget* parent, const QString& folder, const QString& name, QMessageBox::Icon icon,
                      const QString& text) {
  // A folder with this name counts as existing too.
  if (!QFileInfo::exists(folder + QDir::separator() + name)) return true;
  const auto buttons = QMessageBox::Ok | QMessageBox::Cancel;
  // Only Warning selects the warning box; any other icon value gets the question box.
  const int answer = icon == QMessageBox::Warning ? CustomMessageBox::warning(parent, text, buttons)
                                                  : CustomMessageBox::question(parent, text, buttons);
  return answer == QMessageBox::Ok;
}

bool CheckDestinationWritable(QWidget* parent, const QString& folder) {
  const QString problem = util::PathResolver::FolderWriteProblem(folder);
  if (problem.isEmpty()) return true;
  LOG(WARNING) << "export destination refused: " << problem.toStdString();
  CustomMessageBox::warning(parent, Tr("The export cannot be written in this folder:\n%1").arg(problem),
                            QMessageBox::Ok);
  return false;
}

bool MakeDestinationFolder(QWidget* parent, const QString& folder) {
  // mkpath runs only when the folder is missing. An existing folder still goes through the write
  // check below, since existing does not mean writable.
  if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
    CustomMessageBox::question(
        parent, Tr("Failed to create destination folder,\nplease make sure you have right to access!"),
        QMessageBox::Ok);
    return false;
  }
  return CheckDestinationWritable(parent, folder);
}

}  // namespace atelier
