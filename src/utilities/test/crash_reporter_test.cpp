// The crash reporter, in child processes: reports of real crashes, checked
// with addr2line, and the upload of pending reports to a loopback HTTPS
// server whose authority the test makes.
#define CPPHTTPLIB_OPENSSL_SUPPORT 1
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include <QSettings>

#include "kor_test/shell.h"
#include "utilities/test/app_test_support.h"

namespace atelier {
namespace {

namespace fs = std::filesystem;
using test::Scratch;

// A child's own per-user folders under `dir`.
std::map<std::string, std::string> HomeOf(const Scratch& dir) {
  // RunChild lays these over the inherited environment. The data and config folders have to agree
  // with the paths in CrashFolder and Configure, or the tests would look in the wrong place.
  return {{"HOME", dir.path()},
          {"XDG_CONFIG_HOME", dir / "config"},
          {"XDG_DATA_HOME", dir / "data"},
          {"XDG_CACHE_HOME", dir / "cache"}};
}

// The two folders below data match the organization and application names that the child's main
// sets.
std::string CrashFolder(const Scratch& dir) { return dir / "data/Korvani/Atelier/crashes"; }

std::vector<fs::path> Reports(const std::string& folder) {
  std::vector<fs::path> reports;
  std::error_code error;
  // The error_code form turns a missing folder into an empty result instead of an exception. The
  // walk does not enter subfolders, so reports already moved to "sent" are not counted.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".crash") reports.push_back(entry.path());
  }
  return reports;
}

// The functions addr2line names for the report's addresses in the child.
std::string FunctionsAt(const std::string& report) {
  // Captures the module path and the offset within it: "frame 3: 0x55d0c0de1234 /bin/child 0x1234"
  // gives "/bin/child" and "0x1234".
  const std::regex location(R"((?:pc|frame \d+): 0x[0-9a-f]+ (\S+) (0x[0-9a-f]+))");
  std::string offsets;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    // Frames in shared libraries are dropped, since their offsets would name unrelated functions
    // in the child's binary. The comparison is by file, so another spelling of the same path still
    // counts.
    if (std::regex_match(line, m, location) && fs::equivalent(m[1].str(), ATELIER_CHILD)) offsets += " " + m[2].str();
  }
  // Without addresses on its command line addr2line reads them from standard input, so it is not
  // started for an empty list.
  if (offsets.empty()) return "";
  return kor_test::Shell(std::string("addr2line -f -C -e '") + ATELIER_CHILD + "'" + offsets);
}

// Runs one child for each way of crashing and checks how it died, what it printed and what its
// report says. The thrown exception is expected to end in SIGABRT because an uncaught exception
// leads to std::terminate, which aborts.
TEST(CrashReporterTest, CrashLeavesOneReportAndDiesByItsSignal) {
  struct Case {
    const char* how;
    int signal;
    const char* name;
    const char* function;
    const char* reason;
  };
  const Case cases[] = {
      {"segv", SIGSEGV, "signal: 11 SIGSEGV", "AtelierCrashBySegv", nullptr},
      {"abort", SIGABRT, "signal: 6 SIGABRT", "AtelierCrashByAbort", nullptr},
      {"throw", SIGABRT, "signal: 6 SIGABRT", "AtelierCrashByThrow", "reason: uncaught exception: boom from the child"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // A new home for each case, so that the count of one report below belongs to this crash alone.
    Scratch dir("crash");
    const test::ChildResult child = test::RunChild(ATELIER_CHILD, {"crash", c.how}, HomeOf(dir));
    // RunChild leaves signal at 0 for a child that exits normally, so this also fails if the
    // handler swallowed the crash.
    EXPECT_EQ(child.signal, c.signal) << child.err;
    EXPECT_NE(child.out.find("Wait for crash handler start: 1"), std::string::npos) << child.out;
    const std::vector<fs::path> reports = Reports(CrashFolder(dir));
    // Has to be fatal, because reports[0] is read next.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(std::regex_match(reports[0].filename().string(),
                                 std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.crash)")));
    const std::string report = test::ReadFile(reports[0]);
    EXPECT_NE(report.find("version: 3.4.3\n"), std::string::npos) << report;
    EXPECT_TRUE(std::regex_search(report, std::regex("revision: [0-9a-f]{40}\n"))) << report;
    EXPECT_NE(report.find(std::string(c.name) + "\n"), std::string::npos) << report;
    EXPECT_TRUE(std::regex_search(report, std::regex("\nthread: [1-9][0-9]*\n"))) << report;
    EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
    if (c.signal == SIGSEGV) {
      // The child writes through a pointer to address 16, which is 0x10.
      EXPECT_NE(report.find("address: 0x10\n"), std::string::npos) << report;
    }
    if (c.reason) {
      EXPECT_NE(report.find(c.reason), std::string::npos) << report;
    }
    // The crashing functions are extern "C" and not inlined, so each keeps a frame and a plain
    // name to look for. For an abort the program counter lies in the C library, and the name has
    // to come from a frame further up.
    EXPECT_NE(FunctionsAt(report).find(c.function), std::string::npos) << report;
  }
}

TEST(CrashReporterTest, UnusableCrashFolderLeavesTheProgramRunningWithoutHandler) {
  Scratch dir("crash");
  // A plain file at the folder's path keeps the folder from being created; WriteFile makes only
  // the parents.
  test::WriteFile(CrashFolder(dir), "a plain file where the folder should be");
  const test::ChildResult child = test::RunChild(ATELIER_CHILD, {"crash", "none"}, HomeOf(dir));
  EXPECT_EQ(child.exit_code, 0) << child.err;
  EXPECT_NE(child.out.find("Failed to initialize crash report database."), std::string::npos) << child.out;
  EXPECT_EQ(child.out.find("Wait for crash handler start"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("running on"), std::string::npos);
}

// A test authority and a certificate for 127.0.0.1 signed by it.
struct Certificates {
  explicit Certificates(const Scratch& dir) : ca(dir / "ca.pem"), cert(dir / "server.pem"), key(dir / "server.key") {
    const std::string ca_key = dir / "ca.key", csr = dir / "server.csr", ext = dir / "server.ext";
    // The certificate is valid for the IP address only, which the localhost case of
    // OnlyVerifiedHttpsCarriesTheToken relies on.
    test::WriteFile(ext, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    const std::string q = " 2>/dev/null && ";
    // Three steps joined by "&&": a self-signed authority, a key with a signing request for the
    // server, and the request signed by the authority. The final echo runs only if all of them
    // succeeded, so finding "ok" in the output stands for the whole chain.
    ok = kor_test::Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + ca_key + "' -out '" + ca +
                         "' -days 1 -subj /CN=Korvani-crash-test-CA" + q + "openssl req -newkey rsa:2048 -nodes -keyout '" +
                         key + "' -out '" + csr + "' -subj /CN=127.0.0.1" + q + "openssl x509 -req -in '" + csr +
                         "' -CA '" + ca + "' -CAkey '" + ca_key + "' -CAcreateserial -out '" + cert +
                         "' -days 1 -extfile '" + ext + "'" + q + "echo ok")
             .find("ok") != std::string::npos;
  }
  std::string ca, cert, key;
  bool ok = false;
};

class CrashUploadTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(certs_.ok);
    server_.Post(R"(/api/7/([0-9a-f]+)/minidump)", [this](const httplib::Request& request, httplib::Response& response) {
      // Handlers run on the server's own threads, so additions to received_ are serialized.
      std::lock_guard<std::mutex> lock(mutex_);
      Received r;
      r.path_token = request.matches[1];
      // A field absent from the form stays an empty string, and the test's comparison then reports
      // it.
      if (request.has_file("format")) r.format = request.get_file_value("format").content;
      if (request.has_file("token")) r.token = request.get_file_value("token").content;
      if (request.has_file("upload_file_minidump")) r.report = request.get_file_value("upload_file_minidump").content;
      received_.push_back(r);
      response.status = status_;
    });
    // The system picks a free port, so tests running in parallel do not collide. Binding comes
    // first because the endpoint needs the number.
    const int port = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind blocks until the server is stopped, hence the thread; the loop below holds
    // the test back until the server accepts requests.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    endpoint_ = "https://127.0.0.1:" + std::to_string(port) + "/api/7";
    fs::create_directories(CrashFolder(home_));
  }
  void TearDown() override {
    server_.stop();
    // The thread was not started if SetUp failed early. A started one must be joined, as
    // destroying a joinable std::thread ends the program.
    if (thread_.joinable()) thread_.join();
  }
  // The child's settings, written as the program writes them.
  void Configure(const std::string& endpoint, bool trust_test_authority = true) {
    const std::string file = home_ / "config/Korvani/Atelier/startup.ini";
    // Starts from an empty file, so a ca_file entry from an earlier call cannot linger when
    // trust_test_authority is false.
    fs::remove(file);
    // Its destructor writes the file at the end of this function, so the settings are on disk
    // before Start launches the child.
    QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    settings.setValue("crash/endpoint", QString::fromStdString(endpoint));
    settings.setValue("crash/token", kToken);
    if (trust_test_authority) settings.setValue("crash/ca_file", QString::fromStdString(certs_.ca));
  }
  test::ChildResult Start() { return test::RunChild(ATELIER_CHILD, {"crash-upload"}, HomeOf(home_)); }

  struct Received {
    std::string path_token, format, token, report;
  };
  // Made of hex digits only, because the server's route matches nothing else in that part of the
  // path.
  static constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  Scratch home_{"upload"};
  // The order of the members matters from here on: the folder must exist before certs_ writes into
  // it, and the files must exist before server_ loads them.
  Scratch cert_dir_{"certs"};
  Certificates certs_{cert_dir_};
  httplib::SSLServer server_{certs_.cert.c_str(), certs_.key.c_str()};
  std::thread thread_;
  std::string endpoint_;
  std::mutex mutex_;
  std::vector<Received> received_;
  // Atomic because the test changes it while the server's threads may read it.
  std::atomic<int> status_{200};
};

// Starts the child twice on the same pending report: the first upload is refused, the second
// accepted. received_ is not cleared in between, so its size grows from 1 to 2 and index 1 is the
// second request.
TEST_F(CrashUploadTest, PendingReportReachesTheServiceAndMovesToSent) {
  const std::string folder = CrashFolder(home_);
  test::WriteFile(folder + "/2026-01-02_03-04-05.crash", "signal: 11 SIGSEGV\nearlier run\n");
  Configure(endpoint_);

  status_ = 500;
  test::ChildResult child = Start();
  ASSERT_EQ(child.exit_code, 0) << child.err;
  ASSERT_EQ(received_.size(), 1u) << child.out << child.err;
  EXPECT_EQ(Reports(folder).size(), 1u) << "a refused report is kept for the next start";
  EXPECT_NE(child.err.find("not sent (HTTP 500)"), std::string::npos) << child.err;

  status_ = 200;
  child = Start();
  ASSERT_EQ(child.exit_code, 0) << child.err;
  ASSERT_EQ(received_.size(), 2u);
  const Received& r = received_[1];
  EXPECT_EQ(r.path_token, kToken);
  EXPECT_EQ(r.token, kToken);
  EXPECT_EQ(r.format, "minidump");
  EXPECT_EQ(r.report, "signal: 11 SIGSEGV\nearlier run\n");
  EXPECT_TRUE(Reports(folder).empty());
  EXPECT_TRUE(fs::exists(folder + "/sent/2026-01-02_03-04-05.crash"));
  EXPECT_NE(child.out.find("Crash report sent: 2026-01-02_03-04-05.crash"), std::string::npos) << child.out;
  // Checks the output of the accepted run; the token belongs in the request but not in the log.
  for (const std::string& output : {child.out, child.err}) {
    EXPECT_EQ(output.find(kToken), std::string::npos) << "the token reached a log line: " << output;
  }
}

// Three starts with settings that must not lead to an upload: plain HTTP, a host name the
// certificate does not cover, and an authority the child does not know. The server handler records
// whatever reaches it, so an empty received_ at the end covers all three.
TEST_F(CrashUploadTest, OnlyVerifiedHttpsCarriesTheToken) {
  const std::string folder = CrashFolder(home_);
  test::WriteFile(folder + "/2026-01-02_03-04-05.crash", "report\n");
  struct Case {
    std::string endpoint;
    const char* line;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/api/7", "sent over HTTPS only"},
      {"https://localhost:" + endpoint_.substr(endpoint_.rfind(':') + 1), "not sent ("},  // name not in the certificate
  };
  for (const Case& c : cases) {
    Configure(c.endpoint);
    const test::ChildResult child = Start();
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_NE(child.err.find(c.line), std::string::npos) << child.err;
    EXPECT_EQ((child.out + child.err).find(kToken), std::string::npos);
  }
  // Without a trusted authority the test server is refused too.
  Configure(endpoint_, false);
  const test::ChildResult child = Start();
  EXPECT_NE(child.err.find("not sent ("), std::string::npos) << child.err;
  EXPECT_TRUE(received_.empty());
  // The report is still pending after all the failed attempts, neither deleted nor moved to
  // "sent".
  EXPECT_EQ(Reports(folder).size(), 1u);
}

}  // namespace
}  // namespace atelier
