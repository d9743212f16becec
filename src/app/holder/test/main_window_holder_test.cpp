// The holder before and after a main window exists, through the window
// tests' recording window.
#include <gtest/gtest.h>

#include <QUndoCommand>

#include "app/holder/main_window_holder.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

using testing::RecordingMainWindow;

// Relies on no window being alive when it runs, as the slot is shared by the whole process; the
// first assertion stops the test otherwise.
TEST(MainWindowHolder, WithoutWindowNothingHappensAndSavingMayGoOn) {
  ASSERT_EQ(MainWindowHolder::Get(), nullptr);
  MainWindowHolder::SetProjectModified(MainWindowHolder::Instance(), true);
  EXPECT_TRUE(MainWindowHolder::MaybeSaveChanges());
  EXPECT_EQ(MainWindowHolder::CaptureCurrentView(MainWindowHolder::Instance(), 1000), nullptr);
  MainWindowHolder::PushUndoCommand(new QUndoCommand);  // deleted (the sanitizer build sees no leak)
}

TEST(MainWindowHolder, ForwardsToTheWindowItHolds) {
  RecordingMainWindow window;
  ASSERT_EQ(MainWindowHolder::Get(), &window);
  window.previewPath = "/footage/VID_1.korv";

  MainWindowHolder::SetProjectModified(MainWindowHolder::Instance(), true);
  EXPECT_TRUE(window.isWindowModified());
  EXPECT_EQ(window.calls, QStringList{"UpdateWindowTitle(/footage/VID_1.korv)"});
  const QString title = window.windowTitle();
  EXPECT_TRUE(title.startsWith("VID_1.korv")) << title.toStdString();

  // Clean again: the title stays as it was.
  window.previewPath = "/footage/other.korv";
  MainWindowHolder::SetProjectModified(false);
  EXPECT_FALSE(window.isWindowModified());
  EXPECT_EQ(window.windowTitle(), title);
  // Still one call: clearing the flag asks for no title, though previewPath has changed.
  EXPECT_EQ(window.calls.size(), 1);

  for (bool answer : {false, true}) {
    window.saveAnswer = answer;
    EXPECT_EQ(MainWindowHolder::MaybeSaveChanges(), answer);
  }
  MainWindowHolder::PushUndoCommand(new QUndoCommand);
  MainWindowHolder::PushUndoCommand(nullptr);
  // Two pushes, one counted: the null command adds nothing.
  EXPECT_EQ(window.undoCommands, 1);
  EXPECT_EQ(MainWindowHolder::GetPlayerCamera(2500), nullptr);
  // The unsigned 2500 arrives as the signed time of CaptureCurrentView, so both names end in the
  // same window call.
  EXPECT_EQ(window.calls.back(), "CaptureCurrentView(2500)");
}

// The window is destroyed at the closing brace, and its base destructor clears the slot because
// the slot still names it.
TEST(MainWindowHolder, TheRecordingWindowLeavesTheSlotEmpty) {
  { RecordingMainWindow window; }
  EXPECT_EQ(MainWindowHolder::Get(), nullptr);
}

}  // namespace
}  // namespace atelier
