/*
 * Registers the kit's embedded resources once and reads the default style sheet out of them.
 */
#include "widgets/kit/resources.h"

#include <QFile>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initKitResources() {
  Q_INIT_RESOURCE(kit_icons);
  Q_INIT_RESOURCE(kit_style);
}

namespace atelier {

void InitWidgetKitResources() {
  // The initialiser of a function-local static runs once; later calls skip it.
  static const bool done = (initKitResources(), true);
  (void)done;
}

QString DefaultStyleSheet() {
  InitWidgetKitResources();
  QFile file(QStringLiteral(":/style/default"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

}  // namespace atelier
