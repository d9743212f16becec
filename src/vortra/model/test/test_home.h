#pragma once

// Gives the test process a home of its own, so that the project folder
// (Documents/Korvani/Atelier/Project) and the sidecar files in it belong to
// this process alone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QDir>
#include <QString>

#include "utilities/path_resolver.h"

namespace vortra_test {

inline std::string UseOwnHome(const std::string& name) {
  const std::string home = testing::TempDir() + "/" + name + "_" + std::to_string(::getpid());
  QDir(QString::fromStdString(home)).removeRecursively();
  QDir().mkpath(QString::fromStdString(home));
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  return home;
}

inline QString ProjectFolder() { return atelier::util::PathResolver::getProjectFolder(); }

}  // namespace vortra_test
