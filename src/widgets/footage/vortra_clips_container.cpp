/*
 * Shows analysed clips as a flow of checkable tiles and turns a double click on one into a preview
 * announcement. SetFootagePath comes before SetClips, because the path is part of each thumbnail
 * request and travels with previewingClipChanged. SetClips builds the tiles and fills them with
 * whatever pictures are already cached; later ones arrive in onThumbnailImageReady and find their
 * tile by clip id. The container moves the preview mark between tiles, while each tile keeps its
 * own check state for GetSelectedClips to read back.
 */
#include "widgets/footage/vortra_clips_container.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include "app/holder/main_window_holder.h"
#include "widgets/footage/footage_media.h"
#include "widgets/kit/flow_layout.h"

namespace atelier {

namespace {
// The tile's sizeHint spells out the same 80 pixels. Thumbnails are drawn unscaled, so the two
// must agree for a picture to fill its tile.
constexpr int kClipThumbnailSize = 80;
constexpr int kTrackedClipKind = 1;
}  // namespace

// ---- the tile -------------------------------------------------------------

VorTraClipWidget::VorTraClipWidget(TracksObjectPtr clip, QWidget* parent)
    : FootageContainerItem(parent), clip_(std::move(clip)),
      thumbnail_(kClipThumbnailSize, kClipThumbnailSize, QImage::Format_RGBA8888) {
  setCursor(Qt::PointingHandCursor);
  // A QImage made from a size alone has undefined pixels; the gray is what shows until a thumbnail
  // arrives.
  thumbnail_.fill(Qt::gray);
  check_ = new QCheckBox(this);
  duration_ = new QLabel(this);
  auto* top = new QHBoxLayout;
  top->addStretch();
  top->addWidget(check_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addLayout(top);
  layout->addStretch();
  layout->addWidget(duration_, 0, Qt::AlignHCenter);
  // A null clip is accepted and reads as duration 0; st 2000 and et 5500 give 3500 ms.
  duration_->setText(ClipDurationText(clip_ ? clip_->et - clip_->st : 0));
  setStyleSheet(QStringLiteral("color: white;"));
}

void VorTraClipWidget::setThumbnail(const QImage& image) {
  if (image.width() == 0 || image.height() == 0) return;
  thumbnail_ = image;
  update();
}

void VorTraClipWidget::setPreviewing(bool previewing) {
  previewing_ = previewing;
  update();
}

bool VorTraClipWidget::IsChecked() { return check_->isChecked(); }

// Only the label follows the new times. clip_ keeps its own st and et, and those are what a later
// preview request sends.
void VorTraClipWidget::onDurationChanged(qint64 start_ms, qint64 end_ms) {
  duration_->setText(ClipDurationText(end_ms - start_ms));
  update();
}

// The view marks the previewed tile once the preview was accepted (the
// user may cancel the save question), so the tile only asks.
void VorTraClipWidget::mouseDoubleClickEvent(QMouseEvent*) {
  if (previewing_ || !clip_) return;
  emit clipPreviewRequest(static_cast<quint64>(clip_->st), static_cast<quint64>(clip_->et),
                          static_cast<quint64>(clip_->ti));
}

void VorTraClipWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

// A double click reaches the tile as press, release, double click, release. The last release finds
// pressed_ already false, so the check box flips once, not twice.
void VorTraClipWidget::mouseReleaseEvent(QMouseEvent*) {
  if (!pressed_) return;
  pressed_ = false;
  check_->setChecked(!check_->isChecked());
}

void VorTraClipWidget::enterEvent(QEvent*) {
  hovered_ = true;
  update();
}

void VorTraClipWidget::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void VorTraClipWidget::paintEvent(QPaintEvent*) {
  {
    // The inner block ends this painter before PaintTileOutline receives the widget, since Qt lets
    // only one painter be active on a device at a time.
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.drawImage(QPoint(0, 0), thumbnail_);
  }
  PaintTileOutline(this, previewing_, hovered_);
}

// ---- the view -------------------------------------------------------------

VortraClipsContainer::VortraClipsContainer(QWidget* parent) : ThumbnailContainerBase(parent) {
  SetTileLayout(new FlowLayout(ContentWidget(), 6, 4, 4));
}

QList<VorTraClipWidget*> VortraClipsContainer::Tiles() {
  QList<VorTraClipWidget*> tiles;
  for (QWidget* widget : GetItems()) {
    if (auto* tile = qobject_cast<VorTraClipWidget*>(widget)) tiles.append(tile);
  }
  return tiles;
}

// An empty or unchanged path does nothing, not even connect. Clear empties path_, which is why the
// same footage gets through here again afterwards.
void VortraClipsContainer::SetFootagePath(const QString& path) {
  if (path.isEmpty() || path == path_) return;
  path_ = path;
  ConnectThumbnailService();
}

int64_t VortraClipsContainer::ThumbnailTime(const TracksObject& clip) {
  // The state list itself, not the count the file claims, decides the
  // middle: a damaged file may claim more states than it holds.
  if (clip.ss.empty()) return clip.st;
  // Integer division picks the upper middle: 5 states give index 2, 4 states also index 2, 1 state
  // index 0. A null entry there falls back to the clip's start.
  const auto& middle = clip.ss[clip.ss.size() / 2];
  return middle ? middle->t : clip.st;
}

// Tiles are added to those already in the layout; Clear is what removes old ones. An empty list
// leaves tiles and preview mark as they were.
void VortraClipsContainer::SetClips(const TracksList& clips) {
  if (clips.empty()) return;
  VorTraClipWidget* first = nullptr;
  for (const TracksObjectPtr& clip : clips) {
    auto* tile = new VorTraClipWidget(clip);
    connect(tile, &VorTraClipWidget::clipPreviewRequest, this, &VortraClipsContainer::onClipPreviewRequest);
    TileLayout()->addWidget(tile);
    if (!first) first = tile;
    // A null clip still gets a tile, but has no id or time to request a picture with.
    if (!clip) continue;
    const QImage cached = CachedOrRequested(path_, clip->ti, ThumbnailTime(*clip), kClipThumbnailSize,
                                            kClipThumbnailSize, kTrackedClipKind);
    if (!cached.isNull()) tile->setThumbnail(cached);
  }
  // Going over all tiles, not just the new ones, also takes the mark off a tile from an earlier
  // call.
  for (VorTraClipWidget* tile : Tiles()) tile->setPreviewing(tile == first);
  const TracksObjectPtr& head = clips.front();
  if (head) {
    emit previewingClipChanged(path_, static_cast<quint64>(head->st), static_cast<quint64>(head->et),
                               static_cast<quint64>(head->ti));
  }
}

void VortraClipsContainer::Clear() {
  DisconnectThumbnailService();
  ClearItems();
  path_.clear();
}

// Clips come back in tile order; a checked tile without a clip contributes a null entry.
TracksList VortraClipsContainer::GetSelectedClips() {
  TracksList clips;
  for (VorTraClipWidget* tile : Tiles()) {
    if (tile->IsChecked()) clips.push_back(tile->clip());
  }
  return clips;
}

void VortraClipsContainer::onThumbnailImageReady(const QString& file_path, int clip_id, QObject* owner) {
  if (owner != this) return;
  // Clip ids are taken as unique: the first tile with the id gets the picture and the search ends.
  // The picture is fetched only once a tile matches.
  for (VorTraClipWidget* tile : Tiles()) {
    if (!tile->clip() || tile->clip()->ti != clip_id) continue;
    const QImage image = TakeFinished(file_path, clip_id);
    if (!image.isNull()) tile->setThumbnail(image);
    return;
  }
}

void VortraClipsContainer::onClipPreviewRequest(quint64 start_ms, quint64 end_ms, quint64 clip_id) {
  // Asked before anything changes, so a refusal leaves the old mark in place and announces
  // nothing.
  if (!MainWindowHolder::MaybeSaveChanges()) return;
  // sender() is null on a direct call; the clip is then announced without moving the mark.
  if (auto* sent = qobject_cast<VorTraClipWidget*>(sender())) {
    for (VorTraClipWidget* tile : Tiles()) tile->setPreviewing(tile == sent);
  }
  emit previewingClipChanged(path_, start_ms, end_ms, clip_id);
}

// A QWidget subclass with its own paintEvent has to draw PE_Widget itself, or style sheet
// backgrounds and borders do not appear.
void VortraClipsContainer::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

}  // namespace atelier
