// Main of the GL tests: a Qt GUI application for the offscreen contexts.
#include <gtest/gtest.h>
#include <QGuiApplication>

#include "Core/private/qt/platform.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) {
    return RUN_ALL_TESTS();
  }
  Oryol::PlatformSetupStage0();
  QGuiApplication app(argc, argv);
  Oryol::PlatformSetupStage1(&app);
  return RUN_ALL_TESTS();
}
