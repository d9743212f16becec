// Main of the application-core tests: a Qt application whose per-user
// folders (HOME, XDG) are this process's own, under TEST_TMPDIR, so that
// parallel tests never share settings, logs or project files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>

#include "utilities/test/app_test_support.h"

int main(int argc, char** argv) {
  std::string root = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp";
  root += "/atelier_home_" + std::to_string(getpid());
  atelier::test::UseOwnHome(root);
  setenv("LC_ALL", "C.UTF-8", 1);
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (ctest's discovery, which may run without a display)
  // needs no application.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Korvani");
  QCoreApplication::setApplicationName("Atelier");
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
