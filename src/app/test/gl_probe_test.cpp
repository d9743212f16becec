// The OpenGL probe on a driver that offers less than 3.3 (this test runs
// with MESA_GL_VERSION_OVERRIDE=3.2): two warning lines and one critical box
// while the window is made, before it can show; start-up goes on.
#include <gtest/gtest.h>

#include <QTest>

#include "app/holder/main_window_holder.h"
#include "app/korvani_atelier.h"
#include "llog/testing/log_capture.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

TEST(GLProbe, OldDriverWarnsOnceAndStartUpGoesOn) {
  ASSERT_EQ(qgetenv("MESA_GL_VERSION_OVERRIDE"), "3.2");
  kor::testing::LogCapture log;
  ASSERT_TRUE(log.opened());
  wt::ModalResponder box;
  box.ClickButton("OK");
  KorvaniAtelier window;
  EXPECT_EQ(box.Answered(), 1);  // answered while the window was being made
  EXPECT_TRUE(box.Errors().isEmpty()) << box.Errors().join("; ").toStdString();
  EXPECT_EQ(box.Texts(), QStringList{"This program requires OpenGL version 3.3\nwith the framebuffer object "
                                     "extension.\nPlease upgrade your graphic card driver!"});
  EXPECT_EQ(box.Titles(), QStringList{"Korvani Atelier"});
  const auto warnings = log.Texts('W', "OpenGL has ");
  ASSERT_EQ(warnings.size(), 2u);
  // The resolver is bound to the probe's own context: the driver's answers.
  EXPECT_EQ(warnings[0], "OpenGL has Shaders: 1");
  EXPECT_EQ(warnings[1], "OpenGL has Framebuffers: 1");
  EXPECT_EQ(log.Texts('I', "OpenGL context version ").size(), 1u);

  // The window's construction ran on to its end. (It is not shown: the
  // player's engine view cannot draw below OpenGL 3.3.)
  EXPECT_EQ(MainWindowHolder::Get(), &window);
  EXPECT_EQ(window.minimumSize(), QSize(1280, 800));
}

}  // namespace
}  // namespace atelier
