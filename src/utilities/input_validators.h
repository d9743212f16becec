#pragma once

// What the export dialogs accept as an output file name or folder. An
// unacceptable entry is replaced by the fallback text when editing ends.
//
//   edit->setValidator(new atelier::FileNameValidator(1, suggested, edit));
//   edit->setValidator(new atelier::FilePathValidator(settings.GetLastVisitDir(), edit));

#include <QRegularExpressionValidator>
#include <QString>

namespace atelier {

class FileNameValidator : public QRegularExpressionValidator {
  Q_OBJECT

 public:
  // Mode 0: photo names (".jpg", ".dng"); 1: video names (".mp4", ".mov");
  // any other: no restriction. Case-sensitive.
  FileNameValidator(int mode, const QString& fallback, QObject* parent = nullptr);
  void fixup(QString& input) const override;

 private:
  QString fallback_;
};

// An absolute folder: "/" or parts of "/" and word characters of any
// script; no spaces, dots or backslashes.
class FilePathValidator : public QRegularExpressionValidator {
  Q_OBJECT

 public:
  explicit FilePathValidator(const QString& fallback, QObject* parent = nullptr);
  FilePathValidator(const QRegularExpression& expression, QObject* parent = nullptr);
  void fixup(QString& input) const override;

 private:
  QString fallback_;
};

}  // namespace atelier
