// The application object, the main window for now and the program itself,
// on the test X server.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include <signal.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTimer>

#include "Core/private/qt/platform.h"
#include "app/atelier_app.h"
#include "app/holder/main_window_holder.h"
#include "app/korvani_atelier.h"
#include "widgets/footage/footage_list_panel.h"
#include "models/footage_loader.h"
#include "models/source_group.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "widgets/testing/private_display.h"
#include "widgets/testing/window_test.h"
#include "generated_footage.h"

namespace atelier {
namespace {

TEST(AtelierApplication, PreviewPathSelectionAndProject) {
  auto* app = AtelierApplication::Instance();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->GetCurrentProjectSettings(), nullptr);

  auto group = std::make_shared<SourceGroup>();
  group->AddFile("/footage/VID_1.korv");
  group->SetDisplayName("/footage/VID_1.korv");
  app->GetSourceGroupManager()->Register(group->GetDisplayName(), group);
  group->GetProjectSettings()->getStitchingPrefs()->listeners.push_back([](const int&) {});

  PreviewFilePath first({"/footage/VID_1.korv"}, PreviewFilePath::kFile, 0, 0);
  app->SetPreviewPath(first);  // nothing previewed before: nothing to detach
  EXPECT_EQ(app->GetCurrentProjectSettings(), group->GetProjectSettings());
  EXPECT_EQ(group->GetProjectSettings()->getStitchingPrefs()->listeners.size(), 1u);

  app->SetCopiedKeyframe("k1");
  KeyframeSelection selection;
  selection.selected.insert("k1");
  app->SetKeyframeSelection(selection);
  PreviewFilePath same = first;
  same.files << "/footage/VID_1_lens1.korv";  // other files, same item
  app->SetPreviewPath(same);
  EXPECT_EQ(app->GetCopiedKeyframe(), "k1");
  EXPECT_EQ(app->GetKeyframeSelection(), QSet<QString>{"k1"});
  EXPECT_EQ(app->GetPreviewPath().files.size(), 1);

  PreviewFilePath clip = first;
  clip.kind = PreviewFilePath::kTrackedClip;
  clip.clip_id = 4;
  app->SetPreviewPath(clip);
  EXPECT_TRUE(app->GetCopiedKeyframe().isEmpty());
  EXPECT_TRUE(app->GetKeyframeSelection().isEmpty());
  EXPECT_TRUE(group->GetProjectSettings()->getStitchingPrefs()->listeners.empty());
  app->SetPreviewPath(PreviewFilePath());
  app->GetSourceGroupManager()->Clear();
}

// The previewed group's temporary project file is found through the
// application's registry, by the group's name; a bracket is named by its
// group name, not by the member asked about.
TEST(AtelierApplication, PreviewingProjectFileOfARegisteredGroup) {
  auto* app = AtelierApplication::Instance();
  auto group = std::make_shared<SourceGroup>();
  group->AddFiles({"/footage/jo.doe/IMG_7_00_1.jpg", "/footage/jo.doe/IMG_7_00_2.jpg"});
  group->SetDisplayName("/footage/jo.doe/IMG_7_00_hdr");
  app->GetSourceGroupManager()->Register(group->GetDisplayName(), group);
  const QString expected = util::PathResolver::getProjectFolder() + "/IMG_7_00_hdr.korprj.temp";
  EXPECT_EQ(util::PathResolver::GetPreviewingProjectFile("/footage/jo.doe/IMG_7_00_hdr"), expected);
  EXPECT_EQ(util::PathResolver::GetPreviewingProjectFile("/footage/other.korv"), QString());
  EXPECT_EQ(util::PathResolver::GetPreviewingProjectFile(QString()), QString());
  app->GetSourceGroupManager()->Clear();
  EXPECT_EQ(util::PathResolver::GetPreviewingProjectFile("/footage/jo.doe/IMG_7_00_hdr"), QString());
}

TEST(AtelierApplication, FileOpenEventsAndTranslations) {
  auto* app = AtelierApplication::Instance();
  QSignalSpy spy(app, &AtelierApplication::prepareOpenFile);
  QFileOpenEvent event(QUrl::fromLocalFile("/footage/VID 2.korv"));
  QCoreApplication::sendEvent(app, &event);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), "/footage/VID 2.korv");

  auto& settings = WorkspaceSettings::Instance();
  const QString source = "Loading file...(%1/%2)";
  settings.SetLanguage("de");
  app->LoadLanguageFile();
  EXPECT_EQ(QObject::tr("Loading file...(%1/%2)"), source);
  settings.SetLanguage("zh");
  app->LoadLanguageFile();
  EXPECT_EQ(QObject::tr("Loading file...(%1/%2)"), QString::fromUtf8("正在加载文件...(%1/%2)"));
  settings.SetLanguage("en");
  app->LoadLanguageFile();
  EXPECT_EQ(QObject::tr("Loading file...(%1/%2)"), source);
}

// The window's import of a start-up folder: its groups listed in the
// footage panel, each group's project written.
TEST(MainWindow, ImportsStartupFootage) {
  QTemporaryDir dir;
  const QString footage = dir.path() + "/DCIM";
  QDir().mkpath(footage);
  const QString video = GenerateFootage(footage, "VID_a_00_001.korv");
  const QString photo = GenerateFootage(footage, "IMG_b_00_002.korp", korv::FileKind::kPhoto);
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  {
    // A path that is not there is named in the import's box.
    atelier::testing::ModalResponder responder(20000);
    responder.ClickButton("OK");
    EXPECT_FALSE(window.SetStartupFootage(dir.path() + "/none"));
    EXPECT_EQ(responder.Texts(), QStringList{"Media files are ignored.\n\n" + dir.path() + "/none: no such file"});
  }
  ASSERT_TRUE(window.SetStartupFootage(footage));
  EXPECT_TRUE(window.footagePanel()->ContainsFootage(photo));
  EXPECT_TRUE(window.footagePanel()->ContainsFootage(video));
  EXPECT_TRUE(QFileInfo::exists(util::PathResolver::GetProjectFilePath(video)));
  EXPECT_EQ(window.RecentFiles().value(0), footage);
  QDir().mkpath(ATELIER_SCREENSHOTS);
  window.grab().save(QString(ATELIER_SCREENSHOTS) + "/footage_list.png");
}

// The import runs on a thread of its own: between two reports of finished
// groups the GUI thread goes on handling its own events.
TEST(FootageImport, GuiThreadRunsBetweenProgressReports) {
  QTemporaryDir dir;
  QStringList files;
  for (int i = 0; i < 4; ++i) files << GenerateFootage(dir.path(), "VID_tick" + std::to_string(i) + "_00_00" + std::to_string(i) + ".korv");
  SourceGroupManager registry;
  auto* loader = new FootageLoader(files, &registry);
  QThread thread;
  loader->moveToThread(&thread);
  QObject::connect(&thread, &QThread::started, loader, &FootageLoader::LoadFootagesAsync);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(5);
  std::vector<int> ticks_at_report;
  bool on_gui = true;
  QObject context;
  QObject::connect(loader, &FootageLoader::progressChanged, &context, [&](int, const QString&) {
    ticks_at_report.push_back(ticks);
    on_gui &= QThread::currentThread() == qApp->thread();
  });
  thread.start();
  for (int i = 0; i < 1200 && ticks_at_report.size() < 5; ++i) QTest::qWait(20);
  thread.quit();
  thread.wait();
  delete loader;
  ASSERT_EQ(ticks_at_report.size(), 5u);
  EXPECT_TRUE(on_gui);
  // The four group reports are 50 ms apart (the last one follows the
  // fourth at once): the GUI's own timer ran among them. (Run on the GUI
  // thread, the import would hold the timer off until it ended.)
  EXPECT_GT(ticks_at_report[3], ticks_at_report[0]);
}

// The program in the temporary `home` (its documents, settings and data
// folders), started on `footage`.
void StartProgram(const QString& home, const QString& footage, QProcess& program) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/config");
  env.insert("XDG_DATA_HOME", home + "/data");
  env.insert("XDG_CACHE_HOME", home + "/cache");
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(ATELIER_PROGRAM, {footage});
}

// The program on a generated file in a home of its own: it logs the system
// block first, writes the footage's project and keeps its window's place.
// The built-in bottom logos lie beside the program: round badges, clear
// outside the circle, the English one dark and the Chinese one red inside.
TEST(Program, BuiltInLogosLieBesideIt) {
  const QString folder = QFileInfo(ATELIER_PROGRAM).absolutePath() + "/resources/";
  for (const auto& [name, red] : {std::pair{"en_logo.png", false}, std::pair{"zh_logo.png", true}}) {
    const QImage logo(folder + name);
    ASSERT_FALSE(logo.isNull()) << name;
    EXPECT_EQ(logo.size(), QSize(512, 512)) << name;
    EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0) << name;
    const QRgb inside = logo.pixel(256, 60);
    EXPECT_EQ(qAlpha(inside), 255) << name;
    EXPECT_EQ(qRed(inside) > 2 * qGreen(inside), red) << name;
  }
}

TEST(Program, StartsOnFootageAndWritesItsProject) {
  QTemporaryDir home;
  const QString video = GenerateFootage(home.path(), "VID_start_00_001.korv");
  QProcess program;
  StartProgram(home.path(), video, program);
  ASSERT_TRUE(program.waitForStarted());
  const QString project = home.path() + "/Documents/Korvani/Atelier/Project/VID_start_00_001.korv.korprj";
  for (int i = 0; i < 600 && !QFileInfo::exists(project); ++i) QTest::qWait(100);
  EXPECT_TRUE(QFileInfo::exists(project));
  program.terminate();
  program.waitForFinished(20000);
  // Start-up recorded the workspace folder <config>/app in the settings file
  // of the settings folder (no startup.ini lies there yet).
  const QString config = home.path() + "/config/Korvani/Korvani Atelier";
  EXPECT_EQ(QSettings(config + "/startup.ini", QSettings::IniFormat).value("app").toString(), config + "/app");
  const QStringList logs = QDir(home.path() + "/data/Korvani/Korvani Atelier/log").entryList({"*.log"});
  ASSERT_EQ(logs.size(), 1);
  QFile log(home.path() + "/data/Korvani/Korvani Atelier/log/" + logs[0]);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  // The system block opens the log.
  EXPECT_TRUE(text.left(text.indexOf('\n')).contains("Korvani Atelier, Commit: ")) << text.left(2000).constData();
  EXPECT_TRUE(text.contains("Version: 3.4.3"));
}

// xdotool's output lines, or nothing when it fails.
QStringList Xdotool(const QStringList& args) {
  QProcess xdotool;
  xdotool.start("xdotool", args);
  if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0) return {};
  return QString::fromUtf8(xdotool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The visible top-level windows of process `pid` (with `name` in their title).
QStringList WindowsOf(qint64 pid, const QString& name = QString()) {
  QStringList args = {"search", "--onlyvisible", "--pid", QString::number(pid)};
  if (!name.isEmpty()) args << "--name" << name;
  return Xdotool(args);
}

QRect WindowGeometry(const QString& window) {
  QRect rect;
  for (const QString& line : Xdotool({"getwindowgeometry", "--shell", window})) {
    const QString value = line.section('=', 1);
    if (line.startsWith("X=")) rect.moveLeft(value.toInt());
    if (line.startsWith("Y=")) rect.moveTop(value.toInt());
    if (line.startsWith("WIDTH=")) rect.setWidth(value.toInt());
    if (line.startsWith("HEIGHT=")) rect.setHeight(value.toInt());
  }
  return rect;
}

// Clicks `at` until a visible window of `pid` that is not among `known`
// shows and stays (a click the program was not ready for opens nothing;
// a window that only flashes up is none); that window.
QString ClickForNewWindow(qint64 pid, const QStringList& known, QPoint at) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    for (int i = 0; i < 50; ++i) {
      QStringList shown;
      for (const QString& window : WindowsOf(pid))
        if (!known.contains(window)) shown << window;
      if (!shown.isEmpty()) {
        QTest::qWait(300);
        const QStringList still = WindowsOf(pid);
        for (const QString& window : shown)
          if (still.contains(window) && !WindowGeometry(window).isEmpty()) return window;
      }
      QTest::qWait(100);
    }
  }
  return QString();
}

// Processes of the program, other than `except`, started in `home`.
QList<qint64> ProgramsIn(const QString& home, qint64 except) {
  const QString program = QFileInfo(ATELIER_PROGRAM).canonicalFilePath();
  QList<qint64> found;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number || pid == except) continue;
    if (QFileInfo("/proc/" + entry + "/exe").symLinkTarget() != program) continue;
    QFile environ("/proc/" + entry + "/environ");
    if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(("HOME=" + home).toLocal8Bit()))
      found << pid;
  }
  return found;
}

// The language menu, used as a person would: the program confirms, closes
// with its restart code, logs the restart and starts a new instance of
// itself without the footage argument, and the old process returns 0.
TEST(Program, LanguageChangeRestartsTheProgram) {
  if (Xdotool({"version"}).isEmpty()) GTEST_SKIP() << "xdotool is missing";
  QTemporaryDir home;
  const QString video = GenerateFootage(home.path(), "VID_restart_00_001.korv");
  QProcess program;
  StartProgram(home.path(), video, program);
  ASSERT_TRUE(program.waitForStarted());
  const qint64 pid = program.processId();

  // Where this window's menu bar puts "Settings", its "Languages" entry and
  // that submenu's "Chinese": the child draws with the same style and fonts.
  KorvaniAtelier layout;
  QMenuBar* bar = layout.menuBar();
  QMenu* settings_menu = layout.findChild<QMenu*>("settingsMenu");
  QMenu* languages = layout.findChild<QMenu*>("languagesMenu");
  ASSERT_NE(settings_menu, nullptr);
  ASSERT_NE(languages, nullptr);
  bar->adjustSize();
  const QRect title = bar->actionGeometry(settings_menu->menuAction());
  ASSERT_FALSE(title.isEmpty());
  const QRect entry = settings_menu->actionGeometry(languages->menuAction());
  const QRect chinese = languages->actionGeometry(languages->actions().value(0));
  ASSERT_FALSE(entry.isEmpty());
  ASSERT_FALSE(chinese.isEmpty());

  // The main window once the footage is in: titled with it and the
  // program's only window. (While the import's modal progress box shows,
  // the menu bar takes no clicks.)
  QString window;
  for (int i = 0; i < 600 && window.isEmpty(); ++i) {
    const QStringList all = WindowsOf(pid);
    if (all.size() == 1 && WindowsOf(pid, "VID_restart_00_001") == all) window = all[0];
    else QTest::qWait(100);
  }
  ASSERT_FALSE(window.isEmpty()) << "the footage's window, alone";
  // With no window manager the program gives its window the focus again
  // a moment after the box closes; a menu opened before that closes at
  // once. Wait for the focus (and give it, should it not come).
  bool focused = false;
  for (int i = 0; i < 100 && !focused; ++i) {
    focused = Xdotool({"getwindowfocus"}).value(0) == window;
    if (focused) break;
    if (i % 20 == 19) Xdotool({"windowfocus", window});
    QTest::qWait(100);
  }
  EXPECT_TRUE(focused) << "the footage's window has the focus";
  const QString menu = ClickForNewWindow(pid, {window}, WindowGeometry(window).topLeft() + title.center());
  ASSERT_FALSE(menu.isEmpty()) << "the Settings menu";
  const QString submenu = ClickForNewWindow(pid, {window, menu}, WindowGeometry(menu).topLeft() + entry.center());
  ASSERT_FALSE(submenu.isEmpty()) << "the Languages menu";
  const QString box = ClickForNewWindow(pid, {window, menu, submenu}, WindowGeometry(submenu).topLeft() + chinese.center());
  ASSERT_FALSE(box.isEmpty()) << "the restart question";
  // Yes is the box's default button. Without a window manager the keyboard
  // goes to the focus window: give it the box.
  for (int attempt = 0; attempt < 5 && WindowsOf(pid).contains(box); ++attempt) {
    Xdotool({"windowfocus", "--sync", box});
    Xdotool({"key", "Return"});
    for (int i = 0; i < 50 && WindowsOf(pid).contains(box); ++i) QTest::qWait(100);
  }

  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  QList<qint64> restarted;
  for (int i = 0; i < 100 && restarted.isEmpty(); ++i) {
    restarted = ProgramsIn(home.path(), pid);
    if (restarted.isEmpty()) QTest::qWait(100);
  }
  ASSERT_EQ(restarted.size(), 1);
  QFile cmdline(QString("/proc/%1/cmdline").arg(restarted[0]));
  ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
  EXPECT_EQ(cmdline.readAll().split('\0').size(), 2) << "no footage argument";  // the path and the final NUL
  ::kill(static_cast<pid_t>(restarted[0]), SIGTERM);
  for (int i = 0; i < 100 && !ProgramsIn(home.path(), pid).isEmpty(); ++i) QTest::qWait(100);
  EXPECT_TRUE(ProgramsIn(home.path(), pid).isEmpty());

  EXPECT_EQ(QSettings(home.path() + "/config/Korvani/Korvani Atelier/startup.ini", QSettings::IniFormat)
                .value("preference/lang")
                .toString(),
            "zh");
  const QStringList logs = QDir(home.path() + "/data/Korvani/Korvani Atelier/log").entryList({"*.log"});
  ASSERT_FALSE(logs.isEmpty());
  QFile log(home.path() + "/data/Korvani/Korvani Atelier/log/" + logs[0]);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  const int restarting = text.indexOf("restarting app...");
  const int file = text.indexOf("Application file path:" + QFileInfo(ATELIER_PROGRAM).canonicalFilePath());
  const int value = text.indexOf("Restart return value:1");
  ASSERT_GE(restarting, 0) << text.toStdString();
  EXPECT_GT(file, restarting) << text.toStdString();
  EXPECT_GT(value, file);
}

}  // namespace
}  // namespace atelier

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (ctest's discovery, which may run without a display)
  // needs no application.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // A home of the test's own: the project folder lies under its documents.
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  // An X server of the test's own, for its windows and for the programs it
  // starts (they inherit DISPLAY): no other test's window lies over the
  // menus the language test clicks.
  std::unique_ptr<atelier::testing::PrivateDisplay> display;
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform == "xcb") display = std::make_unique<atelier::testing::PrivateDisplay>();
  Oryol::PlatformSetupStage0();
  atelier::AtelierApplication app(argc, argv);
  Oryol::PlatformSetupStage1(&app);
  QCoreApplication::setOrganizationName("Korvani");
  QCoreApplication::setApplicationName("Korvani Atelier");
  QStandardPaths::setTestModeEnabled(true);
  return RUN_ALL_TESTS();
}
