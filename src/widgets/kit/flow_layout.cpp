/*
 * Places items in wrapping rows, with doLayout doing both the measuring and the moving so that
 * both follow the same wrapping rules. heightForWidth runs it as a dry run on a rectangle at the
 * origin, and setGeometry runs it again on the real rectangle. The gaps come from the
 * constructor's values, else from the parent, else from the style of the item's widget. Items
 * belong to the layout from addItem until takeAt hands them out.
 */
#include "widgets/kit/flow_layout.h"

#include <QWidget>
#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), hSpace_(hSpacing), vSpace_(vSpacing) {
  setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing) : hSpace_(hSpacing), vSpace_(vSpacing) {
  setContentsMargins(margin, margin, margin, margin);
}

// takeAt answers null on an empty list, which ends the loop. Deleting a layout item does not
// delete the widget it stands for.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

int FlowLayout::horizontalSpacing() const {
  // Zero is a valid gap, so only negative values go on to the parent or style.
  return hSpace_ >= 0 ? hSpace_ : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const {
  return vSpace_ >= 0 ? vSpace_ : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::count() const { return items_.size(); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

// The zero height does no harm, since doLayout reads only the position and the right edge.
int FlowLayout::heightForWidth(int width) const { return doLayout(QRect(0, 0, width, 0), true); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

// Takes the largest width and height of single items, not of a row, so the layout may shrink to
// one item per row.
QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins margins = contentsMargins();
  size += QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  return size;
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const {
  int left, top, right, bottom;
  getContentsMargins(&left, &top, &right, &bottom);
  const QRect effective = rect.adjusted(+left, +top, -right, -bottom);
  int x = effective.x();
  int y = effective.y();
  int lineHeight = 0;

  for (QLayoutItem* item : items_) {
    const QWidget* widget = item->widget();
    int spaceX = horizontalSpacing();
    if (spaceX == -1 && widget)
      spaceX = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
    int spaceY = verticalSpacing();
    if (spaceY == -1 && widget)
      spaceY = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);
    const QSize hint = item->sizeHint();
    int nextX = x + hint.width() + spaceX;
    // With no margins, a width of 100, items 40 wide and a gap of 10, right() is 99: the second
    // item ends at 90 and stays, the third would end at 140 and wraps. The lineHeight test keeps
    // the first item of a row in place even when it is too wide, which would otherwise leave an
    // empty row above it.
    if (nextX - spaceX > effective.right() && lineHeight > 0) {
      x = effective.x();
      y = y + lineHeight + spaceY;
      nextX = x + hint.width() + spaceX;
      lineHeight = 0;
    }
    if (!testOnly) item->setGeometry(QRect(QPoint(x, y), hint));
    x = nextX;
    lineHeight = std::max(lineHeight, hint.height());
  }
  // The top margin is already in y. With margins of 5 and one row 20 high in a rectangle at y 100,
  // this is 105 + 20 - 100 + 5 = 30.
  return y + lineHeight - rect.y() + bottom;
}

int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const {
  QObject* parent = this->parent();
  // Without a parent there is nothing to ask yet; -1 makes doLayout try the style of each item's
  // widget.
  if (!parent) return -1;
  if (parent->isWidgetType()) {
    QWidget* widget = static_cast<QWidget*>(parent);
    return widget->style()->pixelMetric(metric, nullptr, widget);
  }
  return static_cast<QLayout*>(parent)->spacing();
}
