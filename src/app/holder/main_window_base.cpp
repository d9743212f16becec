#include "app/holder/main_window_base.h"

namespace atelier {

MainWindowBase::MainWindowBase(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {}

MainWindowBase::~MainWindowBase() = default;

}  // namespace atelier
