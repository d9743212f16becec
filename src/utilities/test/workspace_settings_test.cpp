/*
 * Runs the settings store against real startup.ini files in scratch folders. Values go in through
 * the setters or as hand-written file text, and come out through the getters, a second store, a
 * plain QSettings or a child process, so both the interface and the file's layout are held fixed.
 * Where another reader looks at what a live store wrote, Sync comes first. The later tests cover
 * redirection to another folder, damaged or extreme content, concurrent use and a process killed
 * during saving.
 */
#include "utilities/workspace_settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include "utilities/path_resolver.h"
#include "utilities/test/app_test_support.h"

namespace atelier {
namespace {

using test::Scratch;

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString Desktop() { return QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).first(); }

// Every plain key of a fresh store reads its default.
TEST(WorkspaceSettingsTest, FreshStoreGivesTheDefaults) {
  Scratch dir;
  WorkspaceSettings s(Q(dir.path()));
  // The getters return different types, so each is wrapped to give a QVariant and compared as
  // text. The logo sizes take their expected text from QVariant(0.3f), so that both sides format
  // the float the same way.
  const std::vector<std::pair<QString, std::function<QVariant()>>> defaults = {
      {"en", [&] { return s.GetLanguage(); }},
      {"false", [&] { return s.GetNoUpgrade(); }},
      {"true", [&] { return s.GetLoopPlayback(); }},
      {"true", [&] { return s.GetIntroduceVortra(); }},
      {"4", [&] { return s.GetLastPreviewPanoMode(); }},
      {"true", [&] { return s.GetHardwareDecodingPreview(); }},
      {"true", [&] { return s.GetHardwareDecodingExport(); }},
      {"true", [&] { return s.GetHardwareEncodingExport(); }},
      {"false", [&] { return s.GetOpticalFlowEnabled(); }},
      {"1", [&] { return s.GetFootageViewMode(); }},
      {"false", [&] { return s.GetDefaultLogoEnabled(); }},
      {QVariant(0.3f).toString(), [&] { return s.GetDefaultLogoSize(); }},
      {QVariant(0.3f).toString(), [&] { return s.GetBatchVideoLogoSize(); }},
      {QVariant(0.3f).toString(), [&] { return s.GetBatchImageLogoSize(); }},
      {"false", [&] { return s.GetBatchVideoLogoEnabled(); }},
      {"false", [&] { return s.GetBatchImageLogoEnabled(); }},
      {"1", [&] { return s.GetMaxExporterThread(); }},
      {"1", [&] { return s.GetOpenGL(); }},
      {"true", [&] { return s.GetBatchVideoStabEnabled(); }},
      {"false", [&] { return s.GetBatchVideoOpticalFlowEnabled(); }},
      {"true", [&] { return s.GetBatchImageStabEnabled(); }},
      {"false", [&] { return s.GetBatchVideoLockDirectionEnabled(); }},
      {"false", [&] { return s.GetBatchImageLockDirectionEnabled(); }},
      {"false", [&] { return s.GetBatchImageOpticalFlowEnabled(); }},
      {"true", [&] { return s.GetCheckUpdatesOnStartup(); }},
      {"true", [&] { return s.GetCudaAccel(); }},
      {"3.0.0", [&] { return s.GetVersion(); }},
      {"1", [&] { return s.GetAspectRatioMode(); }},
      {"6", [&] { return s.GetAspectRatioType(); }},
      {"", [&] { return s.GetGeometry(); }},
      {"", [&] { return s.GetDefaultGeometry(); }},
      {"", [&] { return s.GetWindowState(); }},
      {"", [&] { return s.GetDefaultWindowState(); }},
      {"", [&] { return s.GetCrashEndpoint(); }},
      {"", [&] { return s.GetCrashToken(); }},
  };
  for (size_t i = 0; i < defaults.size(); ++i) {
    EXPECT_EQ(defaults[i].second().toString(), defaults[i].first) << "key " << i;
  }
  EXPECT_TRUE(s.GetRecentFiles().isEmpty());
  // The desktop folder depends on the machine, so this default is asked for at run time and kept
  // out of the table.
  EXPECT_EQ(s.GetLastVisitDir(), Desktop());
  EXPECT_EQ(s.FileName(), Q(dir / "startup.ini"));
}

TEST(WorkspaceSettingsTest, ValuesReadBackInANewStoreAndInAnotherProcess) {
  Scratch dir;
  // The explicit length keeps the bytes after the first NUL; without it the array would hold just
  // "a". The value checks that binary window state survives the text file.
  const QByteArray bytes("a\0b\0\xff", 5);
  // The non-ASCII paths and the empty last entry must all come back, in this order.
  const QStringList recent = {Q(dir / "VID_ü_00_1.korv"), "/视频/b.korv", ""};
  {
    WorkspaceSettings s(Q(dir.path()));
    s.SetDefaultLogoSize(0.3f);
    s.SetBatchImageLogoSize(0.1234567f);
    s.SetGeometry(bytes);
    s.SetRecentFiles(recent);
    s.SetLanguage("zh");
    s.SetMaxExporterThread(3);
    s.SetLoopPlayback(false);
    s.SetVersion("3.4.3");
    // The values are written out and the first store is gone before the second one opens the
    // folder.
    s.Sync();
  }
  WorkspaceSettings again(Q(dir.path()));
  // The floats are compared exactly, so the file must hold enough digits to restore the same bits.
  EXPECT_EQ(again.GetDefaultLogoSize(), 0.3f);
  EXPECT_EQ(again.GetBatchImageLogoSize(), 0.1234567f);
  EXPECT_EQ(again.GetGeometry(), bytes);
  EXPECT_EQ(again.GetRecentFiles(), recent);
  EXPECT_EQ(again.GetLanguage(), "zh");
  EXPECT_EQ(again.GetMaxExporterThread(), 3);
  EXPECT_FALSE(again.GetLoopPlayback());
  // Qt files the group "general" as [%General], which reads back as
  // "General": the version still reads back in a new process.
  EXPECT_EQ(again.GetVersion(), "3.4.3");

  // Qt's own INI reader in a child sees the same values and types.
  const test::ChildResult child = test::RunChild(ATELIER_CHILD, {"settings-read", dir / "startup.ini",
                                                                 "preference/lang", "menu/loop_playback",
                                                                 "preference/recent_files/2/filepath",
                                                                 "logo/default_logo_size"});
  ASSERT_EQ(child.exit_code, 0) << child.err;
  // QSettings numbers array entries from 1, so entry 2 is the second path. The word "float" shows
  // that the logo size kept its type and was not stored as plain text or a double.
  EXPECT_EQ(child.out, "zh\nfalse\n/视频/b.korv\nfloat 0.3\n");
  // An empty list is an array of size 0.
  again.SetRecentFiles({});
  again.Sync();
  // In an INI file QSettings writes the slash inside a key as a backslash, hence the escaped form
  // searched for in the raw text.
  EXPECT_NE(test::ReadFile(dir / "startup.ini").find("recent_files\\size=0"), std::string::npos);
}

TEST(WorkspaceSettingsTest, DeletedLastFolderGivesTheDesktopAndKeepsTheKey) {
  Scratch dir;
  WorkspaceSettings s(Q(dir.path()));
  const QString gone = Q(dir / "gone");
  QDir().mkpath(gone);
  s.SetLastVisitDir(gone);
  EXPECT_EQ(s.GetLastVisitDir(), gone);
  QDir(gone).removeRecursively();
  // The desktop is only what the getter answers while the folder is missing; the stored path
  // stays, as the raw read below shows.
  EXPECT_EQ(s.GetLastVisitDir(), Desktop());
  QSettings raw(Q(dir / "startup.ini"), QSettings::IniFormat);
  s.Sync();
  // raw was created before the store's Sync, so it needs its own sync to pick up what was written
  // since.
  raw.sync();
  EXPECT_EQ(raw.value("preference/last_visit_dir").toString(), gone);
}

TEST(WorkspaceSettingsTest, MissingLogoFallsBackToTheLanguagesLogoAndIsWritten) {
  const QString en = util::PathResolver::GetDefaultLogoPath("en");
  const QString zh = util::PathResolver::GetDefaultLogoPath("zh");
  ASSERT_TRUE(en.endsWith("/resources/en_logo.png"));
  ASSERT_TRUE(zh.endsWith("/resources/zh_logo.png"));
  struct Case {
    const char* language;
    QString logo;
  };
  // Only the exact code "zh" selects the Chinese logo: an unknown language and the upper-case "ZH"
  // both get the English one.
  for (const Case& c : {Case{"en", en}, Case{"zh", zh}, Case{"de", en}, Case{"ZH", en}}) {
    SCOPED_TRACE(c.language);
    Scratch dir;
    WorkspaceSettings s(Q(dir.path()));
    s.SetLanguage(c.language);
    // These two getters also have an effect: each writes the fallback path under its own key. The
    // batch image logo is never read in this loop, so its key must stay absent.
    EXPECT_EQ(s.GetDefaultLogoPath(), c.logo);
    EXPECT_EQ(s.GetBatchVideoLogoPath(), c.logo);
    s.Sync();
    QSettings raw(Q(dir / "startup.ini"), QSettings::IniFormat);
    EXPECT_EQ(raw.value("logo/default_logo_path").toString(), c.logo);
    EXPECT_EQ(raw.value("logo/batch_video_logo_path").toString(), c.logo);
    EXPECT_FALSE(raw.contains("logo/batch_image_logo_path")) << "only a read writes the fallback";
  }
  // A logo file that exists is kept.
  Scratch dir;
  test::WriteFile(dir / "mine.png", "png");
  WorkspaceSettings s(Q(dir.path()));
  s.SetBatchImageLogoPath(Q(dir / "mine.png"));
  EXPECT_EQ(s.GetBatchImageLogoPath(), Q(dir / "mine.png"));
}

TEST(WorkspaceSettingsTest, AppRedirectsOnlyToAFolderHoldingTheFile) {
  Scratch dir;
  test::WriteFile(dir / "work/startup.ini", "[preference]\nlang=zh\n");
  test::WriteFile(dir / "plain_file", "x");
  struct Case {
    std::string app;
    std::string used;
  };
  // Only "work" holds a startup.ini. A missing folder, a regular file and an empty setting all
  // leave the base folder's file in use.
  const Case cases[] = {
      {dir / "work", dir / "work/startup.ini"},
      {dir / "missing", dir / "base/startup.ini"},
      {dir / "plain_file", dir / "base/startup.ini"},
      {"", dir / "base/startup.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    {
      // The inner block ends the writing store before Open looks at the same folder. Each case
      // overwrites the workspace folder left there by the one before.
      WorkspaceSettings base(Q(dir / "base"));
      base.SetWorkspaceFolder(Q(c.app));
      // An empty setting reads back as the application's local data folder, yet the file used is
      // still the one in the base folder.
      EXPECT_EQ(base.GetWorkspaceFolder(), c.app.empty() ? QStandardPaths::writableLocation(
                                                              QStandardPaths::AppLocalDataLocation)
                                                        : Q(c.app));
    }
    const auto store = WorkspaceSettings::Open(Q(dir / "base"));
    EXPECT_EQ(store->FileName(), Q(c.used));
  }
}

TEST(WorkspaceSettingsTest, DamagedFilesGiveTheDefaults) {
  // The fixed seed makes the noise the same on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  struct Case {
    std::string content;
    const char* language;  // a sound key beside the damage
  };
  const Case cases[] = {
      {"[preference\nmax_exporter_thread=7\n[menu]\nloop_playback=false\n", "en"},  // no "]"
      {"[preference]\nlang=de\nmax_exporter_thread=abc\nlast_preview_pano_mode=x\n"
       "[menu]\nloop_playback=maybe\n[logo]\ndefault_logo_size=big\n",
       "de"},                                                                        // not of the key's type
      {"[preference]\nlang=de\n[logo]\ndefault_logo_size=@Variant(\\0\\0\\0\\x87>\\x99", "de"},  // cut line
      {noise, "en"},
  };
  for (const Case& c : cases) {
    Scratch dir;
    test::WriteFile(dir / "startup.ini", c.content);
    WorkspaceSettings s(Q(dir.path()));
    EXPECT_EQ(s.GetLanguage(), c.language);
    // Each damaged value falls back alone: in the second case the mode "x" gives 4 and the size
    // "big" gives 0.3, while the sound language "de" beside them is still read.
    EXPECT_EQ(s.GetLastPreviewPanoMode(), 4);
    EXPECT_EQ(s.GetDefaultLogoSize(), 0.3f);
    EXPECT_TRUE(s.GetRecentFiles().isEmpty());
    EXPECT_TRUE(s.GetCudaAccel());
  }
  // The loop key of the first and second cases is damaged; a clean one reads.
  Scratch dir;
  test::WriteFile(dir / "startup.ini", "[menu]\nloop_playback=maybe\n[preference]\nmax_exporter_thread=abc\n");
  WorkspaceSettings s(Q(dir.path()));
  EXPECT_TRUE(s.GetLoopPlayback());
  EXPECT_EQ(s.GetMaxExporterThread(), 1);
}

TEST(WorkspaceSettingsTest, StoredValuesThatWouldStallOrFloodAreBounded) {
  Scratch dir;
  // The array claims 100000000 entries but holds two. The reader has to stop at the first missing
  // entry and not trust the size, or it would loop and allocate for all of them.
  test::WriteFile(dir / "startup.ini",
                  "[preference]\nmax_exporter_thread=0\nrecent_files\\1\\filepath=/a.korv\n"
                  "recent_files\\2\\filepath=/b.korv\nrecent_files\\size=100000000\n");
  WorkspaceSettings s(Q(dir.path()));
  EXPECT_EQ(s.GetMaxExporterThread(), 1);
  EXPECT_EQ(s.GetRecentFiles(), (QStringList{"/a.korv", "/b.korv"}));
  // The lower bound of 1 holds for values that are set as well as for those found in the file.
  s.SetMaxExporterThread(-4);
  EXPECT_EQ(s.GetMaxExporterThread(), 1);
  s.SetMaxExporterThread(2);
  EXPECT_EQ(s.GetMaxExporterThread(), 2);
}

TEST(WorkspaceSettingsTest, ManyThreadsReadAndWriteOneStore) {
  Scratch dir;
  WorkspaceSettings s(Q(dir.path()));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&s, t] {
      for (int i = 0; i < 300; ++i) {
        // This getter counts as a writer too, since a missing logo makes it store the fallback
        // path; the loop so mixes reads with writes on several keys.
        s.GetDefaultLogoPath();
        s.SetLastPreviewPanoMode(t);
        s.SetRecentFiles({QString::number(i)});
        s.GetRecentFiles();
        s.GetCudaAccel();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Which thread writes last is open, so only the range 0 to 7 can be checked. Every list written
  // has one entry, so any other size would mean that writes had mixed.
  EXPECT_GE(s.GetLastPreviewPanoMode(), 0);
  EXPECT_LT(s.GetLastPreviewPanoMode(), 8);
  EXPECT_EQ(s.GetRecentFiles().size(), 1);
}

// A process killed while it saves leaves a file that parses, with the old
// or the new value.
TEST(WorkspaceSettingsTest, KilledWhileSavingLeavesAWholeFile) {
  for (int round = 0; round < 6; ++round) {
    Scratch dir;
    const pid_t pid = fork();
    if (pid == 0) {
      execl(ATELIER_CHILD, ATELIER_CHILD, "settings-hammer", dir.path().c_str(), nullptr);
      // Reached only if execl fails. _exit leaves without running the test process's exit handlers
      // in the forked copy, and the wait loop below then sees the child as ended.
      _exit(127);
    }
    // Wait for its first save, however long a loaded machine takes to start
    // it, then let it save on and kill it at some point of its loop.
    int status = 0;
    bool ended = false;
    while (!std::filesystem::exists(dir / "startup.ini") && !ended) {
      // With WNOHANG waitpid returns 0 while the child runs and its pid once it has ended, so a
      // child that dies early stops the wait.
      ended = waitpid(pid, &status, WNOHANG) == pid;
      usleep(10000);
    }
    ASSERT_FALSE(ended) << "the child ended before its first save, status " << status;
    // The delay grows from 2 ms to 37 ms in steps of 7 ms over the six rounds, so that the kill
    // meets the save loop at different points.
    usleep(2000 + 7000 * round);
    kill(pid, SIGKILL);
    // Waiting here reaps the child and makes sure that it is gone before the file is read. The
    // status must then show a signal and not an exit of its own.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(std::filesystem::exists(dir / "startup.ini"));
    QSettings raw(Q(dir / "startup.ini"), QSettings::IniFormat);
    EXPECT_EQ(raw.status(), QSettings::NoError);
    bool number = false;
    const int value = WorkspaceSettings(Q(dir.path())).GetVersion().toInt(&number);
    // The default version "3.0.0" does not parse as an integer, so this check also fails when the
    // file parses but the saved version is lost.
    EXPECT_TRUE(number) << test::ReadFile(dir / "startup.ini");
    EXPECT_GE(value, 0);
    EXPECT_EQ(raw.value("preference/recent_files/size").toInt(), 50) << "a torn array";
  }
}

}  // namespace
}  // namespace atelier
