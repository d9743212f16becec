#pragma once
// The scrolling grids of thumbnail tiles: the base every grid shares (a
// scroll area over a content widget named "ThumbnailContainer", the tile
// layout, thumbnails from the cache or the thumbnail service), the footage
// grid (one tile per imported source group) and the group view (the member
// files of one photo group). GUI thread only; the service answers through
// its queued thumbnailReady, which reaches every grid that asked: each keeps
// only the answers it owns.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <memory>

class QLayout;
class QScrollArea;

namespace atelier {

class FootageThumbnailWidget;
class SourceGroup;

class ThumbnailContainerBase : public QWidget {
  Q_OBJECT

 public:
  explicit ThumbnailContainerBase(QWidget* parent = nullptr);

  virtual QList<QWidget*> GetItems();
  virtual void ClearItems();

  QWidget* ContentWidget() const { return content_; }
  QScrollArea* ScrollArea() const { return scroll_; }

 protected slots:
  virtual void onThumbnailImageReady(const QString& file_path, int clip_id, QObject* owner) = 0;

 protected:
  // The cached picture of (path, clip id), else null after queueing a
  // request at the thumbnail service with this grid as its owner.
  QImage CachedOrRequested(const QString& path, int clip_id, qint64 time_ms, int width, int height, int kind);
  // The service's finished picture of (path, clip id), kept in the cache;
  // null (nothing cached) when the service holds none.
  QImage TakeFinished(const QString& path, int clip_id);
  // One connection from the service's thumbnailReady, however often asked.
  void ConnectThumbnailService();
  void DisconnectThumbnailService();
  void SetTileLayout(QLayout* layout) { layout_ = layout; }
  QLayout* TileLayout() const { return layout_; }

 private:
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QLayout* layout_ = nullptr;
};

class FootageThumbnailContainer : public ThumbnailContainerBase {
  Q_OBJECT

 public:
  explicit FootageThumbnailContainer(QWidget* parent = nullptr);

  void AddFootages(const QVector<std::shared_ptr<SourceGroup>>& groups);
  void RemoveFootages(const QStringList& paths);
  void Highlight(const QString& path);
  void SelectAll(bool selected);
  void SelectFiles(const QStringList& paths);
  QStringList GetSelectedFiles();
  QStringList GetPreviewedFiles();
  // The tiles in layout order, and the first tile of a path (or null).
  QList<FootageThumbnailWidget*> Tiles();
  FootageThumbnailWidget* TileOf(const QString& path);

 signals:
  void viewGroupList(QString source_path);
  void viewVortraClipList(QString source_path);
  void previewingFileChanged(QString source_path);
  void clearAllTriggered();
  void filePropertyTriggered(QString source_path);
  void singleExportTriggered(QString source_path);
  void batchExportTriggered(QStringList source_paths);
  void revealExplorerTriggered();
  void prepareRemoveFootage(QStringList footage_to_remove);

 public slots:
  void OnClearFootage();

 private slots:
  void onThumbnailDoubleClicked();
  void onThumbnailImageReady(const QString& file_path, int clip_id, QObject* owner) override;
  void onViewGroupList(const QString& file_path);
};

class GroupThumbnailContainer : public ThumbnailContainerBase {
  Q_OBJECT

 public:
  explicit GroupThumbnailContainer(QWidget* parent = nullptr);

  void SetGroup(const QString& name);
  void ShowFiles(const QStringList& files);
  void Clear();
  QStringList GetSelectedFiles();
  QString GroupName() const { return name_; }
  QList<FootageThumbnailWidget*> Tiles();

 signals:
  void previewingFileChanged(QString source_path);
  void filePropertyTriggered(QString source_path);
  void singleExportTriggered(QString source_path);

 private slots:
  void onThumbnailDoubleClicked();
  void onThumbnailImageReady(const QString& file_path, int clip_id, QObject* owner) override;

 private:
  QString name_;
};

// The tiles of a grid's layout that are footage tiles, in layout order.
QList<FootageThumbnailWidget*> FootageTiles(ThumbnailContainerBase* container);

}  // namespace atelier
