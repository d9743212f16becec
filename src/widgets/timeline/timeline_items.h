#pragma once

// The two painted Qt Quick items of the timeline scene, registered in the
// QML module "Atelier.Timeline" 1.0 by the timeline widget: the playhead
// (a grey triangle over a one-pixel line down its middle) and an audio
// waveform drawn from a list of levels.

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QVariant>

namespace atelier {

class TimelinePlayhead : public QQuickPaintedItem {
  Q_OBJECT

 public:
  explicit TimelinePlayhead(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;
};

class TimelineWaveform : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QVariant levels MEMBER levels_ WRITE setLevels NOTIFY propertyChanged)
  Q_PROPERTY(QColor fillColor MEMBER fill_color_ WRITE setFillColor NOTIFY propertyChanged)
  Q_PROPERTY(int inPoint MEMBER in_point_ WRITE setInPoint NOTIFY inPointChanged)
  Q_PROPERTY(int outPoint MEMBER out_point_ WRITE setOutPoint NOTIFY outPointChanged)

 public:
  explicit TimelineWaveform(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  void setLevels(const QVariant& levels);
  void setFillColor(const QColor& colour);
  void setInPoint(int point);
  void setOutPoint(int point);

  // The outline over `width` x `height` pixels: one point per pixel column
  // from level `inPoint` towards `outPoint` (a level of 256 reaches the
  // top), closed on the base line; empty without levels.
  static QPainterPath Outline(const QVariantList& levels, int inPoint, int outPoint, double width, double height);

 signals:
  void propertyChanged();
  void inPointChanged();
  void outPointChanged();

 private:
  QVariant levels_;
  QColor fill_color_;
  int in_point_ = 0;
  int out_point_ = 0;
};

}  // namespace atelier
