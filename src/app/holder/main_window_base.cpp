#include "app/holder/main_window_base.h"

#include "app/holder/main_window_holder.h"

namespace atelier {

MainWindowBase::MainWindowBase(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {}

// A window that goes takes itself out of the holder, so no one reaches it
// after its end.
MainWindowBase::~MainWindowBase() {
  if (MainWindowHolder::Get() == this) MainWindowHolder::Set(nullptr);
}

}  // namespace atelier
