// Remote inputs: HTTP reads through the demuxer and the asset, interrupting
// a stalled request, and certificate checks on HTTPS.
#define CPPHTTPLIB_OPENSSL_SUPPORT 1

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <httplib.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "av_toolbox/demuxer.h"
#include "av_toolbox/media_asset.h"
#include "reading_test_util.h"

namespace kor {
namespace {

// Serves one clip, and a request that stalls until released.
class ClipServer {
 public:
  // Borrows the server, so the caller keeps it alive until the destructor has stopped it.
  // Listening starts here, so callers add their own routes to the server before they build this
  // object.
  explicit ClipServer(httplib::Server* server) : server_(server) {
    server_->Get("/stall.mp4", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++stalled_;
      cond_.notify_all();
      // The wait gives up the mutex, which lets WaitForStalls read the count while this handler is
      // held. The predicate is needed because the same condition also wakes for new stalls, and
      // those must not let the request go.
      cond_.wait(lock, [&] { return released_; });
      res.status = 404;
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Returning only once the server runs means port() can be used at once, and the stop() in the
    // destructor acts on a server that is really listening.
    EXPECT_TRUE(test::WaitUntil([&] { return server_->is_running(); }));
  }
  // The order matters: held handlers are released first, then the server is stopped, then the
  // thread is joined. The listening thread waits for its handlers before it ends, so a request
  // still stalled would block the join forever.
  ~ClipServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
      cond_.notify_all();
    }
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  // Waits until `count` requests in all have stalled.
  void WaitForStalls(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Compares with the total since construction, so a count already reached returns at once.
    cond_.wait(lock, [&] { return stalled_ >= count; });
  }

 private:
  httplib::Server* server_;
  int port_ = 0;
  // Started in the constructor body, when the mutex, the condition and the counters declared below
  // already exist for the handler to use.
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cond_;
  // Grows with each stalled request and is never reduced, even after the client has gone.
  int stalled_ = 0;
  bool released_ = false;
};

// The clip is made on the first call and reused by later ones. A failed build gives an empty path,
// which a test has to check before use.
const std::string& ClipPath() {
  static const std::string path = [] {
    const std::string p = test::ScratchPath("http_clip.mp4");
    return test::MakeClip(p, "", 1.0, true) ? p : std::string();
  }();
  return path;
}

// An https server on 127.0.0.1 with the given certificate and key, serving
// 1000 bytes of 'x' at /data.bin.
class TlsDataServer {
 public:
  // With an unusable certificate or key no ClipServer is started, and valid() reports that through
  // the null pointer. The route is added first because ClipServer begins to listen in its
  // constructor.
  TlsDataServer(const std::string& cert, const std::string& key) : server_(cert.c_str(), key.c_str()) {
    server_.Get("/data.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1000, 'x'), "application/octet-stream");
    });
    if (server_.is_valid()) clips_ = std::make_unique<ClipServer>(&server_);
  }
  bool valid() const { return clips_ != nullptr; }
  // Dereferences clips_, so call it only after valid() has returned true.
  std::string url() const { return "https://127.0.0.1:" + std::to_string(clips_->port()) + "/data.bin"; }

 private:
  // Declared before clips_ and so destroyed after it: the ClipServer stops and joins its thread
  // while this server still exists.
  httplib::SSLServer server_;
  std::unique_ptr<ClipServer> clips_;
};

void ServeClip(httplib::Server& server) {
  const std::vector<uint8_t> bytes = test::ReadBytes(ClipPath());
  // The handler captures its own copy of the bytes, as it runs on server threads long after this
  // function has returned.
  server.Get("/clip.mp4", [bytes](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(bytes.begin(), bytes.end()), "video/mp4");  // ranges are served too
  });
}

TEST(HttpInputTest, DemuxesOverHttpWithAndWithoutBuffering) {
  ASSERT_FALSE(ClipPath().empty());
  httplib::Server server;
  ServeClip(server);
  ClipServer clips(&server);
  const std::string url = "http://127.0.0.1:" + std::to_string(clips.port()) + "/clip.mp4";
  const size_t expected = test::FfprobePackets(ClipPath()).size();
  for (const bool buffering : {false, true}) {
    SCOPED_TRACE(buffering);
    Demuxer demuxer(url, 0);
    if (buffering) demuxer.SetBuffering(1 << 20, 1 << 16, nullptr);
    ASSERT_EQ(demuxer.Open(), 0);
    // The loop adds one for each packet, retries on AVERROR(EAGAIN) without counting it, and
    // leaves on any other code, which must be the end of the file.
    size_t count = 0;
    std::shared_ptr<AVPacket> packet;
    int ret;
    while ((ret = demuxer.NextPacket(packet)) == 0 || ret == AVERROR(EAGAIN)) count += ret == 0;
    EXPECT_EQ(ret, AVERROR_EOF);
    EXPECT_EQ(count, expected);
  }
}

TEST(HttpInputTest, InterruptEndsAStalledLoad) {
  httplib::Server server;
  ClipServer clips(&server);
  const std::string url = "http://127.0.0.1:" + std::to_string(clips.port()) + "/stall.mp4";
  // Both rounds share one server whose stall count only grows, so the first waits for 1 and the
  // second for 2. Waiting for 1 again would return before the second request had arrived.
  int stalls = 0;
  for (const bool buffering : {false, true}) {
    SCOPED_TRACE(buffering);
    auto asset = std::make_shared<MediaAsset>(url);
    if (buffering) asset->SetBuffering(1 << 20, 0, nullptr);
    std::shared_ptr<Error> err;
    std::thread loading([&] { err = asset->Load(); });
    clips.WaitForStalls(++stalls);
    // Sent only once the server holds the request, so the load is known to be waiting for an
    // answer. The join then orders the write of err before the checks below.
    asset->Interrupt();
    loading.join();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code, AVERROR_EXIT);
    EXPECT_NE(err->desc.find("(open demuxer)"), std::string::npos);
  }
}

TEST(HttpInputTest, HttpsChecksTheCertificate) {
  const std::string cert = test::ScratchPath("cert.pem");
  const std::string key = test::ScratchPath("key.pem");
  // The shell prints "ok" only if openssl succeeded, so finding it in the output stands in for an
  // exit code.
  ASSERT_NE(test::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + key + "' -out '" + cert +
                             "' -days 1 -subj /CN=127.0.0.1 2>/dev/null && echo ok")
                .find("ok"),
            std::string::npos);
  TlsDataServer server(cert, key);
  ASSERT_TRUE(server.valid());
  const std::string url = server.url();

  // FFmpeg alone accepts the self-signed certificate ...
  AVIOContext* plain = nullptr;
  ASSERT_GE(avio_open2(&plain, url.c_str(), AVIO_FLAG_READ, nullptr, nullptr), 0);
  uint8_t buf[16];
  EXPECT_EQ(avio_read(plain, buf, 16), 16);
  avio_closep(&plain);

  // ... our sources do not.
  AVIOSource source(url, false, AVIO_FLAG_READ);
  // The refusal shows up as a negative result of the first read, since a constructor has none to
  // return.
  EXPECT_LT(source.ReadPartion(buf, 16), 0);
  Demuxer demuxer(url, 0);
  EXPECT_LT(demuxer.Open(), 0);
}

// A certificate from an authority the source is given is accepted; the same
// server is refused without it.
TEST(HttpInputTest, HttpsWithALocalAuthority) {
  const std::string ca = test::ScratchPath("ca.pem"), ca_key = test::ScratchPath("ca.key");
  const std::string csr = test::ScratchPath("server.csr"), cert = test::ScratchPath("server.pem");
  const std::string key = test::ScratchPath("server.key"), ext = test::ScratchPath("server.ext");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // openssl reads it. The IP entry matches the host part of the URL.
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  // Three steps joined with &&: a self-signed authority, a key and request for the server, and the
  // request signed by that authority with the extensions above. A failure in one skips the rest
  // and the final "ok".
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + ca_key + "' -out '" + ca +
      "' -days 1 -subj /CN=Korvani-test-CA 2>/dev/null && "
      "openssl req -newkey rsa:2048 -nodes -keyout '" + key + "' -out '" + csr +
      "' -subj /CN=127.0.0.1 2>/dev/null && "
      "openssl x509 -req -in '" + csr + "' -CA '" + ca + "' -CAkey '" + ca_key + "' -CAcreateserial -out '" + cert +
      "' -days 1 -extfile '" + ext + "' 2>/dev/null && echo ok";
  ASSERT_NE(test::RunCommand(make).find("ok"), std::string::npos);
  TlsDataServer server(cert, key);
  ASSERT_TRUE(server.valid());
  const std::string url = server.url();

  uint8_t buf[16] = {};
  AVIOSource trusted(url, false, AVIO_FLAG_READ);
  // Set before the first read, so the authority is known when the server's certificate is checked.
  trusted.SetCAFile(ca);
  EXPECT_EQ(trusted.ReadPartion(buf, 16), 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 16), std::string(16, 'x'));
  AVIOSource untrusted(url, false, AVIO_FLAG_READ);
  EXPECT_LT(untrusted.ReadPartion(buf, 16), 0);
}

}  // namespace
}  // namespace kor
