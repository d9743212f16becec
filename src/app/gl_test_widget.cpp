/*
 * Reports the OpenGL version the widget's format got, and goes further only when Qt's version
 * flags lack 3.3: it then binds the functions, logs two features and shows a message box. The
 * constructor drives all of it. BindFunctions has to run before the feature queries, which read
 * what it resolved.
 */
#include "app/gl_test_widget.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include "llog/llog.h"
#include "widgets/kit/custom_message_box.h"

namespace atelier {

GLTestWidget::GLTestWidget(QWidget* parent) : QGLWidget(parent, nullptr, Qt::WindowFlags()) {
  hide();
  LOG(INFO) << "OpenGL context version " << format().majorVersion() << "." << format().minorVersion();
  if (QGLFormat::openGLVersionFlags() & QGLFormat::OpenGL_Version_3_3) return;
  const bool bound = BindFunctions();
  // The test of bound comes first, so an unbound resolver is not asked and the line logs 0.
  LOG(WARNING) << "OpenGL has Shaders: " << (bound && hasOpenGLFeature(QOpenGLFunctions::Shaders) ? 1 : 0);
  LOG(WARNING) << "OpenGL has Framebuffers: " << (bound && hasOpenGLFeature(QOpenGLFunctions::Framebuffers) ? 1 : 0);
  CustomMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                             tr("This program requires OpenGL version 3.3\nwith the framebuffer object extension.\n"
                                "Please upgrade your graphic card driver!"),
                             QMessageBox::Ok);
}

GLTestWidget::~GLTestWidget() = default;

bool GLTestWidget::BindFunctions() {
  QOpenGLContext* own = context() ? context()->contextHandle() : nullptr;
  if (!own) return false;
  QOffscreenSurface surface;
  surface.setFormat(own->format());
  surface.create();
  if (!own->makeCurrent(&surface)) return false;
  initializeOpenGLFunctions();
  // The answers are cached by the resolver; the context need not stay current.
  const int features = openGLFeatures();
  own->doneCurrent();
  // A context that reports no feature at all counts as unbound too.
  return features != 0;
}

}  // namespace atelier
