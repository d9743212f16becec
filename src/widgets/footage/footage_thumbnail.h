#pragma once
// One tile of the footage grid and of the group view: the thumbnail with a
// check box, the auto-tracking entry or the group entry in its lower
// corners, the file name and the duration below, a yellow outline on the
// previewed tile and a grey one under the mouse, and the footage context
// menu. GUI thread only.

#include <QImage>
#include <QString>
#include <QWidget>

#include "widgets/footage/footage_actions.h"

class QCheckBox;
class QLabel;

namespace atelier {

class CustomButton;
class VortraEntryButton;

// The base of every thumbnail body (footage tiles and tracked clips).
class FootageContainerItem : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual bool IsChecked() = 0;
};

class FootageThumbnail : public FootageContainerItem {
  Q_OBJECT

 public:
  FootageThumbnail(const QString& path, int kind, QWidget* parent = nullptr);

  void SetImage(const QImage& image);
  QImage Image() const { return image_; }
  void SetChecked(bool checked);
  bool IsChecked() override;
  QCheckBox* CheckBox() const { return check_; }
  CustomButton* GroupEntry() const { return groupEntry_; }
  VortraEntryButton* EntryWidget() const { return entry_; }
  QSize sizeHint() const override { return QSize(120, 60); }

 signals:
  void vortraEntryTriggered(QString source_path);
  void groupEntryTriggered();

 private slots:
  void onVortraEntryClicked(QObject* entry_object);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  QCheckBox* check_ = nullptr;
  CustomButton* groupEntry_ = nullptr;
  VortraEntryButton* entry_ = nullptr;
};

class FootageThumbnailWidget : public QWidget, public FootageActions {
  Q_OBJECT

 public:
  // Kinds: a video file, a photo file and a photo group of the footage
  // grid, a photo file of the group view.
  enum Kind { kVideo = 1, kPhoto = 2, kGroup = 4, kGroupMember = 16 };

  FootageThumbnailWidget(const QString& path, qint64 duration_ms, int kind, QWidget* parent = nullptr);

  QString Path() const { return path_; }
  int Kind() const { return kind_; }
  void SetThumbnail(const QImage& image);
  bool IsChecked() const;
  void SetChecked(bool checked);
  bool IsPreviewed() const { return previewed_; }
  void SetPreviewed(bool previewed);

  FootageThumbnail* Body() const { return body_; }
  QLabel* NameLabel() const { return name_; }
  QLabel* DurationLabel() const { return duration_; }

 signals:
  void clearAllTriggered();
  void filePropertyTriggered(QString file_path);
  void singleExportTriggered(QString file);
  void batchExportTriggered(QStringList files);
  void removeFootageTriggered(QString file_path);
  void viewVortraClipList(QString file_path);
  void viewGroupFileList(QString file_path);
  void preparePreviewFile();

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString path_;
  int kind_;
  FootageThumbnail* body_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* duration_ = nullptr;
  bool previewed_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
};

// The outline of a tile: the previewed one in the accent colour, a hovered
// one in grey, nothing otherwise (shared with the tracked-clip tiles).
void PaintTileOutline(QWidget* tile, bool previewed, bool hovered);

}  // namespace atelier
