/*
 * Builds Qt validators for file names and folder paths from regular expressions. Typing is checked
 * by the base class against the expression given at construction, and fixup() swaps an entry it
 * rejects for the stored fallback.
 */
#include "utilities/input_validators.h"

#include <QRegularExpression>

namespace atelier {
namespace {

QRegularExpression NamePattern(int mode) {
  // The dot before the extension is left unescaped on purpose: stored
  // dialogs have always accepted any character there.
  switch (mode) {
    case 0:
      return QRegularExpression("^.*.(jpg|dng)$");
    case 1:
      return QRegularExpression("^.*.(mp4|mov)$");
    default:
      // An empty pattern makes QRegularExpressionValidator accept any text, so other modes impose
      // no check.
      return QRegularExpression();
  }
}

}  // namespace

FileNameValidator::FileNameValidator(int mode, const QString& fallback, QObject* parent)
    : QRegularExpressionValidator(NamePattern(mode), parent), fallback_(fallback) {}

// Discards what was typed rather than repairing it.
void FileNameValidator::fixup(QString& input) const { input = fallback_; }

FilePathValidator::FilePathValidator(const QString& fallback, QObject* parent)
    : QRegularExpressionValidator(
          QRegularExpression("/|(/\\w+)+", QRegularExpression::UseUnicodePropertiesOption), parent),
      fallback_(fallback) {}

FilePathValidator::FilePathValidator(const QRegularExpression& expression, QObject* parent)
    : QRegularExpressionValidator(expression, parent) {}

void FilePathValidator::fixup(QString& input) const { input = fallback_; }

}  // namespace atelier
