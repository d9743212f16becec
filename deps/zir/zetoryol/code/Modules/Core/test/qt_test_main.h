#pragma once
//------------------------------------------------------------------------------
//  Core/test/qt_test_main.h
//  The body of a GL test program's main(): GoogleTest inside a Qt
//  application set up for the engine's contexts. Listing the tests (test
//  discovery) needs no display, so it runs before any Qt set-up.
//
//  int main(int argc, char** argv) {
//      return Oryol::RunTestsInQtApplication<QApplication>(argc, argv);
//  }
//
//  Programs that need no widgets link oryol_qt_test_main instead, whose
//  main() runs them in a QGuiApplication.
//------------------------------------------------------------------------------
#include <gtest/gtest.h>
#include "Core/private/qt/platform.h"

namespace Oryol {

template <class QtApplication>
int RunTestsInQtApplication(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    PlatformSetupStage0();
    QtApplication app(argc, argv);
    PlatformSetupStage1(&app);
    return RUN_ALL_TESTS();
}

} // namespace Oryol
