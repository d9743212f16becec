#pragma once
// The clips of a finished auto-tracking analysis: one small tile per
// tracked sequence with the tracked view's thumbnail, the clip's duration
// and a check box for batch export. A double click makes a clip the
// previewed one. GUI thread only.

#include <QImage>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include "vortra/model/tracks_object.h"
#include "widgets/footage/footage_thumbnail.h"
#include "widgets/footage/thumbnail_containers.h"

class QCheckBox;
class QLabel;

namespace atelier {

class VorTraClipWidget : public FootageContainerItem {
  Q_OBJECT

 public:
  explicit VorTraClipWidget(TracksObjectPtr clip, QWidget* parent = nullptr);

  void setThumbnail(const QImage& image);
  QImage thumbnail() const { return thumbnail_; }
  void setPreviewing(bool previewing);
  bool isPreviewing() const { return previewing_; }
  TracksObjectPtr clip() const { return clip_; }
  void setClip(TracksObjectPtr clip) { clip_ = std::move(clip); }
  bool IsChecked() override;
  QCheckBox* checkBox() const { return check_; }
  QLabel* durationLabel() const { return duration_; }
  QSize sizeHint() const override { return QSize(80, 80); }

 signals:
  void clipPreviewRequest(quint64 start_ms, quint64 end_ms, quint64 clip_id);

 public slots:
  void onDurationChanged(qint64 start_ms, qint64 end_ms);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TracksObjectPtr clip_;
  QImage thumbnail_;
  QLabel* duration_ = nullptr;
  QCheckBox* check_ = nullptr;
  bool previewing_ = false;
  bool pressed_ = false;
  bool hovered_ = false;
};

class VortraClipsContainer : public ThumbnailContainerBase {
  Q_OBJECT

 public:
  explicit VortraClipsContainer(QWidget* parent = nullptr);

  void SetFootagePath(const QString& path);
  void SetClips(const TracksList& clips);
  // Removes every tile and forgets the footage, so that opening the same
  // footage's clips again asks for its thumbnails anew.
  void Clear();
  TracksList GetSelectedClips();
  QString GetFootagePath() const { return path_; }
  QList<VorTraClipWidget*> Tiles();

  // The time whose tracked view a clip's thumbnail shows: the middle
  // sample of its state list, or its start without samples.
  static int64_t ThumbnailTime(const TracksObject& clip);

 signals:
  void previewingClipChanged(QString file_path, quint64 start_ms, quint64 end_ms, quint64 clip_id);

 protected slots:
  void onThumbnailImageReady(const QString& file_path, int clip_id, QObject* owner) override;
  void onClipPreviewRequest(quint64 start_ms, quint64 end_ms, quint64 clip_id);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString path_;
};

}  // namespace atelier
