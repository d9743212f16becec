#pragma once

// What ffprobe reads of `path`: the values of `entries` (its -show_entries
// text), one a line, of the streams `stream` selects (all when empty).
// Empty when ffprobe could not read the file.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace atelier {

inline QString Probe(const QString& path, const QString& entries, const QString& stream = "") {
  QProcess ffprobe;
  QStringList args{"-v", "error"};
  if (!stream.isEmpty()) args << "-select_streams" << stream;
  args << "-show_entries" << entries << "-of" << "default=nw=1:nk=1" << path;
  ffprobe.start("ffprobe", args);
  ffprobe.waitForFinished(60000);
  return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

}  // namespace atelier
