/*
 * Reports a widget's global origin, or a null point once it is gone.
 */
#include "widgets/kit/qml_view.h"

namespace atelier {

QmlView::QmlView(QWidget* widget) : QObject(widget), widget_(widget) {}

QPoint QmlView::pos() const { return widget_ ? widget_->mapToGlobal(QPoint(0, 0)) : QPoint(); }

}  // namespace atelier
