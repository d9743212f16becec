// The update notice: what it shows, its two answers and the start-up option.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

#include "dialog_test_util.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/update_dialog.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

template <class T>
T* W(QWidget* parent, const char* name) {
  auto* widget = parent->findChild<T*>(QLatin1String(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Runs the notice modally, lets `act` answer it once it is shown, and
// answers the result.
int RunNotice(UpdateDialog& dialog, const std::function<void(UpdateDialog&)>& act) {
  QTimer::singleShot(0, &dialog, [&] {
    if (QTest::qWaitForWindowExposed(&dialog)) act(dialog);
  });
  return dialog.exec();
}

bool StoredOnDisk() {
  WorkspaceSettings::Instance().Sync();
  // A separate reader, not the store's own cache.
  QSettings ini(WorkspaceSettings::Instance().FileName(), QSettings::IniFormat);
  return ini.value("preference/check_updates_on_startup", true).toBool();
}

TEST(UpdateDialog, ShowsBothVersionsAndTheNotes) {
  WorkspaceSettings::Instance().SetCheckUpdatesOnStartup(true);
  UpdateDialog dialog("3.4.10", "<p><b>Faster</b> stitching</p>");
  EXPECT_EQ(dialog.windowTitle(), "Updates Available");
  EXPECT_EQ(W<QLabel>(&dialog, "currentVersionLabel")->text(), "3.4.3");
  EXPECT_EQ(W<QLabel>(&dialog, "latestVersionlLabel")->text(), "3.4.10");
  auto* notes = W<QTextEdit>(&dialog, "udpateNotes");
  EXPECT_TRUE(notes->isReadOnly());
  // Rich text is shown as such.
  EXPECT_EQ(notes->toPlainText(), "Faster stitching");
  EXPECT_TRUE(W<QCheckBox>(&dialog, "checkOnStartup")->isChecked());
  EXPECT_EQ(RunNotice(dialog, [](UpdateDialog& d) { QTest::mouseClick(W<QPushButton>(&d, "downloadButton"), Qt::LeftButton); }),
            QDialog::Accepted);
}

TEST(UpdateDialog, LaterAndEscapeRejectAndTheOptionIsStoredWhenToggled) {
  auto& settings = WorkspaceSettings::Instance();
  settings.SetCheckUpdatesOnStartup(false);
  settings.Sync();
  {
    // Opening writes nothing: the stored false stays false although the
    // default would be true.
    UpdateDialog dialog("3.5.0", QString());
    EXPECT_FALSE(W<QCheckBox>(&dialog, "checkOnStartup")->isChecked());
    EXPECT_EQ(W<QTextEdit>(&dialog, "udpateNotes")->toPlainText(), "");
    EXPECT_EQ(RunNotice(dialog, [](UpdateDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }), QDialog::Rejected);
  }
  EXPECT_FALSE(StoredOnDisk());
  settings.SetCheckUpdatesOnStartup(true);
  settings.Sync();
  {
    UpdateDialog dialog("3.5.0", QString());
    const int result = RunNotice(dialog, [](UpdateDialog& d) {
      auto* box = W<QCheckBox>(&d, "checkOnStartup");
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
      EXPECT_FALSE(StoredOnDisk());  // at once, while the notice is open
      wt::SaveGrab(wt::Grab(&d), "update_notice", "dialogs");
      dialogs_test::ExpectReadable(&d);
      QTest::mouseClick(W<QPushButton>(&d, "laterButton"), Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Rejected);
  }
  EXPECT_FALSE(StoredOnDisk());
}

}  // namespace
}  // namespace atelier
