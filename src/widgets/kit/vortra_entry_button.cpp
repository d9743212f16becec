/*
 * A push button that carries the path of its footage; the constructors that take a path also set
 * the hand cursor and a filled background, the parent-only one leaves the path empty.
 */
#include "widgets/kit/vortra_entry_button.h"

namespace atelier {

VortraEntryButton::VortraEntryButton(const QString& footagePath, const QIcon& icon, const QString& text,
                                     QWidget* parent)
    : QPushButton(icon, text, parent), path_(footagePath) {
  setCursor(Qt::PointingHandCursor);
  setAutoFillBackground(true);
}

VortraEntryButton::VortraEntryButton(const QString& footagePath, QWidget* parent)
    : QPushButton(parent), path_(footagePath) {
  setCursor(Qt::PointingHandCursor);
  setAutoFillBackground(true);
}

VortraEntryButton::VortraEntryButton(QWidget* parent) : QPushButton(parent) {}

}  // namespace atelier
