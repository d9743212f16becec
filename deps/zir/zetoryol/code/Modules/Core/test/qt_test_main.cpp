// main() of the GL test programs that need no widgets.
#include <QGuiApplication>
#include "Core/test/qt_test_main.h"

int main(int argc, char** argv) {
    return Oryol::RunTestsInQtApplication<QGuiApplication>(argc, argv);
}
