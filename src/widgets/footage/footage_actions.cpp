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
  remove = new QAction(Tr("Remove"), menu);
  properties = new QAction(Tr("File Properties"), menu);
  batchExport = new QAction(Tr("Batch Export"), menu);
  startExport = new QAction(Tr("Start Export"), menu);
  reveal = new QAction(Tr("Revel in Shell"), menu);
  clearAll = new QAction(Tr("Clear All"), menu);
}

// The menu goes with its owner, not only with the parent widget.
FootageActions::~FootageActions() { delete menu.data(); }

QString PlainToolTip(const QString& text) {
  if (text.isEmpty()) return text;
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace atelier
