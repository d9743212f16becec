#pragma once

// The update server of the application's tests: a loopback HTTPS service
// with a certificate of the test's own authority (made with the openssl
// program), answering every request with the body it is given and
// remembering each request.
//
//   ASSERT_TRUE(update_test::MakeCertificates(folder, &error)) << error;
//   update_test::UpdateService service(folder);
//   service.Serve(update_test::Release("3.5.0"));
//   qputenv("KOR_UPDATE_SERVER", service.Address().toUtf8());
//
// Clients trust `folder`/ca.pem. Link cpp-httplib and OpenSSL.

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QString>

namespace atelier {
namespace update_test {

// A certificate authority (ca.pem, ca.key) and a server certificate for
// 127.0.0.1 signed by it (server.pem, server.key) in `folder`, each good for
// a day. False, with openssl's words in `error`, when they could not be made.
inline bool MakeCertificates(const QString& folder, std::string* error) {
  QFile ext(folder + "/server.ext");
  if (!ext.open(QIODevice::WriteOnly)) {
    *error = "cannot write " + ext.fileName().toStdString();
    return false;
  }
  ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  ext.close();
  QProcess openssl;
  openssl.setWorkingDirectory(folder);
  openssl.start("sh", {"-c",
                       "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 "
                       "-subj /CN=Atelier-test-CA && "
                       "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 && "
                       "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
                       "-days 1 -extfile server.ext"});
  if (!openssl.waitForFinished(120000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
    *error = "openssl: " + openssl.readAllStandardError().toStdString();
    return false;
  }
  return true;
}

// The update server's answer that the latest release is `version`, to be
// had at `url` (none when empty), with English and Chinese notes.
inline std::string Release(const std::string& version,
                           const std::string& url = "https://example.invalid/atelier.exe") {
  std::string release = "{\"version\":\"" + version + "\"";
  if (!url.empty()) release += ",\"download_url\":\"" + url + "\"";
  release +=
      ",\"descriptions\":{\"zh_cn\":{\"html_note\":\"<p>zh notes</p>\"},"
      "\"en_us\":{\"html_note\":\"<p>en notes</p>\"}}";
  return "{\"code\":0,\"data\":{\"appVersion\":" + release + "}}}";
}

// The service on 127.0.0.1, with the certificate MakeCertificates() left in
// `folder`, for as long as the object lives.
class UpdateService {
 public:
  explicit UpdateService(const QString& folder)
      : server_((folder + "/server.pem").toLocal8Bit().constData(), (folder + "/server.key").toLocal8Bit().constData()) {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::string body;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        requests_.push_back(request.method + " " + request.target + " body " + std::to_string(request.body.size()));
        body = bodies_.empty() ? body_ : bodies_.front();
        if (!bodies_.empty()) bodies_.erase(bodies_.begin());
        arrived_.notify_all();
        if (hold_) {
          // The first answer waits until the next request has come.
          hold_ = false;
          const size_t next = requests_.size() + 1;
          arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= next; });
        }
      }
      response.set_content(body, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~UpdateService() {
    server_.stop();
    thread_.join();
  }
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // The body of every answer from now on (after those given in turn).
  void Serve(const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = body;
  }
  // One body per coming request, then the usual one.
  void ServeInTurn(std::vector<std::string> bodies) {
    std::lock_guard<std::mutex> lock(mutex_);
    bodies_ = std::move(bodies);
  }
  // The next answer is held back until one more request has arrived.
  void HoldNextAnswer() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
  }
  // Every request so far: "GET /path body 0".
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  QString Address() const { return QString("https://127.0.0.1:%1").arg(port_); }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool hold_ = false;
  std::string body_;
  std::vector<std::string> bodies_;
  std::vector<std::string> requests_;
};

}  // namespace update_test
}  // namespace atelier
