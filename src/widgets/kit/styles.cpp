/*
 * Builds the dark palette and two proxy styles, which settle a few questions themselves and hand
 * others to the style they wrap. Constructing CustomStyleProxy also registers the embedded
 * resources, so the kit's pictures can be loaded from then on. TabStyleProxy fixes the tab size
 * and paints the label itself, while the wrapped style decides when a label is due.
 */
#include "widgets/kit/styles.h"

#include <QPainter>
#include <QStyleOptionTab>

#include "widgets/kit/resources.h"

namespace atelier {

QPalette ApplicationPalette() {
  const QColor surface(35, 35, 35), text(235, 235, 235), faint(128, 128, 128);
  QPalette palette(text, surface);  // button text, window; the rest derived
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    // The disabled group differs only in its text roles and HighlightedText, which turn faint;
    // tooltips and links keep their colours.
    const bool disabled = group == QPalette::Disabled;
    palette.setColor(group, QPalette::Window, surface);
    palette.setColor(group, QPalette::Base, surface);
    palette.setColor(group, QPalette::AlternateBase, QColor(42, 42, 42));
    palette.setColor(group, QPalette::Button, QColor(46, 46, 46));
    palette.setColor(group, QPalette::Light, QColor(74, 74, 74));
    palette.setColor(group, QPalette::Midlight, QColor(58, 58, 58));
    palette.setColor(group, QPalette::Mid, QColor(42, 42, 42));
    palette.setColor(group, QPalette::Dark, QColor(24, 24, 24));
    palette.setColor(group, QPalette::Shadow, QColor(12, 12, 12));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      palette.setColor(group, role, disabled ? faint : text);
    palette.setColor(group, QPalette::BrightText, Qt::white);
    palette.setColor(group, QPalette::PlaceholderText, faint);
    palette.setColor(group, QPalette::Highlight, QColor(70, 70, 70));
    palette.setColor(group, QPalette::HighlightedText, disabled ? faint : Qt::white);
    palette.setColor(group, QPalette::ToolTipBase, QColor(46, 46, 46));
    palette.setColor(group, QPalette::ToolTipText, text);
    palette.setColor(group, QPalette::Link, QColor(90, 168, 240));
    palette.setColor(group, QPalette::LinkVisited, QColor(160, 140, 240));
  }
  return palette;
}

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
  // The measured contents are ignored, so a longer label does not widen its tab.
  if (type == CT_TabBarTab) return QSize(100, 40);
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

// A base built on QCommonStyle answers CE_TabBarTab by calling back through proxy(), once for the
// shape and once for the label. The shape matches neither branch and is dropped; the label is
// painted here.
void TabStyleProxy::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
  if (element == CE_TabBarTabLabel) {
    if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
      const bool selected = tab->state & State_Selected;
      if (selected) {
        // Saved and restored so that this pen and brush do not reach later drawing.
        painter->save();
        painter->setPen(QColor("#1A1A1A"));
        painter->setBrush(QColor("#2E2E2E"));
        // A 100 x 40 tab gets a 90 x 30 rectangle, outlined in the pen's colour.
        painter->drawRect(tab->rect.adjusted(5, 5, -5, -5));
        painter->restore();
      }
      // Light text on the dark tabs: white when selected, light grey else.
      painter->save();
      painter->setPen(QColor(selected ? "#FFFFFF" : "#B4B4B4"));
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
