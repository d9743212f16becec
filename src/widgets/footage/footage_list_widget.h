#pragma once
// The list mode of the footage browser: one top-level row per imported
// source group, the member files of photo groups as child rows, and for
// videos that qualify for auto-tracking the entry button in the second
// column. It marks the previewed footage, offers the footage context menu
// and carries out every removal of footage for the panel: the questions,
// the analyses of removed videos, the source groups and the footage to
// preview next. GUI thread only.

#include <QModelIndex>
#include <QStringList>
#include <QTreeWidget>
#include <QVector>
#include <memory>

#include "widgets/footage/footage_actions.h"

namespace atelier {

class SourceGroup;

class FootageTreeWidget : public QTreeWidget, public FootageActions {
  Q_OBJECT

 public:
  enum ItemType { kFootageItem = 1001, kMemberItem = 1002 };
  static constexpr int kPathRole = Qt::UserRole + 1;

  explicit FootageTreeWidget(QWidget* parent = nullptr);

  void AddFootages(const QVector<std::shared_ptr<SourceGroup>>& groups);
  // False when the user cancelled a question (nothing was removed).
  bool RemoveFootages(const QStringList& paths);
  QStringList GetSelectedFiles() const;
  void SelectAll();
  void SelectFiles(const QStringList& paths);
  bool FindFootage(const QString& name, int& index) const;
  void Highlight(const QString& path);
  void RefreshFootageList();
  QString CurrentFootage() const;
  QStringList FootageNames() const { return names_; }
  // The row of a path, top-level or member (null when none).
  QTreeWidgetItem* ItemOf(const QString& path) const;

 signals:
  void clearAllTriggered();
  void prepareRemoveFootage(QStringList selected_footage);
  void filePropertyTriggered(QString file_path);
  void singleExportTriggered(QString file);
  void batchExportTriggered(QStringList files);
  void previewingFileChanged(QString file_path);
  void viewVortraClipList(QString file_path);
  void prepareClearFootage();
  void hoverIndexChanged(QModelIndex item);
  void invalidFilesOpened(QStringList invalid_files);
  void focusIn();
  void focusOut();

 private slots:
  void OnRemoveFootageTriggered();
  void OnFilePropertyTriggered();
  void OnRevelInShellTriggered();
  void OnSingleExportTriggered();
  void OnBatchExportTriggered();
  void OnVortraEntryTriggered(QObject* entry_object);

 public slots:
  void OnItemDoubleClicked(QTreeWidgetItem* item);
  void OnClearFootage();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QTreeWidgetItem* MakeFileRow(const QString& path, int itemType, QList<QTreeWidgetItem*>* entryRows);
  void MarkRow(QTreeWidgetItem* item, const QString& path);
  bool IsPreviewedAmong(const QStringList& paths) const;
  void RemoveRowOf(const QString& path);

  QStringList names_;
};

}  // namespace atelier
