#pragma once

// A hidden OpenGL widget made once at start-up to tell, in the log and, when
// the driver falls short of OpenGL 3.3, in a message box, which OpenGL
// version the program gets. Nothing reads its findings; start-up goes on
// whatever they are.
//
//   new atelier::GLTestWidget(mainWindow);   // logs "OpenGL context version 4.5"

#include <QGLWidget>
#include <QOpenGLFunctions>

namespace atelier {

class GLTestWidget : public QGLWidget, protected QOpenGLFunctions {
  Q_OBJECT

 public:
  explicit GLTestWidget(QWidget* parent = nullptr);
  ~GLTestWidget() override;

 private:
  // Binds the function resolver to the widget's own context (made current
  // on a surface of its own), so the feature lines name what the driver
  // offers; false when the context cannot be made current.
  bool BindFunctions();
};

}  // namespace atelier
