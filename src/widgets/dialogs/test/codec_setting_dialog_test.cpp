// The preferences window driven with the mouse: each choice reaches the INI
// file at once, the hardware options ask first, pages switch only on a press.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionSpinBox>
#include <QtTest/QTest>
#include <functional>

#include "dialog_test_util.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/codec_setting_dialog.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

// Looks the child up by its object name and by type, so renaming a widget in the dialog breaks
// these tests. EXPECT_NE does not stop the test: on a miss the name is logged and null is
// returned, and callers use the result without checking it.
template <class T>
T* W(QWidget* parent, const char* name) {
  auto* widget = parent->findChild<T*>(QLatin1String(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Presses near the left edge because a check box stretched by its layout reacts only over its
// indicator and label, which the centre can miss. qMin keeps the point inside buttons narrower
// than 20 pixels.
void Click(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(qMin(10, button->width() / 2), button->height() / 2));
}

// "key=value" of the file on disk (not a settings object's cache); empty
// when the file does not hold the key.
QString OnDisk(const QString& group, const QString& key) {
  QFile file(WorkspaceSettings::Instance().FileName());
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QString section;
  for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith('[')) {
      // Drops both brackets: "[codec]" has 7 characters, so mid(1, 5) gives "codec".
      section = line.mid(1, line.size() - 2);
    } else if (section == group && line.startsWith(key + "=")) {
      // The match included the "=", so a longer key with the same beginning is not taken by
      // mistake. For "max_exporter_thread=9" the key has 19 characters and mid(20) leaves "9".
      return line.mid(key.size() + 1);
    }
  }
  return {};
}

// The whole file as text, for before and after comparisons. A file that cannot be opened reads as
// empty.
QString FileText() {
  QFile file(WorkspaceSettings::Instance().FileName());
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// How many modal boxes `act` opened (each is closed again).
int BoxesShownBy(const std::function<void()>& act) {
  wt::ModalResponder closer(500);
  closer.Do([](QWidget* box) { box->close(); });
  act();
  // Read as soon as act returns, with no further waiting, so a box that appears later is not
  // counted.
  return closer.Answered();
}

class CodecSettingDialogTest : public ::testing::Test {
 protected:
  // The settings object is shared by the whole process, so each test starts from these values,
  // flushed to disk. Later expectations build on them, such as the thread count stepping up from
  // 1.
  void SetUp() override {
    auto& s = WorkspaceSettings::Instance();
    s.SetHardwareDecodingExport(false);
    s.SetHardwareEncodingExport(false);
    s.SetCudaAccel(false);
    s.SetHardwareDecodingPreview(false);
    s.SetMaxExporterThread(1);
    s.Sync();
  }
};

TEST_F(CodecSettingDialogTest, OpeningShowsTheStoredValuesAndWritesNothing) {
  // Both values differ from those of SetUp, so the checks below can tell a loaded value from the
  // starting one.
  WorkspaceSettings::Instance().SetCudaAccel(true);
  WorkspaceSettings::Instance().SetMaxExporterThread(9);
  WorkspaceSettings::Instance().Sync();
  const QString before = FileText();
  {
    // The inner scope destroys the dialog before the file is compared, so a write made on closing
    // or destruction is caught too.
    CodecSettingDialog dialog(1, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(W<QStackedWidget>(&dialog, "settingsStackedWidget")->currentIndex(), 1);
    EXPECT_EQ(W<QListWidget>(&dialog, "codecSettingPagesList")->currentRow(), 1);
    EXPECT_TRUE(W<QCheckBox>(&dialog, "useCUDA")->isChecked());
    EXPECT_FALSE(W<QCheckBox>(&dialog, "exporterHwEnc")->isChecked());
    // A stored 9 is shown within the range and not written back.
    EXPECT_EQ(W<QSpinBox>(&dialog, "exporterCountSpinBox")->value(), 5);
    wt::SaveGrab(wt::Grab(&dialog), "codec_settings", "dialogs");
    dialogs_test::ExpectReadable(&dialog);
    dialog.close();
  }
  // Flushes anything the dialog may have left pending in the settings object, which the comparison
  // would otherwise miss.
  WorkspaceSettings::Instance().Sync();
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(OnDisk("preference", "max_exporter_thread"), "9");
}

TEST_F(CodecSettingDialogTest, HardwareOptionsAskBeforeTurningOn) {
  // Ties a check box's object name to its key in the [codec] section and to the exact text its
  // question must show.
  struct Case {
    const char* box;
    const char* key;
    const char* question;
  };
  const Case cases[] = {
      {"exporterHwDec", "hardware_decoding_export", "Do not support 4K hardware decoding for exporter."},
      {"exporterHwEnc", "hardware_encoding_export", "Do not support 4K hardware encoding for exporter."},
      {"playerHwDec", "hardware_decoding_preview", "Do not support 4K hardware decoding for player."},
  };
  CodecSettingDialog dialog(0, nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    auto* box = W<QCheckBox>(&dialog, c.box);
    {
      // Cancel: the box is cleared again and the key is false, though it was false before.
      wt::ModalResponder answer(10000);
      // The answer is set up before the click, since a modal box can keep the click from returning
      // until it is closed.
      answer.ClickButton("Cancel");
      Click(box);
      ASSERT_TRUE(wt::WaitFor([&] { return answer.Answered() == 1; }));
      EXPECT_EQ(answer.Texts(), QStringList{c.question});
      EXPECT_EQ(answer.Titles().value(0), QCoreApplication::applicationName());
    }
    EXPECT_FALSE(box->isChecked());
    // The test never calls Sync itself, so the file has to be current by the time the box is
    // answered. A missing key would read as empty, not "false".
    EXPECT_EQ(OnDisk("codec", c.key), "false");
    {
      // A new responder counts from zero, so one answer is expected again. The previous one is
      // already gone and cannot take this box.
      wt::ModalResponder answer(10000);
      answer.ClickButton("Ok");
      Click(box);
      ASSERT_TRUE(wt::WaitFor([&] { return answer.Answered() == 1; }));
    }
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(OnDisk("codec", c.key), "true");
    // Turning off never asks.
    EXPECT_EQ(BoxesShownBy([&] { Click(box); }), 0);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(OnDisk("codec", c.key), "false");
  }
  // CUDA is stored at once both ways without a question.
  auto* cuda = W<QCheckBox>(&dialog, "useCUDA");
  // SetUp left the option off, so the first click gives "true" and the second "false".
  for (const char* expected : {"true", "false"}) {
    EXPECT_EQ(BoxesShownBy([&] { Click(cuda); }), 0);
    EXPECT_EQ(OnDisk("codec", "cuda_accel"), expected);
  }
}

TEST_F(CodecSettingDialogTest, OnlyAPressSwitchesPagesAndEachSpinStepIsStored) {
  CodecSettingDialog dialog(0, nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* list = W<QListWidget>(&dialog, "codecSettingPagesList");
  auto* pages = W<QStackedWidget>(&dialog, "settingsStackedWidget");
  EXPECT_EQ(pages->currentIndex(), 0);
  list->setFocus();
  // The key moves the current row from 0 to 1 while page 0 stays up, which shows that the page
  // does not follow the selection.
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(pages->currentIndex(), 0);
  // Row 1 is already current here, so a handler for row changes would not fire; only the press can
  // switch the page. The click goes to the viewport because visualItemRect uses its coordinates.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  EXPECT_EQ(pages->currentIndex(), 1);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  EXPECT_EQ(pages->currentIndex(), 0);
  // Returns to page 1 so that the spin box is visible when it is clicked.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());

  auto* spin = W<QSpinBox>(&dialog, "exporterCountSpinBox");
  // The spin box's own initStyleOption is protected, so the option is filled by hand. The style
  // needs its size and state to work out where the up arrow lies.
  QStyleOptionSpinBox option;
  option.initFrom(spin);
  option.subControls = QStyle::SC_SpinBoxUp;
  option.stepEnabled = QAbstractSpinBox::StepUpEnabled;
  const QRect up = spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin);
  // Starting from 1, two clicks give 2 and then 3, and the file is read after each, so saving only
  // on close would fail.
  for (const char* expected : {"2", "3"}) {
    QTest::mouseClick(spin, Qt::LeftButton, {}, up.center());
    EXPECT_EQ(OnDisk("preference", "max_exporter_thread"), expected);
  }
  // Escape closes, and the last value stays.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(OnDisk("preference", "max_exporter_thread"), "3");
}

}  // namespace
}  // namespace atelier
