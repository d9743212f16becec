/*
 * Shows footage as scrollable grids of thumbnail tiles, one grid for the whole footage list and
 * one for the files of a single group. Both share a base that owns the scroll area, walks the tile
 * layout and fetches images. A tile is built first and gets its picture either at once from the
 * cache or later, when the thumbnail service signals that a request is done. Tiles are looked up
 * by path in the layout itself, which holds the checked and previewed state, so no separate list
 * needs to be kept in step. Tile signals are passed on or turned into preview changes for the
 * outside.
 */
#include "widgets/footage/thumbnail_containers.h"

#include <QFileInfo>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "models/file_name_rules.h"
#include "models/source_group.h"
#include "thumbnail/thumbnail_cache.h"
#include "thumbnail/thumbnail_service.h"
#include "widgets/footage/footage_media.h"
#include "widgets/footage/footage_thumbnail.h"
#include "widgets/kit/flow_layout.h"

namespace atelier {

namespace {
constexpr int kThumbnailWidth = 120;
constexpr int kThumbnailHeight = 60;
constexpr int kFootageThumbnailKind = 0;
}  // namespace

// ---- the base ---------------------------------------------------------------

ThumbnailContainerBase::ThumbnailContainerBase(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setAttribute(Qt::WA_MacShowFocusRect, false);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Lets the content widget follow the viewport's width, so the tiles can wrap to the space
  // available.
  scroll_->setWidgetResizable(true);
  content_ = new QWidget(scroll_);
  content_->setObjectName(QStringLiteral("ThumbnailContainer"));
  scroll_->setWidget(content_);
  layout->addWidget(scroll_);
}

// Returns a snapshot in layout order, so a caller may remove or delete tiles while walking the
// result. Layout items without a widget are skipped, and the list is empty while no tile layout is
// set.
QList<QWidget*> ThumbnailContainerBase::GetItems() {
  QList<QWidget*> items;
  if (!layout_) return items;
  for (int i = 0; i < layout_->count(); ++i) {
    if (QWidget* widget = layout_->itemAt(i)->widget()) items.append(widget);
  }
  return items;
}

void ThumbnailContainerBase::ClearItems() {
  if (!layout_) return;
  // takeAt(0) shifts the rest down and returns null once the layout is empty, which ends the loop.
  // It also hands over the item, and deleting a layout item does not delete its widget, hence the
  // two deletes.
  while (QLayoutItem* item = layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  layout_->update();
}

// Returns the cached image, or a null image after queuing a request. Null therefore means "not
// yet": the picture arrives through onThumbnailImageReady, which fetches it with TakeFinished.
QImage ThumbnailContainerBase::CachedOrRequested(const QString& path, int clip_id, qint64 time_ms, int width,
                                                 int height, int kind) {
  ThumbnailCache::Entry entry;
  // The clip id is part of the lookup, so it must be set before the cache is asked.
  entry.clip_id = clip_id;
  if (ThumbnailCache::instance().getThumbnail(path, entry)) {
    const QImage image = ImageFromFrame(entry.frame);
    // A cached frame that does not convert to an image counts as a miss and is requested again.
    if (!image.isNull()) return image;
  }
  ThumbnailTask task;
  task.file_path = path;
  task.clip_id = clip_id;
  task.time_ms = time_ms;
  task.width = width;
  task.height = height;
  task.kind = kind;
  // The service's signal reaches every connected container; the owner lets each one pick out the
  // answers to its own requests.
  task.owner = this;
  // Connected before asking: the answer may come at once.
  ConnectThumbnailService();
  AsyncThumbnailService::instance().requestThumbnail(task);
  return QImage();
}

// Collects a finished request and stores its frame in the cache, so the next CachedOrRequested for
// the same path and clip can be served at once. A frame that gives no image is returned as null
// and not cached.
QImage ThumbnailContainerBase::TakeFinished(const QString& path, int clip_id) {
  const auto frame = AsyncThumbnailService::instance().findRequest(path, clip_id);
  const QImage image = ImageFromFrame(frame);
  if (image.isNull()) return image;
  ThumbnailCache::instance().insert(path, ThumbnailCache::Entry{clip_id, frame});
  return image;
}

void ThumbnailContainerBase::ConnectThumbnailService() {
  // Runs on each cache miss and in SetGroup, so the connection must be unique; otherwise one
  // answer would call the handler several times.
  connect(&AsyncThumbnailService::instance(), &AsyncThumbnailService::thumbnailReady, this,
          &ThumbnailContainerBase::onThumbnailImageReady, Qt::UniqueConnection);
}

void ThumbnailContainerBase::DisconnectThumbnailService() {
  // The null signal and null method act as wildcards: everything the service has connected to this
  // container is dropped, and nothing else.
  disconnect(&AsyncThumbnailService::instance(), nullptr, this, nullptr);
}

QList<FootageThumbnailWidget*> FootageTiles(ThumbnailContainerBase* container) {
  QList<FootageThumbnailWidget*> tiles;
  for (QWidget* widget : container->GetItems()) {
    if (auto* tile = qobject_cast<FootageThumbnailWidget*>(widget)) tiles.append(tile);
  }
  return tiles;
}

// ---- the footage grid ------------------------------------------------------

FootageThumbnailContainer::FootageThumbnailContainer(QWidget* parent) : ThumbnailContainerBase(parent) {
  SetTileLayout(new FlowLayout(ContentWidget(), 4, 4, 4));
}

QList<FootageThumbnailWidget*> FootageThumbnailContainer::Tiles() { return FootageTiles(this); }

// The first tile with this path wins; null when there is none.
FootageThumbnailWidget* FootageThumbnailContainer::TileOf(const QString& path) {
  for (FootageThumbnailWidget* tile : Tiles()) {
    if (tile->Path() == path) return tile;
  }
  return nullptr;
}

void FootageThumbnailContainer::AddFootages(const QVector<std::shared_ptr<SourceGroup>>& groups) {
  for (const auto& group : groups) {
    if (!group) continue;
    const QString name = group->GetDisplayName();
    qint64 duration = 0;
    int kind = FootageThumbnailWidget::kGroup;
    // The name decides the kind of tile: an existing video file gives kVideo with its duration,
    // any other existing file gives kPhoto with duration 0, and a name that is no file on disk
    // stays kGroup.
    if (FileNameRules::IsExistingFile(name.toLocal8Bit().toStdString())) {
      if (IsVideoFootage(name)) {
        kind = FootageThumbnailWidget::kVideo;
        duration = VideoDurationMs(name);
      } else {
        kind = FootageThumbnailWidget::kPhoto;
      }
    }
    auto* tile = new FootageThumbnailWidget(name, duration, kind, ContentWidget());
    const QImage cached = CachedOrRequested(name, 0, 0, kThumbnailWidth, kThumbnailHeight, kFootageThumbnailKind);
    if (!cached.isNull()) tile->SetThumbnail(cached);
    connect(tile, &FootageThumbnailWidget::clearAllTriggered, this, &FootageThumbnailContainer::clearAllTriggered);
    connect(tile, &FootageThumbnailWidget::singleExportTriggered, this,
            &FootageThumbnailContainer::singleExportTriggered);
    connect(tile, &FootageThumbnailWidget::filePropertyTriggered, this,
            &FootageThumbnailContainer::filePropertyTriggered);
    connect(tile, &FootageThumbnailWidget::viewGroupFileList, this, &FootageThumbnailContainer::onViewGroupList);
    connect(tile, &FootageThumbnailWidget::preparePreviewFile, this,
            &FootageThumbnailContainer::onThumbnailDoubleClicked);
    connect(tile, &FootageThumbnailWidget::removeFootageTriggered, this,
            [this](const QString& path) { emit prepareRemoveFootage({path}); });
    TileLayout()->addWidget(tile);
  }
}

void FootageThumbnailContainer::RemoveFootages(const QStringList& paths) {
  // Tiles are gathered before any is deleted. With paths {a, a} both lookups find the same tile,
  // and the contains check keeps it from being deleted twice. Unknown paths are ignored.
  QList<FootageThumbnailWidget*> doomed;
  for (const QString& path : paths) {
    FootageThumbnailWidget* tile = TileOf(path);
    if (tile && !doomed.contains(tile)) doomed.append(tile);
  }
  for (FootageThumbnailWidget* tile : doomed) {
    TileLayout()->removeWidget(tile);
    delete tile;
  }
  TileLayout()->update();
}

void FootageThumbnailContainer::Highlight(const QString& path) {
  // At most the tiles with this path stay marked; a path without a tile clears the mark
  // everywhere.
  for (FootageThumbnailWidget* tile : Tiles()) tile->SetPreviewed(tile->Path() == path);
}

void FootageThumbnailContainer::SelectAll(bool selected) {
  for (FootageThumbnailWidget* tile : Tiles()) tile->SetChecked(selected);
}

void FootageThumbnailContainer::SelectFiles(const QStringList& paths) {
  // Replaces the selection rather than adding to it: with a checked and paths {b}, a ends
  // unchecked and b checked. An empty list unchecks all.
  for (FootageThumbnailWidget* tile : Tiles()) tile->SetChecked(paths.contains(tile->Path()));
}

QStringList FootageThumbnailContainer::GetSelectedFiles() {
  QStringList files;
  for (FootageThumbnailWidget* tile : Tiles()) {
    if (tile->IsChecked()) files.append(tile->Path());
  }
  return files;
}

QStringList FootageThumbnailContainer::GetPreviewedFiles() {
  QStringList files;
  for (FootageThumbnailWidget* tile : Tiles()) {
    if (tile->IsPreviewed()) files.append(tile->Path());
  }
  return files;
}

void FootageThumbnailContainer::OnClearFootage() { ClearItems(); }

void FootageThumbnailContainer::onThumbnailDoubleClicked() {
  // sender() is set only while a signal is being delivered, so this slot does nothing when called
  // directly.
  auto* sent = qobject_cast<FootageThumbnailWidget*>(sender());
  if (!sent) return;
  for (FootageThumbnailWidget* tile : Tiles()) {
    // The double-clicked tile becomes both the sole selection and the sole preview.
    tile->SetChecked(tile == sent);
    tile->SetPreviewed(tile == sent);
  }
  emit previewingFileChanged(sent->Path());
}

void FootageThumbnailContainer::onThumbnailImageReady(const QString& file_path, int clip_id, QObject* owner) {
  if (owner != this) return;
  FootageThumbnailWidget* tile = TileOf(file_path);
  // The tile may have been removed between the request and the answer.
  if (!tile) return;
  const QImage image = TakeFinished(file_path, clip_id);
  if (!image.isNull()) tile->SetThumbnail(image);
}

void FootageThumbnailContainer::onViewGroupList(const QString& file_path) { emit viewGroupList(file_path); }

// ---- the group view --------------------------------------------------------

GroupThumbnailContainer::GroupThumbnailContainer(QWidget* parent) : ThumbnailContainerBase(parent) {
  SetTileLayout(new FlowLayout(ContentWidget(), 4, 4, 4));
}

QList<FootageThumbnailWidget*> GroupThumbnailContainer::Tiles() { return FootageTiles(this); }

void GroupThumbnailContainer::SetGroup(const QString& name) {
  name_ = name;
  // Clear cuts this connection, so it is restored when a group is set.
  ConnectThumbnailService();
}

void GroupThumbnailContainer::ShowFiles(const QStringList& files) {
  // Nothing to show or announce; files.first() below also needs a non-empty list.
  if (files.isEmpty()) return;
  bool first = true;
  for (const QString& file : files) {
    if (!FileNameRules::IsExistingFile(file.toLocal8Bit().toStdString())) continue;
    const bool video = IsVideoFootage(file);
    // Only videos have their duration read; other files become group members with duration 0. New
    // tiles are appended to those already shown, so Clear must come first when switching groups.
    auto* tile = new FootageThumbnailWidget(file, video ? VideoDurationMs(file) : 0,
                                            video ? FootageThumbnailWidget::kVideo : FootageThumbnailWidget::kGroupMember,
                                            ContentWidget());
    if (first) tile->SetPreviewed(true);
    first = false;
    const QImage cached = CachedOrRequested(file, 0, 0, kThumbnailWidth, kThumbnailHeight, kFootageThumbnailKind);
    if (!cached.isNull()) tile->SetThumbnail(cached);
    connect(tile, &FootageThumbnailWidget::filePropertyTriggered, this,
            &GroupThumbnailContainer::filePropertyTriggered);
    connect(tile, &FootageThumbnailWidget::singleExportTriggered, this,
            &GroupThumbnailContainer::singleExportTriggered);
    connect(tile, &FootageThumbnailWidget::preparePreviewFile, this, &GroupThumbnailContainer::onThumbnailDoubleClicked);
    TileLayout()->addWidget(tile);
  }
  emit previewingFileChanged(files.first());
}

void GroupThumbnailContainer::Clear() {
  // Disconnected first, so answers to outstanding requests no longer reach this container. A later
  // cache miss or SetGroup connects it again.
  DisconnectThumbnailService();
  ClearItems();
}

QStringList GroupThumbnailContainer::GetSelectedFiles() {
  QStringList files;
  for (FootageThumbnailWidget* tile : Tiles()) {
    if (tile->IsChecked()) files.append(tile->Path());
  }
  return files;
}

void GroupThumbnailContainer::onThumbnailDoubleClicked() {
  auto* sent = qobject_cast<FootageThumbnailWidget*>(sender());
  if (!sent) return;
  // Unlike in the footage grid, only the preview moves; the check marks stay as they are.
  for (FootageThumbnailWidget* tile : Tiles()) tile->SetPreviewed(tile == sent);
  emit previewingFileChanged(sent->Path());
}

void GroupThumbnailContainer::onThumbnailImageReady(const QString& file_path, int clip_id, QObject* owner) {
  if (owner != this) return;
  for (FootageThumbnailWidget* tile : Tiles()) {
    if (tile->Path() != file_path) continue;
    const QImage image = TakeFinished(file_path, clip_id);
    if (!image.isNull()) tile->SetThumbnail(image);
    return;
  }
}

}  // namespace atelier
