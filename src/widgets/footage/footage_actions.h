#pragma once
// The footage context menu shared by the list tree and the thumbnail tiles:
// one menu and its six actions, made with the owner's parent widget as
// their parent. The owner clears the menu and adds the actions that fit
// before each popup.

#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace atelier {

struct FootageActions {
  explicit FootageActions(QWidget* parent);
  ~FootageActions();
  FootageActions(const FootageActions&) = delete;
  FootageActions& operator=(const FootageActions&) = delete;

  QPointer<QMenu> menu;
  QAction* remove = nullptr;
  QAction* properties = nullptr;
  QAction* batchExport = nullptr;
  QAction* startExport = nullptr;
  QAction* reveal = nullptr;
  QAction* clearAll = nullptr;
};

// A tool tip that shows `text` as it is, also when it looks like markup
// (file names are outside input).
QString PlainToolTip(const QString& text);

}  // namespace atelier
