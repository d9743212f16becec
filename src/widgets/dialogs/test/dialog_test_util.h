#pragma once
// What the dialog tests share: answering the one message box an action
// shows, and typing into a line edit as a user does.

#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <QtTest/QTest>
#include <functional>

#include "widgets/testing/readable_text.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace dialogs_test {

// Runs `act`, clicking OK on the message box it shows (if any); answers the
// texts of the boxes seen. A responder of its own per action: a box made
// on the stack may come back at the address of the previous one.
inline QStringList AnswerOk(const std::function<void()>& act) {
  testing::ModalResponder responder(5000);
  responder.ClickButton("OK");
  act();
  return responder.Texts();
}

// Every text of the shown dialog, and every entry of its drop-down lists,
// reads off the screen (contrast and room).
inline void ExpectReadable(QWidget* dialog, const testing::ReadableTextOptions& options = {}) {
  const QStringList texts = testing::UnreadableTexts(dialog, options);
  EXPECT_TRUE(texts.isEmpty()) << texts.join('\n').toStdString();
  const QStringList lists = testing::UnreadableDropDowns(dialog, options);
  EXPECT_TRUE(lists.isEmpty()) << lists.join('\n').toStdString();
}

// Replaces the edit's text key by key, as a user would.
inline void Type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

}  // namespace dialogs_test
}  // namespace atelier
