// The message box's names, order and answers; the frameless dialog's
// placement, drag and results.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest/QTest>

#include "widgets/kit/custom_dialog.h"
#include "widgets/kit/custom_dialog_form.h"
#include "widgets/kit/custom_message_box.h"
#include "widgets/kit/icon_colours.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
using MB = QMessageBox;

// The comparison is exact: "Save All" has its space, "RestoreDefaults" has none. Two buttons
// joined, bits below the first button flag and -1 must each give "Unknown".
TEST(CustomMessageBox, NamesEveryStandardButtonAndUnknownOtherwise) {
  const std::pair<int, const char*> names[] = {
      {MB::NoButton, "NoButton"},      {MB::Ok, "OK"},         {MB::Save, "Save"},
      {MB::SaveAll, "Save All"},       {MB::Open, "Open"},     {MB::Yes, "Yes"},
      {MB::YesToAll, "Yes to All"},    {MB::No, "No"},         {MB::NoToAll, "No to All"},
      {MB::Abort, "Abort"},            {MB::Retry, "Retry"},   {MB::Ignore, "Ignore"},
      {MB::Close, "Close"},            {MB::Cancel, "Cancel"}, {MB::Discard, "Discard"},
      {MB::Help, "Help"},              {MB::Apply, "Apply"},   {MB::Reset, "Reset"},
      {MB::RestoreDefaults, "RestoreDefaults"},
      {MB::Ok | MB::Cancel, "Unknown"}, {0x3, "Unknown"},       {-1, "Unknown"}};
  for (const auto& [button, name] : names)
    EXPECT_EQ(CustomMessageBox::buttonText(button), name) << std::hex << button;
}

// The button texts of the box `showMessage` builds, in the order it adds them.
QStringList addedButtons(QWidget* box) {
  QStringList texts;
  // findChildren follows the child list and not the layout, whose order depends on the platform.
  // The box must hold a QDialogButtonBox, as the result of findChild is used directly.
  for (QPushButton* button : box->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>()) texts << button->text();
  return texts;
}

// Flags joined with | forget the order they were written in, so the box has to impose its own.
TEST(CustomMessageBox, AddsButtonsInOneOrderWhateverTheBits) {
  struct Case {
    MB::StandardButtons buttons;
    QStringList texts;
  };
  // The full order, 18 names. Ignore, Yes, Help and Open stand 18th, 12th, 10th and 2nd in it,
  // which is why that case expects Open, Help, Yes, Ignore.
  const QStringList all = {"OK",   "Open",     "Save",   "Cancel", "Close", "Discard",
                           "Apply", "Reset",   "RestoreDefaults", "Help", "Save All", "Yes",
                           "Yes to All", "No", "No to All", "Abort", "Retry", "Ignore"};
  // Built from buttonOrder() itself, so a button missing there makes the last case come out
  // shorter than `all`.
  MB::StandardButtons every;
  for (MB::StandardButton b : CustomMessageBox::buttonOrder()) every |= b;
  const Case cases[] = {
      {MB::Cancel | MB::Ok, {"OK", "Cancel"}},
      {MB::Discard | MB::Cancel | MB::Save, {"Save", "Cancel", "Discard"}},
      {MB::Ignore | MB::Yes | MB::Help | MB::Open, {"Open", "Help", "Yes", "Ignore"}},
      {every, all},
  };
  for (const Case& c : cases) {
    QStringList seen;
    // question() returns only after the box is closed, so what to do with the box is queued before
    // the call. The lambda fills `seen` while the call is still running.
    wt::ModalResponder responder;
    responder.Do([&](QWidget* box) {
      seen = addedButtons(box);
      EXPECT_FALSE(box->windowFlags() & Qt::WindowContextHelpButtonHint);
      static_cast<QDialog*>(box)->done(0);
    });
    // Closed without a click: NoButton.
    EXPECT_EQ(CustomMessageBox::question(nullptr, "title", "which?", c.buttons), MB::NoButton);
    EXPECT_EQ(seen, c.texts);
    EXPECT_TRUE(responder.Errors().isEmpty()) << responder.Errors().join("; ").toStdString();
  }
}

// Each round answers either by a click or, where `click` is null, by a key. The result must be the
// button's own flag.
TEST(CustomMessageBox, AnswersTheButtonClicked) {
  struct Case {
    const char* click;
    int key;
    int result;
  };
  // Escape answers the box's escape button, Cancel here.
  for (const Case& c : {Case{"OK", 0, MB::Ok}, Case{"Cancel", 0, MB::Cancel}, Case{nullptr, Qt::Key_Escape, MB::Cancel}}) {
    wt::ModalResponder responder;
    if (c.click) responder.ClickButton(c.click);
    else responder.PressKey(c.key);
    EXPECT_EQ(CustomMessageBox::warning(nullptr, "Something to decide", MB::Ok | MB::Cancel), c.result);
    EXPECT_EQ(responder.Texts(), QStringList{"Something to decide"});
    // The short form is titled with the application name.
    EXPECT_EQ(responder.Titles(), QStringList{"Korvani Atelier"});
    EXPECT_TRUE(responder.Errors().isEmpty()) << responder.Errors().join("; ").toStdString();
  }
  // The form with a separate title. Discard is the last flag written, and the answer still has to
  // be that flag and not a position.
  wt::ModalResponder responder;
  responder.ClickButton("Discard");
  EXPECT_EQ(CustomMessageBox::critical(nullptr, "Title", "Unsaved", MB::Save | MB::Cancel | MB::Discard),
            MB::Discard);
  EXPECT_EQ(responder.Titles(), QStringList{"Title"});
}

TEST(CustomMessageBox, GrabOfAWarning) {
  wt::ModalResponder responder;
  QString saved;
  responder.Do([&](QWidget* box) {
    // A grab is meaningful only once the window system has shown the box.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    saved = wt::SaveGrab(wt::Grab(box), "kit_message_box");
    EXPECT_EQ(addedButtons(box), (QStringList{"OK", "Cancel"}));
    // Looks through the whole box, beyond the button box that addedButtons() reads, for a stray
    // Help button.
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) EXPECT_NE(b->text(), "Help");
    static_cast<QDialog*>(box)->done(0);
  });
  CustomMessageBox::warning(nullptr, "The changes you made hasn't been saved.\nDo you want to save your changes?",
                            MB::Ok | MB::Cancel);
  // Still empty if the queued step did not run or the picture was not written.
  EXPECT_FALSE(saved.isEmpty());
}

// Gives each test a fresh, shown parent of 600 x 400; the positions expected below are worked out
// from that size. A failed assertion in SetUp skips the test body.
class CustomDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.resize(600, 400);
    parent.move(50, 60);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  }
  QWidget parent;
};

// The buttons are found by object name, and their results match QDialog's Accepted (1) and
// Rejected (0).
TEST_F(CustomDialogTest, CentresOnItsParentAndEndsOneOnOkZeroOnCancel) {
  for (const auto& [button, result] : {std::pair{"okBtn", 1}, std::pair{"cancelBtn", 0}}) {
    auto* dialog = new CustomDialog(QSize(313, 176), &parent);
    EXPECT_EQ(dialog->size(), QSize(313, 176));
    // The frameless hint as its only flag makes it a child of its parent.
    EXPECT_FALSE(dialog->isWindow());
    // A child's position is relative to its parent. Integer division gives (143, 112), the half
    // pixel of 287 / 2 being dropped.
    EXPECT_EQ(dialog->pos(), QPoint((600 - 313) / 2, (400 - 176) / 2));
    // Turns null when the dialog is destroyed, which lets the test watch for a deletion it does
    // not do itself.
    QPointer<CustomDialog> alive(dialog);
    wt::ModalResponder responder;
    const QString name = button;
    responder.Do([name](QWidget* w) { w->findChild<QPushButton*>(name)->click(); });
    EXPECT_EQ(dialog->exec(), result);
    EXPECT_TRUE(wt::WaitFor([&] {
      // Deferred deletions are normally left for an event loop to handle; none is running here
      // after exec() returns, so they are sent by hand.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return alive.isNull();
    }));  // deleted on close
  }
}

// Without a parent the dialog is a window, so its position is in screen coordinates: the offset
// (200, 150) inside the parent, mapped to global.
TEST_F(CustomDialogTest, AWindowOfItsOwnCentresOnScreenOverTheWidget) {
  CustomDialog dialog(QSize(200, 100));
  EXPECT_TRUE(dialog.isWindow());
  dialog.moveToCenterOf(&parent);
  EXPECT_EQ(dialog.pos(), parent.mapToGlobal(QPoint((600 - 200) / 2, (400 - 100) / 2)));
  const QPoint before = dialog.pos();
  // A null widget leaves the dialog where it is.
  dialog.moveToCenterOf(nullptr);
  EXPECT_EQ(dialog.pos(), before);
}

// Types 0 and 3 have pictures of their own, while 1 and 7 both expect the error one. The two
// setters differ in whether the reminder check box shows.
TEST_F(CustomDialogTest, MessagePicturesAndReminder) {
  struct Case {
    int type;
    const char* picture;
    bool noReminder;
  };
  for (const Case& c : {Case{0, ":/controls/info", false}, Case{3, ":/controls/question", true},
                        Case{1, ":/controls/error", false}, Case{7, ":/controls/error", true}}) {
    auto* dialog = new CustomDialog(QSize(313, 176), &parent);
    if (c.noReminder) dialog->setMessageNoReminder("Title", "Some message", c.type);
    else dialog->setMessage("Title", "Some message", c.type);
    // isVisible() is true only when the ancestors are shown too, so the check box can be tested
    // only after this.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const Ui::CustomDialog* form = dialog->form();
    EXPECT_EQ(form->titleContent->text(), "Title");
    EXPECT_EQ(form->messageContent->text(), "Some message");
    EXPECT_EQ(form->dontRemindAgain->isVisible(), !c.noReminder);
    EXPECT_EQ(form->dontRemindAgain->text(), "Don't remind me again");
    const QImage picture = form->messageTypeIcon->pixmap(Qt::ReturnByValue).toImage();
    ASSERT_FALSE(picture.isNull()) << c.picture;
    // The pictogram is drawn in its message's ink (blue, red).
    EXPECT_TRUE(wt::Near(wt::InkOf(picture, picture.rect()), icon_colours::Ink(c.picture), 10))
        << c.picture;
    EXPECT_FALSE(form->dialogIcon->pixmap(Qt::ReturnByValue).isNull());
    if (c.type == 3) wt::SaveGrab(wt::Grab(dialog), "kit_custom_dialog");
    dialog->close();
  }
}

// Sends press, move and release straight to the dialog, so the real pointer plays no part.
TEST_F(CustomDialogTest, DragsByItsBody) {
  auto* dialog = new CustomDialog(QSize(313, 176), &parent);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  const QPoint start = dialog->pos();
  const QPoint grip(150, 60);  // on the message area
  auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
    // The local position is worked out anew for each event, because the dialog moves under a fixed
    // global point.
    QMouseEvent event(type, dialog->mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(dialog, &event);
  };
  // Taken once, before anything moves: later points are offsets from it, so a move by (30, 20)
  // must shift the dialog by exactly that.
  const QPoint g = dialog->mapToGlobal(grip);
  send(QEvent::MouseButtonPress, g, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, g + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(wt::WaitFor([&] { return dialog->pos() == start + QPoint(30, 20); }));
  send(QEvent::MouseButtonRelease, g + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
  // Released: moves no longer drag.
  send(QEvent::MouseMove, g + QPoint(80, 80), Qt::NoButton, Qt::NoButton);
  // Gives a wrongly continued drag time to show; it would end at (80, 80) from the start instead
  // of (30, 20).
  QTest::qWait(50);
  EXPECT_EQ(dialog->pos(), start + QPoint(30, 20));
  dialog->close();
}

}  // namespace
}  // namespace atelier
