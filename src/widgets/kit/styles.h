#pragma once
// The application-wide proxy style, its palette and the tab-bar style of
// the kit.
//
//   QApplication::setStyle(new CustomStyleProxy);
//   QApplication::setPalette(ApplicationPalette());
//   app.setStyleSheet(DefaultStyleSheet());

#include <QPalette>
#include <QProxyStyle>

namespace atelier {

// The application's dark look: panels and lists on rgb(35, 35, 35), text in
// light grey, the dark grey of the selection under the white and accent
// texts of the rows. The panels' own colours (white rows, the accent of the
// previewed item, the light inks of the icons) are chosen for it.
QPalette ApplicationPalette();

// Wraps the platform's default style; small icons are 20 pixels; its
// standard palette is the application's.
class CustomStyleProxy : public QProxyStyle {
  Q_OBJECT

 public:
  CustomStyleProxy();
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  QPalette standardPalette() const override { return ApplicationPalette(); }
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
