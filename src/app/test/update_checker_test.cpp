// The update check against a loopback HTTPS service of the test's own (its
// authority and certificate made with the openssl CLI): every outcome of a
// check from the menu and of the one at start-up, the request it sends, the
// address it opens.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QTextEdit>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/update_checker.h"
#include "kor_test/refused_port.h"
#include "llog/testing/log_capture.h"
#include "utilities/helpers.h"
#include "utilities/workspace_settings.h"
#include "widgets/testing/window_test.h"
#include "update_service.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

using update_test::Release;
using update_test::UpdateService;

// A loopback port whose connections are taken by the kernel and never answered.
class StalledPort {
 public:
  // Port 0 in the zeroed address makes the kernel pick a free port, which getsockname() reads
  // back. Nothing here calls accept(), so a client's connection completes in the listen queue and
  // its TLS greeting gets no reply. If a step fails, port_ stays 0, which the test using it checks
  // for.
  StalledPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~StalledPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Catches what would go to the browser.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;
 public slots:
  // setUrlHandler() finds this method by the name "Open" and calls it through the meta-object
  // system, so it must stay a slot taking one QUrl.
  void Open(const QUrl& url) { opened << url; }
};

// The certificate folder and the service are made once for the suite, since key generation is
// slow, so the service's record of requests grows from test to test. The window and the URL
// catcher are new for each test.
class UpdateCheckerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir();
    const QString d = dir_->path();
    std::string error;
    ASSERT_TRUE(update_test::MakeCertificates(d, &error)) << error;
    // The service loads server.pem and server.key from the folder in its constructor, so the
    // certificates have to be made first.
    service_ = new UpdateService(d);
  }
  static void TearDownTestSuite() {
    // Deleting the service stops its server and joins the thread; the folder with its certificate
    // files goes after that.
    delete service_;
    delete dir_;
  }

  void SetUp() override {
    // Set again for each test, because the network failure test leaves another address in the
    // variable, as the notice test leaves another language in the settings.
    qputenv("KOR_UPDATE_SERVER", service_->Address().toUtf8());
    WorkspaceSettings::Instance().SetLanguage("en");
    QDesktopServices::setUrlHandler("https", &urls_, "Open");
    // "file" is caught as well, so that a local address handed to the desktop would show up in
    // urls_ instead of starting something.
    QDesktopServices::setUrlHandler("file", &urls_, "Open");
    window_.show();
  }
  void TearDown() override {
    // The handlers point at urls_, which dies with the fixture, so they are taken back before
    // that.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
  }

  // A checker that trusts the test's authority and gives up on a transfer
  // stalled for 3 s (long enough for a handshake on a loaded machine).
  std::unique_ptr<UpdateChecker> Checker(bool trusted = true) {
    auto checker = std::make_unique<UpdateChecker>(&window_);
    if (trusted) {
      QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
      // This replaces the default authorities, leaving the test's own as the sole one. Without it
      // the service's certificate has no known issuer and the handshake fails, which is what the
      // "untrusted" case relies on.
      ssl.setCaCertificates(QSslCertificate::fromPath(dir_->filePath("ca.pem")));
      checker->SetSslConfiguration(ssl);
    }
    // Well below the 30 s that the tests wait for checkFinished, so a stalled check ends by its
    // own timeout and not by the test's.
    checker->SetTransferTimeout(3000);
    return checker;
  }

  struct Outcome {
    QStringList texts;  // the boxes' texts, or the notice's title
    std::vector<std::pair<char, std::string>> log;  // the lines the check wrote
    // Whether a line of `level` begins with `start`.
    bool Logged(char level, const std::string& start) const {
      for (const auto& [l, text] : log)
        if (l == level && text.compare(0, start.size(), start) == 0) return true;
      return false;
    }
  };
  // Runs one check, answering whatever modal window it opens with `button`.
  Outcome Run(UpdateChecker& checker, bool user_started, const QString& button = "OK") {
    kor::testing::LogCapture log;
    wt::ModalResponder responder(30000);
    responder.ClickButton(button);
    bool finished = false;
    QObject::connect(&checker, &UpdateChecker::checkFinished, [&] { finished = true; });
    checker.Check(user_started);
    EXPECT_TRUE(wt::WaitFor([&] { return finished; }, 30000));
    // One more pass of the event loop handles what is still queued when checkFinished arrives,
    // before the texts and the log are read.
    QTest::qWait(0);
    return Outcome{responder.Texts(), log.Lines()};
  }

  static QTemporaryDir* dir_;
  static UpdateService* service_;
  QWidget window_;
  UrlCatcher urls_;
};
QTemporaryDir* UpdateCheckerTest::dir_ = nullptr;
UpdateService* UpdateCheckerTest::service_ = nullptr;

// kNoUpdates is the text of a box, while kInvalid is the start of a log line: replies that lead to
// it show nothing on screen.
const char kNoUpdates[] = "No updates available right now!";
const char kInvalid[] = "Invalid json format from server!";

TEST(UpdateVersions, AreComparedAsThreeNumbers) {
  const int current = util::Helpers::ParseVersion("3.4.3");
  // The first number sits from bit 24, the second from bit 16 and the third below, so 3.4.3 is
  // 50331648 + 262144 + 3 = 50593795. Packed this way 3.4.10 is above 3.4.3, where a comparison of
  // strings would put it below.
  EXPECT_EQ(current, 3 << 24 | 4 << 16 | 3);
  EXPECT_GT(util::Helpers::ParseVersion("3.4.10"), current);
  EXPECT_GT(util::Helpers::ParseVersion("3.5.0"), current);
  EXPECT_LT(util::Helpers::ParseVersion("3.4.2"), current);
  // Text that is not three numbers gives 0, which is lower than the value of any version used
  // here.
  EXPECT_EQ(util::Helpers::ParseVersion("3.5"), 0);
  EXPECT_EQ(util::Helpers::ParseVersion("a.b.c"), 0);
}

TEST_F(UpdateCheckerTest, EachReplyFromTheMenuAndAtStartUp) {
  struct Case {
    const char* name;
    std::string body;
    QString menu;     // the box or notice from the menu ("": nothing shown)
    bool startup;     // whether the start-up check shows the same
    char level;       // the level and start of a line both checks write (0: none)
    const char* log;
  };
  // Well-formed JSON of a little over 2 MiB (2 << 20 is 2097152 characters of padding), so its
  // size is the only reason to refuse it.
  const std::string big = "{\"pad\":\"" + std::string(2 << 20, 'x') + "\"}";
  // The expectations take the running program to be 3.4.3: that version and 3.4.2 give no notice,
  // 3.4.10 and 3.5.0 do. "3.5" parses to 0 and is expected to end like a reply without a version.
  const Case cases[] = {
      {"same version", Release("3.4.3"), kNoUpdates, false, 0, nullptr},
      {"older", Release("3.4.2"), kNoUpdates, false, 0, nullptr},
      {"newer patch", Release("3.4.10"), "Updates Available", true, 0, nullptr},
      {"newer minor", Release("3.5.0"), "Updates Available", true, 0, nullptr},
      {"two parts", Release("3.5"), "", false, 'W', kInvalid},
      {"no version", "{\"data\":{\"appVersion\":{\"download_url\":\"https://x.invalid/\"}}}", "", false, 'W', kInvalid},
      {"array", "[1,2,3]", "", false, 'W', kInvalid},
      {"not json", "<html>busy</html>", "illegal value", false, 'V', "Failed to parse server response: "},
      {"2 MiB", big, "The server's reply is larger than 1 MiB", false, 'V', "Failed to parse server response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_->Serve(c.body);
    auto checker = Checker();
    // Both runs use one checker and get the same body, so a difference between them comes from
    // user_started alone.
    const Outcome startup = Run(*checker, false, "Later");
    const Outcome menu = Run(*checker, true, "Later");
    EXPECT_EQ(menu.texts, c.menu.isEmpty() ? QStringList() : QStringList{c.menu});
    EXPECT_EQ(startup.texts, c.startup ? QStringList{c.menu} : QStringList());
    if (c.log) {
      EXPECT_TRUE(startup.Logged(c.level, c.log));
      EXPECT_TRUE(menu.Logged(c.level, c.log));
    }
  }
  // "Later" must not open the download address, and neither may a reply that was refused.
  EXPECT_TRUE(urls_.opened.isEmpty());
}

TEST_F(UpdateCheckerTest, TheNoticeShowsTheNotesOfTheLanguageAndDownloadOpensOnlyWebAddresses) {
  struct Case {
    const char* language;
    std::string url;
    QString notes;
    QString opened;  // "": nothing opened
  };
  // French has no notes in the reply and falls back to the English ones. The last three rows must
  // open nothing: a file address, a reply with no download_url at all (Release() leaves out an
  // empty one) and an https address without a host.
  const Case cases[] = {
      {"en", "https://downloads.example.invalid/atelier-3.5.0.exe", "en notes",
       "https://downloads.example.invalid/atelier-3.5.0.exe"},
      {"zh", "https://downloads.example.invalid/a.exe", "zh notes", "https://downloads.example.invalid/a.exe"},
      {"fr", "file:///usr/bin/xterm", "en notes", ""},
      {"en", "", "en notes", ""},
      {"en", "https:///no-host", "en notes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    WorkspaceSettings::Instance().SetLanguage(c.language);
    service_->Serve(Release("3.5.0", c.url));
    urls_.opened.clear();
    auto checker = Checker();
    QString notes;
    wt::ModalResponder responder(30000);
    responder.Do([&](QWidget* notice) {
      // The notes are read before the click, which may close the notice. The object name is looked
      // up exactly as spelled here; findChild() returns null for a name that no child has.
      notes = notice->findChild<QTextEdit*>("udpateNotes")->toPlainText();
      QTest::mouseClick(notice->findChild<QWidget*>("downloadButton"), Qt::LeftButton);
    });
    bool finished = false;
    QObject::connect(checker.get(), &UpdateChecker::checkFinished, [&] { finished = true; });
    checker->Check(true);
    ASSERT_TRUE(wt::WaitFor([&] { return finished; }, 30000));
    EXPECT_EQ(responder.Titles(), QStringList{"Updates Available"});
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(urls_.opened, c.opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(c.opened)});
  }
  // The request: a GET of the fixed path, nothing more.
  const std::vector<std::string> requests = service_->Requests();
  ASSERT_FALSE(requests.empty());
  // The last request is taken because the service also remembers those of earlier tests.
  EXPECT_EQ(requests.back(), "GET /app/v1/common/upgrade/atelierx_win body 0");
}

TEST_F(UpdateCheckerTest, NetworkFailuresAreShownOnlyFromTheMenu) {
  kor_test::RefusedPort refused;
  ASSERT_TRUE(refused.ok());
  StalledPort stalled;
  ASSERT_GT(stalled.port(), 0);
  // A newer release is on offer, so if the untrusted connection went through, the update notice
  // would appear instead of an error about SSL.
  service_->Serve(Release("3.5.0"));
  struct Case {
    const char* name;
    QString server;
    bool trusted;
    QString menu;  // the critical box's text ("": only that there is one)
  };
  // The closed port refuses the connection at once, whereas the stalled one accepts it and stays
  // silent until the 3 s transfer timeout, once for each of the two runs.
  const Case cases[] = {
      {"closed port", QString("https://127.0.0.1:%1").arg(refused.port()), true,
       "Can't connect to server, please check network configuration."},
      {"stalled", QString("https://127.0.0.1:%1").arg(stalled.port()), true,
       "Connection timeout, please check your network configuration."},
      {"untrusted", service_->Address(), false, ""},
      {"no server", "", true, "Can't connect to server, please check network configuration."},
      {"not https", "http://127.0.0.1:1", true, "Can't connect to server, please check network configuration."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qputenv("KOR_UPDATE_SERVER", c.server.toUtf8());
    auto checker = Checker(c.trusted);
    const Outcome startup = Run(*checker, false);
    EXPECT_EQ(startup.texts, QStringList());
    const Outcome menu = Run(*checker, true);
    // Fatal on a mismatch, since the checks below index the first text.
    ASSERT_EQ(menu.texts.size(), 1);
    if (!c.menu.isEmpty()) EXPECT_EQ(menu.texts[0], c.menu);
    if (c.server.isEmpty()) EXPECT_TRUE(startup.Logged('I', "No update server"));
    if (QString(c.name) == "untrusted") {
      EXPECT_TRUE(menu.texts[0].contains("SSL", Qt::CaseInsensitive)) << menu.texts[0].toStdString();
    }
    if (QString(c.name) == "stalled" || QString(c.name) == "closed port") {
      EXPECT_TRUE(startup.Logged('V', "Network request failed, code: "));
    }
  }
}

TEST_F(UpdateCheckerTest, ASecondCheckDropsTheFirst) {
  // Bodies are handed out in order of arrival: the first request gets 3.4.2, which would lead to
  // the "no updates" box, and the second gets 3.5.0.
  service_->ServeInTurn({Release("3.4.2"), Release("3.5.0")});
  // The first answer is held until the second request arrives, so the first check is still
  // unanswered when the second one starts.
  service_->HoldNextAnswer();
  // The service is shared by the suite, so requests are counted from here and not from zero.
  const size_t before = service_->Requests().size();
  auto checker = Checker();
  int finished = 0;
  QObject::connect(checker.get(), &UpdateChecker::checkFinished, [&] { ++finished; });
  wt::ModalResponder responder(30000);
  responder.ClickButton("Later");
  checker->Check(true);
  // The first request has reached the service before the second check starts.
  ASSERT_TRUE(wt::WaitFor([&] { return service_->Requests().size() == before + 1; }));
  checker->Check(true);
  ASSERT_TRUE(wt::WaitFor([&] { return finished == 1; }, 30000));
  // Gives the dropped check time to report: a late reply to it would raise the count to 2 or open
  // another box.
  QTest::qWait(300);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(service_->Requests().size(), before + 2);
  // Only the second (newer) reply was handled: the notice, no "no updates" box.
  EXPECT_EQ(responder.Titles(), QStringList{"Updates Available"});
}

}  // namespace
}  // namespace atelier

#include "update_checker_test.moc"
