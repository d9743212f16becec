#include "widgets/kit/styles.h"

#include <QPainter>
#include <QStyleOptionTab>

#include "widgets/kit/resources.h"

namespace atelier {

CustomStyleProxy::CustomStyleProxy() : QProxyStyle() {
  // The style is set before the style sheet is read: the kit's pictures and
  // sheet must be registered by then.
  InitWidgetKitResources();
}

int CustomStyleProxy::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  if (metric == PM_SmallIconSize) return 20;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

TabStyleProxy::TabStyleProxy(QStyle* style) : QProxyStyle(style) {}

QSize TabStyleProxy::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                      const QWidget* widget) const {
  if (type == CT_TabBarTab) return QSize(100, 40);
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void TabStyleProxy::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
  if (element == CE_TabBarTabLabel) {
    if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
      const bool selected = tab->state & State_Selected;
      if (selected) {
        painter->save();
        painter->setPen(QColor("#1A1A1A"));
        painter->setBrush(QColor("#2E2E2E"));
        painter->drawRect(tab->rect.adjusted(5, 5, -5, -5));
        painter->restore();
      }
      painter->save();
      painter->setPen(QColor(selected ? "#1F1F1F" : "#1A1A1A"));
      painter->drawText(tab->rect, Qt::AlignCenter, tab->text);
      painter->restore();
      return;
    }
  }
  if (element == CE_TabBarTab) {
    QProxyStyle::drawControl(element, option, painter, widget);
  }
}

}  // namespace atelier
