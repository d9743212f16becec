/*
 * Paints two items of the timeline scene: the playhead, a small triangle with a line below it, and
 * the waveform of a clip's audio levels. The waveform's setters store a value and signal only a
 * real change, which keeps bindings from running in circles. A change of levels or colour
 * schedules a repaint, and paint() then has Outline() build the curve, fills it and draws its
 * edge. Outline() uses nothing but its arguments, so it can be tested without a scene.
 */
#include "widgets/timeline/timeline_items.h"

#include <algorithm>

#include <QPainter>

namespace atelier {

namespace {
const QColor kPlayheadColour("#707070");
}

TimelinePlayhead::TimelinePlayhead(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void TimelinePlayhead::paint(QPainter* painter) {
  const double w = width();
  QPainterPath triangle;
  triangle.moveTo(w, 0);
  triangle.lineTo(w / 2, 5);
  triangle.lineTo(0, 0);
  triangle.closeSubpath();
  painter->fillPath(triangle, QBrush(kPlayheadColour, Qt::SolidPattern));
  painter->setPen(QPen(kPlayheadColour, 1));
  // Without antialiasing the 1 px line fills one column and is not blurred over two.
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  const int x = static_cast<int>(w / 2);
  painter->drawLine(x, 5, x, static_cast<int>(height()));
}

TimelineWaveform::TimelineWaveform(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &TimelineWaveform::propertyChanged, this, [this] { update(); });
}

void TimelineWaveform::setLevels(const QVariant& levels) {
  if (levels == levels_) return;
  levels_ = levels;
  emit propertyChanged();
}

void TimelineWaveform::setFillColor(const QColor& colour) {
  if (colour == fill_color_) return;
  fill_color_ = colour;
  emit propertyChanged();
}

void TimelineWaveform::setInPoint(int point) {
  if (point == in_point_) return;
  in_point_ = point;
  emit inPointChanged();
}

void TimelineWaveform::setOutPoint(int point) {
  if (point == out_point_) return;
  out_point_ = point;
  emit outPointChanged();
}

QPainterPath TimelineWaveform::Outline(const QVariantList& levels, int inPoint, int outPoint, double width,
                                       double height) {
  QPainterPath path;
  if (levels.isEmpty()) return path;
  // Starting at -1 puts the rising left edge outside the item.
  path.moveTo(-1, height);
  int x = 0;
  for (; x < width; ++x) {
    const int idx = inPoint + static_cast<int>((outPoint - inPoint) / width * x);
    // A pair of levels is needed for each column, so the curve ends early where the levels run
    // out.
    if (idx < 0 || idx + 1 >= levels.size()) break;
    const double value = std::max(levels[idx + 1].toDouble(), levels[idx].toDouble());
    // y grows downwards: 256 reaches the top, 128 half the height, 0 the base line.
    path.lineTo(x, height - value / 256.0 * height);
  }
  path.lineTo(x, height);
  return path;
}

void TimelineWaveform::paint(QPainter* painter) {
  const QPainterPath path = Outline(levels_.toList(), in_point_, out_point_, width(), height());
  if (path.isEmpty()) return;
  painter->fillPath(path, fill_color_.lighter(150));
  painter->setPen(fill_color_.darker(200));
  painter->drawPath(path);
}

}  // namespace atelier
