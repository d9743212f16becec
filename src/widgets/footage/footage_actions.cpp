#include "widgets/footage/footage_actions.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace atelier {

namespace {
QString Tr(const char* text) { return QCoreApplication::translate("FootageActions", text); }
}  // namespace

FootageActions::FootageActions(QWidget* parent) : menu(new QMenu(parent)) {
  menu->setObjectName(QStringLiteral("footageContextMenu"));
  // Owned here: clearing the menu before each popup must not delete them.
  remove = new QAction(Tr("Remove"));
  properties = new QAction(Tr("File Properties"));
  batchExport = new QAction(Tr("Batch Export"));
  startExport = new QAction(Tr("Start Export"));
  reveal = new QAction(Tr("Revel in Shell"));
  clearAll = new QAction(Tr("Clear All"));
}

// The menu goes with its owner, not only with the parent widget.
FootageActions::~FootageActions() {
  delete menu.data();
  for (QAction* action : {remove, properties, batchExport, startExport, reveal, clearAll}) delete action;
}

QString PlainToolTip(const QString& text) {
  if (text.isEmpty()) return text;
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace atelier
