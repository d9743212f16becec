// The hub's frame requests through its render thread, with a drawing step
// of the test's own (no GL): it writes the group's first frame into the
// host's planes, and for RGBA a picture that shows where each byte went.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include <opencv2/core.hpp>

#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "file_object.h"
#include "footage.h"
#include "generator/generator.h"
#include "generator/scene.h"
#include "media_source_impl.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace kormedia {
namespace {

namespace fs = std::filesystem;

std::string Footage(const std::string& name, int seed) {
  // ctest runs each test in its own process, side by side: a file each.
  const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
  const fs::path dir = kormedia_test::TempFolder("kormedia_hub");
  return kormedia_test::GenerateOnce(kormedia_test::SmallFile(dir, test + "_" + name, 30, static_cast<uint64_t>(seed)));
}

class CopyStep : public RenderStep {
 public:
  void SwitchTo(FileObject&) override { ++switches; }
  bool Render(FileObject&, const std::shared_ptr<kor::VideoSampleGroup>& input,
              const std::shared_ptr<kor::MediaSample>& output) override {
    AVFrame* out = output->GetFrame().get();
    if (out->format == AV_PIX_FMT_RGBA) {
      // Pixel (x, y) = (x, y, 7, 255) as the renderer reads it back.
      for (int y = 0; y < out->height; ++y) {
        uint8_t* row = out->data[0] + y * out->linesize[0];
        for (int x = 0; x < out->width; ++x) {
          row[4 * x] = static_cast<uint8_t>(x);
          row[4 * x + 1] = static_cast<uint8_t>(y);
          row[4 * x + 2] = 7;
          row[4 * x + 3] = 255;
        }
      }
      return true;
    }
    if (!input || input->GetSamples().empty()) return false;
    const AVFrame* in = input->GetSamples()[0]->GetFrame().get();
    for (int p = 0; p < 3; ++p) {
      const int rows = p ? out->height / 2 : out->height;
      const int bytes = p ? out->width / 2 : out->width;
      for (int y = 0; y < rows && y < (p ? in->height / 2 : in->height); ++y) {
        std::memcpy(out->data[p] + y * out->linesize[p], in->data[p] + y * in->linesize[p],
                    std::min(bytes, p ? in->width / 2 : in->width));
      }
    }
    return true;
  }
  std::atomic<int> switches{0};
};

struct Planes {
  // Rows `pad` bytes longer than the picture, and guard bytes after each plane.
  Planes(int width, int height, int pad) : width(width), height(height) {
    strides[0] = width + pad;
    strides[1] = strides[2] = width / 2 + pad;
    for (int p = 0; p < 3; ++p) {
      const size_t size = static_cast<size_t>(p ? height / 2 : height) * strides[p];
      data[p].assign(size + kGuard, kGuardByte);
      pointers[p] = data[p].data();
    }
  }
  bool GuardsIntact() const {
    for (int p = 0; p < 3; ++p) {
      for (size_t i = data[p].size() - kGuard; i < data[p].size(); ++i) {
        if (data[p][i] != kGuardByte) return false;
      }
    }
    return true;
  }
  int Code() const {
    cv::Mat y(height, width, CV_8UC1, const_cast<uint8_t*>(data[0].data()), static_cast<size_t>(strides[0]));
    return korv::ReadFrameCode(y.clone(), korv::FrameCodeCell(height));
  }
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;
  int width, height;
  int32_t strides[3];
  std::vector<uint8_t> data[3];
  uint8_t* pointers[3];
};

TEST(KorMediaHub, YuvRequestsDrawTheFrameShownAtTheTime) {
  const std::string a = Footage("a.korv", 1);
  MediaSourceHubImpl hub;
  auto step = std::make_shared<CopyStep>();
  hub.setRenderStep(step);
  Planes planes(320, 160, 24);
  EXPECT_EQ(-1, hub.getVideoFrameYUV420P(0, planes.pointers, planes.strides, a));  // not prepared
  ASSERT_TRUE(hub.prepare(a));
  EXPECT_EQ(-1, hub.getVideoFrameYUV420P(0, planes.pointers, planes.strides, a));  // not initialized
  hub.initialize();
  for (int n : {0, 4, 9, 3, 29, 15}) {
    const int64_t ms = static_cast<int64_t>(n * 1000.0 / 30.0 + 5);
    ASSERT_EQ(0, hub.getVideoFrameYUV420P(ms, planes.pointers, planes.strides, a)) << n;
    EXPECT_EQ(n, planes.Code()) << "at " << ms << " ms";
  }
  EXPECT_TRUE(planes.GuardsIntact());
  EXPECT_EQ(a, hub.activeFile());
  EXPECT_EQ(1, step->switches.load());
  EXPECT_EQ(-1, hub.getVideoFrameYUV420P(5000, planes.pointers, planes.strides, a));  // past the end
  hub.finalize();
  EXPECT_EQ(-1, hub.getVideoFrameYUV420P(0, planes.pointers, planes.strides, a));
  hub.finalize();
}

// A drawing step that draws nothing.
class NoDrawStep : public RenderStep {
 public:
  bool Render(FileObject&, const std::shared_ptr<kor::VideoSampleGroup>&,
              const std::shared_ptr<kor::MediaSample>&) override {
    return false;
  }
};

TEST(KorMediaHub, NothingDrawnIsNoSuccess) {
  const std::string a = Footage("a.korv", 1);
  MediaSourceHubImpl hub;
  hub.setRenderStep(std::make_shared<NoDrawStep>());
  ASSERT_TRUE(hub.prepare(a));
  hub.initialize();
  Planes planes(320, 160, 0);
  EXPECT_EQ(-1, hub.getVideoFrameYUV420P(100, planes.pointers, planes.strides, a));
  std::vector<uint8_t> rgba(320 * 160 * 4, 3);
  EXPECT_EQ(-1, hub.getVideoFrameRGBA(rgba.data(), a));
  EXPECT_EQ(0, rgba[0]);  // cleared all the same
}

TEST(KorMediaHub, RgbaComesSwappedAndBottomUp) {
  const std::string a = Footage("a.korv", 1);
  MediaSourceHubImpl hub;
  hub.setRenderStep(std::make_shared<CopyStep>());
  ASSERT_TRUE(hub.prepare(a));
  hub.initialize();
  std::vector<uint8_t> rgba(320 * 160 * 4, 3);
  EXPECT_EQ(-1, hub.getVideoFrameRGBA(nullptr, a));
  ASSERT_EQ(0, hub.getVideoFrameRGBA(rgba.data(), a));
  for (int row : {0, 1, 80, 159}) {
    for (int x : {0, 1, 200, 319}) {
      const uint8_t* p = &rgba[(static_cast<size_t>(row) * 320 + x) * 4];
      EXPECT_EQ(7, p[0]) << row << "," << x;
      EXPECT_EQ(static_cast<uint8_t>(159 - row), p[1]) << row << "," << x;
      EXPECT_EQ(static_cast<uint8_t>(x), p[2]) << row << "," << x;
      EXPECT_EQ(255, p[3]);
    }
  }
  std::vector<uint8_t> again(rgba.size(), 1);
  ASSERT_EQ(0, hub.getVideoFrameRGBA(again.data(), a));
  EXPECT_EQ(rgba, again);
}

// Two host threads over two files, frames and audio side by side: every
// request gets its own file's frame, and none waits for ever.
TEST(KorMediaHub, TwoThreadsTwoFilesAndAudioBeside) {
  const std::string files[2] = {Footage("a.korv", 1), Footage("b.korv", 2)};
  MediaSourceHubImpl hub;
  auto step = std::make_shared<CopyStep>();
  hub.setRenderStep(step);
  for (const auto& f : files) ASSERT_TRUE(hub.prepare(f));
  hub.initialize();
  std::atomic<int> wrong{0}, failed{0};
  auto worker = [&](int id) {
    Planes planes(320, 160, 8);
    for (int i = 0; i < 200; ++i) {
      const int n = (i * 7 + id) % 30;
      const std::string& f = files[(i + id) % 2];
      if (hub.getVideoFrameYUV420P(static_cast<int64_t>(n * 1000.0 / 30.0 + 1), planes.pointers, planes.strides, f)) {
        ++failed;
      } else if (planes.Code() != n) {
        ++wrong;
      }
    }
  };
  auto audio = [&] {
    std::vector<float> l(1024), r(1024);
    float* channels[2] = {l.data(), r.data()};
    for (int i = 0; i < 100; ++i) {
      if (hub.getAudioFrame((i % 40) * 1024, 1024, channels, files[i % 2]) != 0) ++failed;
    }
  };
  auto one = std::async(std::launch::async, worker, 0);
  auto two = std::async(std::launch::async, worker, 1);
  auto sound = std::async(std::launch::async, audio);
  // Only a hang misses it: the sanitizer build on a loaded machine takes over a minute.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  for (auto* f : {&one, &two, &sound}) {
    ASSERT_EQ(std::future_status::ready, f->wait_until(deadline)) << "a request never returned";
  }
  EXPECT_EQ(0, failed.load());
  EXPECT_EQ(0, wrong.load());
  EXPECT_GT(step->switches.load(), 1);
  // finalize wakes and ends everything; later requests answer at once.
  hub.finalize();
  Planes planes(320, 160, 0);
  EXPECT_EQ(-1, hub.getVideoFrameYUV420P(0, planes.pointers, planes.strides, files[0]));
}

// The file map keeps the first object of a path; the host's settings
// record is kept itself, so later changes in it are seen.
TEST(KorMediaHub, FilesAndSettingsAreShared) {
  const std::string a = Footage("a.korv", 1);
  MediaSourceHubImpl hub;
  EXPECT_FALSE(hub.prepare(""));
  ASSERT_TRUE(hub.prepare(a));
  auto first = hub.getFile(a);
  ASSERT_TRUE(hub.prepare(a));
  EXPECT_EQ(first, hub.getFile(a));
  EXPECT_EQ(first->getMediaAttributes(), hub.getMediaAttributes(a));  // the record itself
  auto settings = std::make_shared<MediaSettings>();
  hub.updateSettings(nullptr, a);
  EXPECT_NE(nullptr, first->getRequestedSettings());
  hub.updateSettings(settings, a);
  settings->viewType = 4;
  EXPECT_EQ(settings, first->getRequestedSettings());
  EXPECT_EQ(4, first->getRequestedSettings()->viewType);
  hub.quiet(a);
  hub.remove(a);
  EXPECT_EQ(nullptr, hub.getFile(a));
  EXPECT_EQ(nullptr, hub.getMediaInfo(a));
  // The removed object lives on with its holders.
  EXPECT_EQ(320, first->getMediaInfo()->width);
}

}  // namespace
}  // namespace kormedia
