// Main of the GL tests: a Qt GUI application for the offscreen contexts.
#include <QGuiApplication>

#include "Core/test/qt_test_main.h"

int main(int argc, char** argv) {
  return Oryol::RunTestsInQtApplication<QGuiApplication>(argc, argv);
}
