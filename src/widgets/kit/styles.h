#pragma once
// The application-wide proxy style and the tab-bar style of the kit.

#include <QProxyStyle>

namespace atelier {

// Wraps the platform's default style; small icons are 20 pixels.
class CustomStyleProxy : public QProxyStyle {
  Q_OBJECT

 public:
  CustomStyleProxy();
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
};

// Tabs of 100 x 40, the selected one filled dark inside 5 pixels. Meant for
// tab bars only: other control elements are not drawn.
class TabStyleProxy : public QProxyStyle {
  Q_OBJECT

 public:
  explicit TabStyleProxy(QStyle* style = nullptr);
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
};

}  // namespace atelier
