// The import progress dialog: its fixed look, its two slots, the resize
// signal, and that a short import never shows it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "widgets/dialogs/import_progress_dialog.h"

namespace atelier {
namespace {

TEST(ImportProgressDialog, ProcessingWindowModalWithAThinBarWithoutText) {
  QWidget window;
  // The flags ask for the help button as well as the close button, so the checks below show that
  // the first is dropped even when requested while the second is kept.
  ImportProgressDialog dialog("Loading files...", "Cancel", 0, 20, &window,
                              Qt::Dialog | Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint);
  EXPECT_EQ(dialog.windowTitle(), "Processing");
  EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog.minimumDuration(), 1000);
  EXPECT_EQ(dialog.labelText(), "Loading files...");
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  // Our bar replaced the dialog's own one.
  const auto bars = dialog.findChildren<QProgressBar*>();
  // findChildren searches the whole tree, so a leftover second bar would make the size 2. The
  // assertion also guards the read of bars[0].
  ASSERT_EQ(bars.size(), 1);
  EXPECT_EQ(bars[0], dialog.bar());
  EXPECT_FALSE(dialog.bar()->isTextVisible());
  EXPECT_EQ(dialog.bar()->minimumHeight(), 5);
  EXPECT_EQ(dialog.bar()->maximumHeight(), 5);
  EXPECT_EQ(dialog.minimum(), 0);
  EXPECT_EQ(dialog.maximum(), 20);

  // The constructor that takes only a parent leaves the label empty and the range at 0 to 0, but
  // still sets the title.
  ImportProgressDialog empty(&window);
  EXPECT_EQ(empty.labelText(), "");
  EXPECT_EQ(empty.minimum(), 0);
  EXPECT_EQ(empty.maximum(), 0);
  EXPECT_EQ(empty.windowTitle(), "Processing");
}

TEST(ImportProgressDialog, SlotsSetTheValueTheStepAndTheMaximum) {
  QWidget window;
  ImportProgressDialog dialog("Loading files...", "Cancel", 0, 4, &window);
  dialog.OnProgressChanged(3, "Parsing VID_3.korv");
  EXPECT_EQ(dialog.value(), 3);
  EXPECT_EQ(dialog.labelText(), "Parsing VID_3.korv");
  // The current value 3 lies inside the new range 0 to 9, so it has to survive the change.
  dialog.OnProgressRangeChanged(9);
  EXPECT_EQ(dialog.maximum(), 9);
  EXPECT_EQ(dialog.bar()->maximum(), 9);
  EXPECT_EQ(dialog.value(), 3);
}

TEST(ImportProgressDialog, ResizedAfterEachResize) {
  QWidget window;
  window.show();
  ImportProgressDialog dialog("Loading files...", "Cancel", 0, 4, &window);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QSignalSpy spy(&dialog, &ImportProgressDialog::resized);
  QSize seen;
  // The size is read while the signal is being delivered, so it matches the request only if the
  // signal comes after the new geometry is in place.
  QObject::connect(&dialog, &ImportProgressDialog::resized, [&] { seen = dialog.size(); });
  dialog.resize(420, 130);
  QTRY_COMPARE(seen, QSize(420, 130));
  // One resize may be reported more than once, so the test relies on lower bounds and on growth,
  // not on exact counts.
  const int after_first = spy.count();
  EXPECT_GE(after_first, 1);
  dialog.resize(460, 140);
  QTRY_COMPARE(seen, QSize(460, 140));
  EXPECT_GT(spy.count(), after_first);
}

TEST(ImportProgressDialog, NotShownBeforeASecondHasPassed) {
  QWidget window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QElapsedTimer clock;
  clock.start();
  ImportProgressDialog dialog("Loading files...", "Cancel", 0, 20, &window);
  // QProgressDialog starts its own timing when the value is set to the minimum, and later calls
  // estimate the total duration from it.
  dialog.setValue(0);
  dialog.OnProgressChanged(1, "one");
  // On a slow machine the second may already be over here, and then an early appearance would be
  // legitimate, so the check is skipped.
  if (clock.elapsed() < 1000) EXPECT_FALSE(dialog.isVisible());
  // Well past the second, a slow import (1 of 20 done) shows it.
  QTest::qWaitFor([&] { return clock.elapsed() > 1200; }, 5000);
  dialog.OnProgressChanged(2, "two");
  QTRY_VERIFY(dialog.isVisible());
  EXPECT_EQ(dialog.labelText(), "two");
}

}  // namespace
}  // namespace atelier
