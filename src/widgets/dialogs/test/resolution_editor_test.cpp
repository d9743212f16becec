// The resolution editor: limits by mode and ratio, the other side kept at
// the ratio while typing, oversized entries capped with a warning, and the
// encoder's size rules checked on Validate.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QDialog>
#include <QSignalSpy>

#include "dialog_test_util.h"
#include "widgets/dialogs/resolution_editor.h"

namespace atelier {
namespace {

using dialogs_test::AnswerOk;
using dialogs_test::Type;

QLineEdit* WidthEdit(ResolutionEditor& editor) { return editor.findChild<QLineEdit*>("line_edit_width"); }
QLineEdit* HeightEdit(ResolutionEditor& editor) { return editor.findChild<QLineEdit*>("line_edit_height"); }

TEST(ResolutionEditor, LimitsFollowModeAndRatio) {
  struct Case {
    int mode;
    std::pair<int, int> ratio;
    int max_width, max_height, min_width, min_height;
  };
  // The limit applies to one side and the other follows from the ratio, with fractions cut off.
  // For 16:9 in mode 0 the longer side 10000 gives 10000 * 9 / 16 = 5625, and the minimum shorter
  // side 100 gives 100 * 16 / 9 = 177.8, so 177. For 9:16 in mode 2, 1088 * 16 / 9 = 1934.2
  // becomes 1934.
  const Case cases[] = {
      {0, {16, 9}, 10000, 5625, 177, 100},  // video: longer side 10000
      {1, {9, 16}, 5625, 10000, 100, 177},  // image: the same
      {2, {9, 16}, 1088, 1934, 100, 177},   // shorter side 1088
      {2, {1, 1}, 1088, 1088, 100, 100},
      {3, {2, 1}, 2560, 1280, 200, 100},  // image: longer side 2560
  };
  for (const Case& c : cases) {
    ResolutionEditor editor;
    editor.SetConstraint(c.mode, c.ratio);
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " ratio " << c.ratio.first << ":" << c.ratio.second);
    EXPECT_EQ(editor.maximumWidth(), c.max_width);
    EXPECT_EQ(editor.maximumHeight(), c.max_height);
    EXPECT_EQ(editor.minimumWidth(), c.min_width);
    EXPECT_EQ(editor.minimumHeight(), c.min_height);
  }
}

TEST(ResolutionEditor, TypingKeepsTheRatioAndEmitsPerEdit) {
  testing::RecordingMainWindow window;
  ResolutionEditor editor;
  editor.SetConstraint(0, {16, 9});
  editor.show();
  QSignalSpy edited(&editor, &ResolutionEditor::ValueChanged);
  // An empty list means that no warning appeared. Typing passes through 1 and 19, both below the
  // minimum width of 177, so values that are too small must be tolerated until Validate.
  EXPECT_TRUE(AnswerOk([&] { Type(WidthEdit(editor), "1920"); }).isEmpty());
  EXPECT_EQ(editor.Width(), 1920);
  EXPECT_EQ(editor.Height(), 1080);
  // The height field is rewritten on each key as well, but that write must not be counted as a
  // second edit.
  EXPECT_EQ(edited.count(), 4);  // one per key

  Type(HeightEdit(editor), "720");
  EXPECT_EQ(editor.Width(), 1280);
  EXPECT_EQ(HeightEdit(editor)->text(), "720");

  // Emptying a field reads as 0 on both sides.
  edited.clear();
  // Selecting everything first makes the single Backspace empty the field in one edit, which is
  // why exactly one signal is expected below.
  WidthEdit(editor)->selectAll();
  QTest::keyClick(WidthEdit(editor), Qt::Key_Backspace);
  EXPECT_EQ(WidthEdit(editor)->text(), "0");
  EXPECT_EQ(HeightEdit(editor)->text(), "0");
  EXPECT_EQ(edited.count(), 1);
  // Validate warns and restores the minimum size.
  EXPECT_EQ(AnswerOk([&] { EXPECT_FALSE(editor.Validate()); }),
            QStringList{"Width or height should be higher than 100!"});
  // The minimum for 16:9, with 100 as the shorter side.
  EXPECT_EQ(editor.Width(), 177);
  EXPECT_EQ(editor.Height(), 100);
}

TEST(ResolutionEditor, AnOversizedEntryWarnsAndIsCapped) {
  struct Case {
    int mode;
    std::pair<int, int> ratio;
    bool width_field;
    const char* typed;
    const char* message;
    int width, height;
  };
  // In modes 0, 1 and 3 an oversized entry falls back to the largest size allowed. In mode 2 it
  // falls back to 1080 on the shorter side, not to the limit of 1088. The last case exceeds
  // through the other side: a height of 6000 at 2:1 means a width of 12000, so the result is
  // 10000x5000.
  const Case cases[] = {
      {0, {16, 9}, true, "12000", "The longest side of the video resolution cannot exceed 10000!", 10000, 5625},
      {2, {9, 16}, true, "1200", "The shortest side of the video resolution cannot exceed 1088!", 1080, 1920},
      {2, {1, 1}, false, "1100", "The shortest side of the video resolution cannot exceed 1088!", 1080, 1080},
      {2, {16, 9}, false, "1090", "The shortest side of the video resolution cannot exceed 1088!", 1920, 1080},
      {3, {2, 1}, true, "2600", "The longest side of the image resolution cannot exceed 2560!", 2560, 1280},
      {1, {2, 1}, false, "6000", "The longest side of the image resolution cannot exceed 10000!", 10000, 5000},
  };
  testing::RecordingMainWindow window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ResolutionEditor editor;
    editor.SetConstraint(c.mode, c.ratio);
    editor.show();
    QWidget* parent = nullptr;
    testing::ModalResponder responder(5000);
    // The parent is noted before the box is accepted, because the box may no longer exist once
    // typing returns.
    responder.Do([&](QWidget* box) {
      parent = box->parentWidget();
      static_cast<QDialog*>(box)->accept();
    });
    Type(c.width_field ? WidthEdit(editor) : HeightEdit(editor), c.typed);
    // Exactly one message is expected: in each case only the last digit crosses the limit, as with
    // 1200 followed by 12000.
    EXPECT_EQ(responder.Texts(), QStringList{c.message});
    EXPECT_EQ(parent, &window);  // the warnings belong to the main window
    EXPECT_EQ(editor.Width(), c.width);
    EXPECT_EQ(editor.Height(), c.height);
  }
}

TEST(ResolutionEditor, WithoutConstraintEveryEntryIsOverTheLimit) {
  ResolutionEditor editor;
  editor.show();
  // Until SetConstraint is called the limit is 0 and the wording is that for video, so the first
  // digit already exceeds it and both sides fall back to 0.
  EXPECT_EQ(AnswerOk([&] { Type(WidthEdit(editor), "5"); }),
            QStringList{"The longest side of the video resolution cannot exceed 0!"});
  EXPECT_EQ(editor.Width(), 0);
  EXPECT_EQ(editor.Height(), 0);
}

TEST(ResolutionEditor, ValidateAppliesTheSizeRulesOfTheMode) {
  struct Case {
    int mode;
    int width, height;
    const char* message;  // null: accepted
  };
  const char* kVideoRule = "Width should be divisible by 4 and height should be divisible by 2!";
  const char* kImageRule = "Width and height should be divisible by 2!";
  // 1922 is even but leaves 2 when divided by 4, so it fails as a video width and passes for
  // images. 100x100 is accepted, so the minimum itself is allowed. 99x2000 is odd as well as too
  // small, yet only the minimum is reported.
  const Case cases[] = {
      {0, 1922, 1922, kVideoRule}, {2, 1922, 1922, kVideoRule}, {1, 1922, 1922, nullptr},
      {3, 1922, 1922, nullptr},    {0, 100, 100, nullptr},      {0, 1920, 1081, kVideoRule},
      {1, 1921, 1080, kImageRule}, {3, 99, 2000, "Width or height should be higher than 100!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " " << c.width << "x" << c.height);
    ResolutionEditor editor;
    editor.SetConstraint(c.mode, {1, 1});
    // The setters write one side each and leave the other alone, so sizes off the 1:1 ratio, such
    // as 1920x1081, can be set up here.
    editor.SetWidth(c.width);
    editor.SetHeight(c.height);
    bool valid = false;
    const QStringList messages = AnswerOk([&] { valid = editor.Validate(); });
    EXPECT_EQ(valid, c.message == nullptr);
    EXPECT_EQ(messages, c.message ? QStringList{c.message} : QStringList());
  }
}

TEST(ResolutionEditor, ProgrammaticWritesEmitNothingAndKeepTheOtherSide) {
  ResolutionEditor editor;
  editor.SetConstraint(0, {16, 9});
  QSignalSpy edited(&editor, &ResolutionEditor::ValueChanged);
  editor.SetWidth(1000);
  EXPECT_EQ(HeightEdit(editor)->text(), "");
  editor.SetHeight(30);
  editor.Clear();
  EXPECT_EQ(WidthEdit(editor)->text(), "");
  WidthEdit(editor)->setText("abc");  // no number: 0, no crash
  EXPECT_EQ(editor.Width(), 0);
  // Counting starts afresh here, so the final check covers the two setters below and the reset
  // made by Validate.
  edited.clear();
  editor.SetWidth(50);
  editor.SetHeight(50);
  // 50x50 is below the minimum of 100, so Validate warns and writes the minimum size into both
  // fields.
  AnswerOk([&] { editor.Validate(); });  // the reset to the minimum is silent too
  EXPECT_EQ(edited.count(), 0);
}

}  // namespace
}  // namespace atelier
