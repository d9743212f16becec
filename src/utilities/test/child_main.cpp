// The child process of the application-core tests:
//   settings-read FILE KEY...   prints each value as Qt's INI reader sees it
//   settings-hammer FOLDER      sets and saves values until killed
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>

#include "utilities/workspace_settings.h"

namespace {

int ReadSettings(int argc, char** argv) {
  QSettings settings(QString::fromLocal8Bit(argv[2]), QSettings::IniFormat);
  for (int i = 3; i < argc; ++i) {
    const QVariant value = settings.value(QString::fromLocal8Bit(argv[i]));
    if (value.type() == QVariant::Double || static_cast<QMetaType::Type>(value.type()) == QMetaType::Float) {
      std::printf("%s %s\n", value.typeName(), QString::number(value.toFloat()).toUtf8().constData());
    } else {
      std::printf("%s\n", value.toString().toUtf8().constData());
    }
  }
  return 0;
}

int HammerSettings(const char* folder) {
  atelier::WorkspaceSettings settings(QString::fromLocal8Bit(folder));
  QStringList files;
  for (int i = 0; i < 50; ++i) files << QString("/footage/VID_%1_00_001.korv").arg(i);
  for (int i = 0;; ++i) {
    settings.SetVersion(QString::number(i));
    settings.SetRecentFiles(files);
    settings.Sync();
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Korvani");
  QCoreApplication::setApplicationName("Atelier");
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "settings-read" && argc > 3) return ReadSettings(argc, argv);
  if (command == "settings-hammer" && argc > 2) return HammerSettings(argv[2]);
  std::fprintf(stderr, "unknown command\n");
  return 2;
}
