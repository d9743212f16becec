#pragma once
// The kit's embedded resources: the icon families (":/base/", ":/panels/",
// ":/player/", ":/dialog/", ":/controls/", ":/timeline/", ...) and the
// application style sheet ":/style/default". A static library's resources
// must be registered once before use; CustomStyleProxy's constructor does
// it, and so does the window-test main.

#include <QString>

namespace atelier {

void InitWidgetKitResources();
// The text of ":/style/default".
QString DefaultStyleSheet();

}  // namespace atelier
