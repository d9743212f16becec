#pragma once
// Tells QML where a widget is on screen: exposed as a context property, its
// `pos` is the widget's origin in global coordinates, read on every access.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

namespace atelier {

class QmlView : public QObject {
  Q_OBJECT
  Q_PROPERTY(QPoint pos READ pos)

 public:
  explicit QmlView(QWidget* widget);
  QPoint pos() const;

 private:
  QPointer<QWidget> widget_;
};

}  // namespace atelier
