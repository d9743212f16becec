/*
 * Checks the small input and text helpers one by one. The validators are first asked directly
 * through Check and then driven by key events in real line edits, where finishing a bad entry
 * brings in the fallback text. The progress average is followed through adding and deactivating
 * tasks. The text conversions are held to one set of buffer rules, first for UTF-8 and then for a
 * local code page that the test pins for its own duration.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <QLineEdit>
#include <QTest>
#include <QTextCodec>

#include "utilities/input_validators.h"
#include "utilities/test/app_test_support.h"
#include "utilities/progress_manager.h"
#include "utilities/text_conversion.h"

namespace atelier {
namespace {

QValidator::State Check(const QValidator& validator, const QString& text) {
  // validate takes its arguments by non-const reference and may change them, so it works on a
  // copy, with the cursor at the end as after typing.
  QString input = text;
  int pos = input.size();
  return validator.validate(input, pos);
}

TEST(ValidatorsTest, FileNamesByMode) {
  // Mode 0 accepts jpg and dng, mode 1 mp4 and mov, and mode 5 any of the texts tried, even an
  // empty one. The cases hold references, so these validators must outlive the table.
  const FileNameValidator photo(0, "IMG_1.jpg"), video(1, "VID_1.mp4"), any(5, "x");
  struct Case {
    const FileNameValidator& validator;
    const char* text;
    bool acceptable;
  };
  // Extensions are case-sensitive and must end the name. The character before them need not be a
  // dot, so "clipXmp4" passes.
  const Case cases[] = {
      {photo, "IMG_1.jpg", true},   {photo, "IMG_1.dng", true},  {photo, "IMG_1.JPG", false},
      {photo, "IMG_1.mp4", false},  {video, "clip.mp4", true},   {video, "clip.mov", true},
      {video, "clip.MP4", false},   {video, "clipXmp4", true},   {video, "视频 1.mp4", true},
      {video, "clip.mp4.bak", false}, {any, "", true},            {any, "a/b\\c..", true},
  };
  for (const Case& c : cases) {
    // Intermediate and Invalid both count as not acceptable here; the line edit test below shows
    // the difference between them.
    EXPECT_EQ(Check(c.validator, QString::fromUtf8(c.text)) == QValidator::Acceptable, c.acceptable) << c.text;
  }
}

TEST(ValidatorsTest, FoldersAreAbsoluteWithoutSpacesDotsOrBackslashes) {
  const FilePathValidator folder("/home/jo");
  struct Case {
    const char* text;
    bool acceptable;
  };
  // The root is the one accepted path that ends in a slash: "/" passes while "/home/" and "//" do
  // not.
  const Case cases[] = {
      {"/", true},          {"/home/video_1", true}, {"/home/видео/写真", true}, {"/My Videos", false},
      {"/home\\Videos", false}, {"/home/jo.doe", false}, {"home/jo", false},       {"/home/", false},
      {"", false},          {"//", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Check(folder, QString::fromUtf8(c.text)) == QValidator::Acceptable, c.acceptable) << c.text;
  }
}

// Typing an unacceptable entry and finishing the edit shows the fallback.
TEST(ValidatorsTest, FinishingABadEditRestoresTheFallback) {
  QLineEdit name, folder;
  // setValidator does not take ownership; the parent argument makes the line edit delete its
  // validator.
  name.setValidator(new FileNameValidator(1, "VID_1.mp4", &name));
  folder.setValidator(new FilePathValidator("/home/jo", &folder));
  for (QLineEdit* edit : {&name, &folder}) {
    edit->show();
    edit->setFocus();
  }
  QTest::keyClicks(&name, "clip.MP");
  // The text stays as typed, so an incomplete extension is not refused while typing; only Return
  // replaces it.
  EXPECT_EQ(name.text(), "clip.MP");
  QTest::keyClick(&name, Qt::Key_Return);
  EXPECT_EQ(name.text(), "VID_1.mp4");
  name.clear();
  QTest::keyClicks(&name, "trip.mov");
  QTest::keyClick(&name, Qt::Key_Return);
  EXPECT_EQ(name.text(), "trip.mov");

  // A refused character never gets in; an unfinished folder falls back.
  QTest::keyClicks(&folder, "/tmp/a b.c/");
  EXPECT_EQ(folder.text(), "/tmp/abc/");
  QTest::keyClick(&folder, Qt::Key_Return);
  EXPECT_EQ(folder.text(), "/home/jo");
}

TEST(ProgressManagerTest, AverageOfTheActiveTasks) {
  ProgressManager progress;
  EXPECT_EQ(progress.GetAverageProgress(), 0.0);
  progress.SetProgress("a", 0.5);
  progress.SetProgress("b", 1.0);
  // If the empty name counted as a task, the average would be 1.5 / 3 = 0.5 and not 1.5 / 2 =
  // 0.75.
  progress.SetProgress("", 0.0);  // ignored
  EXPECT_DOUBLE_EQ(progress.GetAverageProgress(), 0.75);
  progress.DeactivateTask("b");
  EXPECT_DOUBLE_EQ(progress.GetAverageProgress(), 0.5);
  progress.DeactivateTask("missing");
  // Were "b" active again, the average would drop to (0.5 + 0.0) / 2 = 0.25.
  progress.SetProgress("b", 0.0);  // a deleted task added again stays inactive
  EXPECT_DOUBLE_EQ(progress.GetAverageProgress(), 0.5);
  progress.DeactivateTask("a");
  EXPECT_EQ(progress.GetAverageProgress(), 0.0);
}

TEST(TextConversionTest, WideToUtf8Buffers) {
  const char16_t text[] = u"Grafik ü 图";  // 11 UTF-8 bytes + 3 for the CJK sign
  const std::string utf8 = "Grafik \xC3\xBC \xE5\x9B\xBE";
  char buffer[64];
  // Length 0 means up to the terminator. A null buffer asks for the size needed, which includes
  // the terminator: 14 for these 13 bytes. A real conversion returns the count without it.
  EXPECT_EQ(util::WideToUtf8(text, 0, nullptr, 0), utf8.size() + 1);
  EXPECT_EQ(util::WideToUtf8(text, 0, buffer, sizeof buffer), utf8.size());
  EXPECT_EQ(std::string(buffer), utf8);
  EXPECT_EQ(util::WideToUtf8(text, 6, buffer, sizeof buffer), 6u);
  EXPECT_STREQ(buffer, "Grafik");
  // Exactly fitting, one byte short, capacity 1: always terminated.
  EXPECT_EQ(util::WideToUtf8(text, 0, buffer, utf8.size() + 1), utf8.size());
  // The fill shows that the failing call itself writes the terminator: too small a buffer gives 0
  // and an empty string, never a cut text.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(util::WideToUtf8(text, 0, buffer, utf8.size()), 0u);
  EXPECT_STREQ(buffer, "");
  buffer[0] = 'x';
  EXPECT_EQ(util::WideToUtf8(text, 0, buffer, 1), 0u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(util::WideToUtf8(nullptr, 0, buffer, sizeof buffer), 0u);

  char* copy = util::WideToUtf8Alloc(text, 0);
  EXPECT_EQ(std::string(copy), utf8);
  // The caller owns the copy and must free it with delete[].
  delete[] copy;
  EXPECT_EQ(util::WideToUtf8Alloc(nullptr, 0), nullptr);

  char16_t wide[16];
  // The leading byte order mark is dropped, leaving two units. The literal is split because "a"
  // would otherwise be read as part of the hex escape.
  EXPECT_EQ(util::Utf8ToWide("\xEF\xBB\xBF\xC3\xBC" "a", 0, wide, 16), 2u);
  EXPECT_EQ(std::u16string(wide), u"üa");
}

// The local code page is the locale's character set: Latin-1 here, so "ü" is
// the single byte 0xFC and the CJK sign has no place in it.
TEST(TextConversionTest, LocalCodePage) {
  // The locale codec is global to the process. The checks below are all EXPECT, which do not leave
  // the function, so the last line restores it even after a failure.
  QTextCodec* const before = QTextCodec::codecForLocale();
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
  char local[16];
  char utf8[16];
  char16_t wide[16];
  EXPECT_EQ(util::WideToLocal(u"Grü 图", 0, local, sizeof local), 5u);
  EXPECT_STREQ(local, "Gr\xFC ?");
  EXPECT_EQ(util::LocalToWide("Gr\xFC", 0, wide, 16), 3u);
  EXPECT_EQ(std::u16string(wide), u"Grü");
  EXPECT_EQ(util::LocalToUtf8("\xFC" "b", 0, utf8, sizeof utf8), 3u);
  EXPECT_STREQ(utf8, "\xC3\xBC" "b");
  EXPECT_EQ(util::Utf8ToLocal("\xEF\xBB\xBF\xC3\xBC" "b", 0, local, sizeof local), 2u);
  EXPECT_STREQ(local, "\xFC" "b");
  // Buffer rules as for the UTF-8 forms: size query, too small, null.
  EXPECT_EQ(util::Utf8ToLocal("\xC3\xBC" "b", 0, nullptr, 0), 3u);
  // Four bytes are needed, two for "ü", one for "b" and the terminator, so a capacity of 3 fails.
  EXPECT_EQ(util::LocalToUtf8("\xFC" "b", 0, utf8, 3), 0u);
  EXPECT_STREQ(utf8, "");
  EXPECT_EQ(util::LocalToWide(nullptr, 0, wide, 16), 0u);
  QTextCodec::setCodecForLocale(before);
}

}  // namespace
}  // namespace atelier
