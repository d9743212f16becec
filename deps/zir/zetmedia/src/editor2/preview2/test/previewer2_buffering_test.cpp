// A clip served over loopback HTTP slower than it plays, read through the
// buffered reader with progress reports (settings 7 and 8): the previewer
// announces REBUFFER 500, then 501 while the buffer fills, then 502, in
// this order, and plays on to the end.
#define CPPHTTPLIB_OPENSSL_SUPPORT 1

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor2/preview2/previewer2.h"
#include "editor2/preview2/test/media_files.h"

namespace kor {
namespace {

// Serves one file with byte ranges; after its first `freeBytes` it sends
// `bytesPerSecond`.
class SlowServer {
 public:
  SlowServer(const std::string& path, size_t freeBytes, size_t bytesPerSecond) {
    std::ifstream in(path, std::ios::binary);
    data_.assign(std::istreambuf_iterator<char>(in), {});
    server_.Get("/clip.mp4", [this, freeBytes, bytesPerSecond](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          data_.size(), "video/mp4",
          [this, freeBytes, bytesPerSecond](size_t offset, size_t length, httplib::DataSink& sink) {
            const size_t n = std::min<size_t>(length, 4096);
            if (offset >= freeBytes) {
              std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / bytesPerSecond));
            }
            sink.write(data_.data() + offset, n);
            return !stopping_;
          });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SlowServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/clip.mp4"; }

 private:
  httplib::Server server_;
  std::string data_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST(Previewer2Buffering, ASlowClipIsAnnouncedAsRebufferingInOrder) {
  // 3 s of 30 fps video at about 800 kb/s (noise keeps the rate up), the
  // index in front so that playing needs no seek; served at 480 kb/s.
  const std::string path = test::TempPath("preview_slow.mp4");
  test::RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i 'testsrc=size=320x240:rate=30:duration=3,"
                   "noise=alls=30:allf=t' -c:v libx264 -g 30 -bf 0 -b:v 800k -maxrate 800k -bufsize 400k "
                   "-movflags +faststart '" + path + "'");
  SlowServer server(path, 40000, 60000);

  RenderTrackConfigBuilder builder;
  builder.AddFileClip({server.Url()}, false, 0, 3000, 3000, 0, {});
  std::vector<std::shared_ptr<RenderTrackConfig>> configs;
  builder.Build(configs);
  auto previewer = std::make_shared<Previewer2>();
  previewer->SetRenderTrackConfigs({configs.front()});
  previewer->SetDecoderSettings({{1, kor::any(false)}, {7, kor::any(true)}, {8, kor::any(true)}});
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<std::pair<PreviewerNotifyType, int>> notices;
  previewer->SetNotifier([&](Previewer2*, PreviewerNotifyType type, int value, int, const std::string&,
                             const std::string&, const kor::any&) {
    std::lock_guard<std::mutex> lock(mutex);
    notices.emplace_back(type, value);
    cond.notify_all();
  });
  previewer->PrepareAsync(0);
  previewer->Play();
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cond.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::any_of(notices.begin(), notices.end(), [](const auto& n) {
        return n.first == PreviewerNotifyType::COMPLETE || n.first == PreviewerNotifyType::FAIL;
      });
    }));
  }
  previewer->Release();
  std::remove(path.c_str());

  std::vector<int> rebuffer;
  for (const auto& [type, value] : notices) {
    EXPECT_NE(PreviewerNotifyType::FAIL, type);
    if (type == PreviewerNotifyType::REBUFFER) rebuffer.push_back(value);
  }
  ASSERT_GE(rebuffer.size(), 2u);
  // Each spell: 500, any number of 501, 502.
  int expect = 500;
  for (const int v : rebuffer) {
    if (expect == 500) {
      EXPECT_EQ(500, v);
      expect = 501;
    } else if (v == 502) {
      expect = 500;
    } else {
      EXPECT_EQ(501, v);
    }
  }
  EXPECT_EQ(502, rebuffer.back());
}

}  // namespace
}  // namespace kor
