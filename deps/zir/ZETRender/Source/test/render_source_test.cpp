// The render sources on a real context: a generated photo as one texture
// (size, pixels, CPU copy, re-made after Deinit, unreadable and undecodable
// files), and a sequence source fed from four threads while the render
// thread polls, with the listener's view of each frame change.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTextureGroup.h"
#include "Gfx/Gfx.h"
#include "Media/test/frame_test_support.h"
#include "Source/ImageAsset.h"
#include "Source/Source.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"

namespace zetrender {
namespace {

using test::RenderContext;

std::string PhotoPath() {
  const char* path = std::getenv("KOR_SOURCES_PHOTO");
  // An unset variable becomes an empty path, because building a std::string from a null pointer is
  // undefined.
  return path ? path : "";
}

// Reads the texture back from the GPU as tightly packed RGB rows. It needs the GL context to be
// current on the calling thread, and the given size must match the texture, since glGetTexImage
// writes the whole level into a buffer sized from width and height.
std::vector<uint8_t> TextureRgb(Oryol::Gfx* gfx, const Oryol::Id& id, int width, int height) {
  std::vector<uint8_t> out(size_t(width) * height * 3);
  glBindTexture(GL_TEXTURE_2D, gfx->QueryResourceNativeInfo(id).TextureName);
  // With the default alignment of 4, GL pads each row: a width of 3 would take 12 bytes instead of
  // 9 and run past the end of out. The default is put back after the read.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The binding was changed behind Gfx's back, so its cached state is dropped; otherwise it could
  // skip a bind it believes is still in place.
  gfx->ResetStateCache();
  return out;
}

// Largest and mean channel difference between RGB rows and OpenCV's BGR
// image (the two JPEG decoders round a few samples apart).
void DiffToOpenCv(const uint8_t* rgb, const cv::Mat& bgr, double* maxDiff, double* meanDiff) {
  cv::Mat expected;
  cv::cvtColor(bgr, expected, cv::COLOR_BGR2RGB);
  // Wraps the caller's bytes without copying them, so rgb must hold rows * cols * 3 bytes without
  // padding. The cast is there only because the constructor takes a non-const pointer; the data is
  // just read.
  const cv::Mat got(bgr.rows, bgr.cols, CV_8UC3, const_cast<uint8_t*>(rgb));
  cv::Mat diff;
  cv::absdiff(got, expected, diff);
  // minMaxLoc accepts a single channel, so the three channels are laid out as one wide row. That
  // also makes the first element of the mean cover all of them.
  cv::minMaxLoc(diff.reshape(1), nullptr, maxDiff);
  *meanDiff = cv::mean(diff.reshape(1))[0];
}

TEST(ImageAssetSourceTest, GeneratedPhotoBecomesOneTexture) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  ImageAssetSource source(PhotoPath());
  source.appContext = rc.context();
  EXPECT_FALSE(source.PrepareAndCheckUpdate());  // nothing read yet
  source.Init();
  ASSERT_TRUE(source.PrepareAndCheckUpdate());
  int ready = 0;
  // Set before Update because the callback runs inside it. By then the source already hands out
  // the new group, which the first check relies on.
  source.SetGroupReadyCallback([&](const std::shared_ptr<MediaTextureGroup>& group) {
    EXPECT_EQ(group, source.GetMediaTextureGroup());
    ready++;
  });
  source.Update();
  EXPECT_EQ(ready, 1);
  // One photo is one update: once Update has taken it, polling finds nothing new.
  EXPECT_FALSE(source.PrepareAndCheckUpdate());

  auto group = source.GetMediaTextureGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetSampleGroup(), nullptr);
  ASSERT_EQ(group->GetTextureList().size(), 1u);
  const auto& texture = group->GetTextureList()[0];
  EXPECT_EQ(texture->GetWidth(), 1920);
  EXPECT_EQ(texture->GetHeight(), 960);
  EXPECT_TRUE(texture->GetImageSourceFlag());
  ASSERT_TRUE(texture->GetTexture().IsValid());
  const Oryol::TextureSetup setup = rc.gfx()->QueryTextureSetup(texture->GetTexture());
  EXPECT_EQ(setup.ColorFormat, Oryol::PixelFormat::RGB8);
  EXPECT_EQ(setup.Sampler.WrapU, Oryol::TextureWrapMode::ClampToEdge);
  EXPECT_EQ(setup.Sampler.MinFilter, Oryol::TextureFilterMode::Linear);

  // the CPU copy and the texture hold the photo top row first
  const cv::Mat photo = cv::imread(PhotoPath(), cv::IMREAD_COLOR);
  // imread returns an empty image on failure, so this stops the test before any pixels are
  // compared.
  ASSERT_EQ(photo.cols, 1920);
  auto cpu = group->GetSingleFrameTexture()->GetImageDataByUsage(1);
  ASSERT_NE(cpu, nullptr);
  ASSERT_EQ(cpu->Width(), 1920);
  ASSERT_EQ(cpu->Height(), 960);
  // 1920 * 960 * 3 bytes exactly means the rows carry no padding, as DiffToOpenCv requires.
  ASSERT_EQ(cpu->DataSize(), 1920u * 960 * 3);
  double maxDiff = 0, meanDiff = 0;
  DiffToOpenCv(cpu->Data(), photo, &maxDiff, &meanDiff);
  EXPECT_LE(maxDiff, 4);
  EXPECT_LT(meanDiff, 0.1);
  const auto pixels = TextureRgb(rc.gfx(), texture->GetTexture(), 1920, 960);
  // No tolerance here, unlike the comparison with OpenCV: the texture and the CPU copy must hold
  // the very same decoded bytes.
  EXPECT_EQ(std::vector<uint8_t>(cpu->Data(), cpu->Data() + cpu->DataSize()), pixels);

  // Deinit drops the group; a new Init and Update make a new texture
  const Oryol::Id first = texture->GetTexture();
  // The test's own reference would keep the group alive through Deinit. The name texture refers
  // into that group's list, so its id is copied out first and texture is not used after this line.
  group.reset();
  source.Deinit();
  EXPECT_EQ(source.GetMediaTextureGroup(), nullptr);
  EXPECT_FALSE(source.PrepareAndCheckUpdate());
  rc.gfx()->CommitFrameWithoutPresent();  // the label's texture goes at the frame's end
  EXPECT_EQ(rc.gfx()->QueryResourceInfo(first).State, Oryol::ResourceState::InvalidState);
  source.Init();
  ASSERT_TRUE(source.PrepareAndCheckUpdate());
  source.Update();
  ASSERT_NE(source.GetMediaTextureGroup(), nullptr);
  const Oryol::Id second = source.GetMediaTextureGroup()->GetTextureList().at(0)->GetTexture();
  EXPECT_TRUE(second.IsValid());
  // The id must be new, so a holder of the old one cannot mistake the second texture for the
  // first.
  EXPECT_NE(second, first);
  source.Deinit();
}

TEST(ImageAssetSourceTest, UnreadableAndUndecodablePhotos) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  ImageAssetSource missing(std::string(testing::TempDir()) + "no_such_photo.korp");
  missing.appContext = rc.context();
  missing.Init();
  // A file that cannot be read leaves nothing pending, so no Update follows and no group exists.
  EXPECT_FALSE(missing.PrepareAndCheckUpdate());
  EXPECT_EQ(missing.GetMediaTextureGroup(), nullptr);

  const std::string garbage = std::string(testing::TempDir()) + "garbage_photo.korp";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the source opens it.
  std::ofstream(garbage, std::ios::binary) << std::string(4096, '\x5a');
  ImageAssetSource broken(garbage);
  broken.appContext = rc.context();
  broken.Init();
  // Reading and decoding fail at different points. The bytes could be read, so an update is
  // pending; decoding fails only in Update, which still makes a group, with an invalid texture,
  // and uses the update up.
  ASSERT_TRUE(broken.PrepareAndCheckUpdate());
  // The captured text is thrown away, which keeps the decoder's complaints out of the test output.
  testing::internal::CaptureStderr();
  broken.Update();
  testing::internal::GetCapturedStderr();
  auto group = broken.GetMediaTextureGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_FALSE(group->GetTextureList().at(0)->GetTexture().IsValid());
  EXPECT_FALSE(broken.PrepareAndCheckUpdate());
  broken.Deinit();
}

// Every group holds one small flat frame, and its time doubles as a label by which the tests
// recognise the group later.
std::shared_ptr<kor::VideoSampleGroup> GroupAt(double timeMs) {
  auto sample = test::SampleOf(test::MakeFlatFrame(16, 8, AV_PIX_FMT_NV12, 100));
  sample->GetMeta()->sampleTimeMs = timeMs;
  return std::make_shared<kor::VideoSampleGroup>(std::vector<std::shared_ptr<kor::MediaSample>>{sample});
}

// Records what it is told, on the thread that tells it.
class RecordingListener : public SequenceSourceListener {
 public:
  void OnFrameGroupUpdated(SequenceSource* source, const std::shared_ptr<kor::VideoSampleGroup>& previous,
                           const std::shared_ptr<kor::VideoSampleGroup>& current) override {
    // renderThread is recorded when the listener is constructed, so the listener must be created
    // on the thread that calls Update.
    EXPECT_EQ(std::this_thread::get_id(), renderThread);
    EXPECT_NE(source, nullptr);
    EXPECT_EQ(source->GetMediaTextureGroup()->GetSampleGroup(), current);
    // Storing the shared pointers keeps every delivered group alive. The four-producer test
    // compares raw addresses, which could otherwise be reused by a later group.
    calls.push_back({previous, current});
  }
  std::thread::id renderThread = std::this_thread::get_id();
  std::vector<std::pair<std::shared_ptr<kor::VideoSampleGroup>, std::shared_ptr<kor::VideoSampleGroup>>> calls;
};

TEST(SequenceSourceTest, ListenerHearsEachFrameChangeWithThePreviousGroup) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  SequenceSource source(false);
  RecordingListener listener;
  source.SetListener(&listener);
  source.appContext = rc.context();
  source.Init();
  EXPECT_FALSE(source.PrepareAndCheckUpdate());
  EXPECT_EQ(source.GetMediaTextureGroup(), nullptr);

  const auto a = GroupAt(10), b = GroupAt(20), c = GroupAt(30);
  source.FeedSampleGroup(a);
  ASSERT_TRUE(source.PrepareAndCheckUpdate());
  source.Update();
  ASSERT_EQ(listener.calls.size(), 1u);
  EXPECT_EQ(listener.calls[0].first, nullptr);
  EXPECT_EQ(listener.calls[0].second, a);
  EXPECT_FALSE(source.GetMediaTextureGroup()->GetTextureList().empty());

  // three fed before the next poll: the oldest is dropped
  source.FeedSampleGroup(b);
  source.FeedSampleGroup(c);
  source.FeedSampleGroup(GroupAt(40));
  ASSERT_TRUE(source.PrepareAndCheckUpdate());
  source.Update();
  ASSERT_EQ(listener.calls.size(), 2u);
  EXPECT_EQ(listener.calls[1].first, a);
  EXPECT_EQ(listener.calls[1].second, c);

  // the callback is told instead of the listener
  std::vector<double> told;
  source.SetGroupUpdatedCallback([&](SequenceSource* s, const std::shared_ptr<kor::VideoSampleGroup>& previous,
                                     const std::shared_ptr<kor::VideoSampleGroup>& current) {
    EXPECT_EQ(s, &source);
    EXPECT_EQ(previous, c);
    told.push_back(current->GetSamples().at(0)->GetMeta()->sampleTimeMs);
  });
  // Nothing new is fed here: the group at 40 is still waiting from the three fed above.
  ASSERT_TRUE(source.PrepareAndCheckUpdate());
  source.Update();
  EXPECT_EQ(told, std::vector<double>{40});
  EXPECT_EQ(listener.calls.size(), 2u);

  source.Deinit();
  EXPECT_EQ(source.GetMediaTextureGroup(), nullptr);
  EXPECT_FALSE(source.PrepareAndCheckUpdate());
}

TEST(SequenceSourceTest, FourProducersAndALoaderThread) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto source = std::make_shared<SequenceSource>(true);
  // Loader option, listener and context are all set before Init, while no other thread is using
  // the source.
  source->SetLoaderOption(true);
  RecordingListener listener;
  source->SetListener(&listener);
  source->appContext = rc.context();
  source->Init();

  constexpr int kProducers = 4, kGroupsEach = 40;
  std::atomic<int> producing{kProducers};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // p is captured by value because the loop changes it while the threads run. Everything else is
    // taken by reference and must outlive the join below.
    producers.emplace_back([&, p] {
      for (int i = 0; i < kGroupsEach; ++i) {
        // The time encodes the producer and its position: group 7 of producer 2 gets 2007, and
        // dividing by 1000 gives back 2. This holds as long as a producer feeds fewer than 1000
        // groups.
        source->FeedSampleGroup(GroupAt(p * 1000 + i));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      // Lowered only after the producer's last feed, so the polling loop can take zero to mean
      // that no more groups will come.
      producing--;
    });
  }
  size_t mostLoaded = 0, mostQueued = 0;
  // Bounds the loop, so a stalled loader ends in failed checks and not in a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    size_t loaded = 0, loading = 0;
    source->QueueSizes(&loaded, &loading);
    mostLoaded = std::max(mostLoaded, loaded);
    mostQueued = std::max(mostQueued, loaded + loading);
    if (source->PrepareAndCheckUpdate()) {
      source->Update();
      source->GetMediaTextureGroup()->GetTextureList().at(0)->SignalGpuSync();
      rc.gfx()->CommitFrameWithoutPresent();
    } else if (producing == 0 && loaded + loading == 0) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  // Has to come before the ASSERT below, which returns from the test on failure: destroying a
  // thread that is still joinable terminates the program.
  for (auto& t : producers) t.join();

  // two loaded groups wait at most, and one more waits to be loaded
  EXPECT_LE(mostLoaded, 2u);
  EXPECT_LE(mostQueued, 3u);
  ASSERT_FALSE(listener.calls.empty());
  EXPECT_EQ(listener.calls[0].first, nullptr);
  std::set<kor::VideoSampleGroup*> seen;
  for (size_t i = 0; i < listener.calls.size(); ++i) {
    EXPECT_TRUE(seen.insert(listener.calls[i].second.get()).second) << "group delivered twice at " << i;
    // Each call's previous group must be the one delivered just before, so the listener sees an
    // unbroken chain even though groups dropped from the queue are missing from it.
    if (i > 0) {
      EXPECT_EQ(listener.calls[i].first, listener.calls[i - 1].second) << i;
    }
  }
  // each producer's groups arrive in the order it fed them
  std::vector<double> last(kProducers, -1);
  for (const auto& call : listener.calls) {
    const double t = call.second->GetSamples().at(0)->GetMeta()->sampleTimeMs;
    const int p = int(t) / 1000;
    EXPECT_GT(t, last[p]);
    last[p] = t;
  }
  // Of the 160 groups fed, how many arrive depends on timing, so only a low bound is checked.
  EXPECT_GT(listener.calls.size(), size_t(kProducers));
  source->Deinit();
  // Released by hand while the listener still exists. The listener is declared after the source,
  // so by scope order it would be destroyed first.
  source.reset();
}

}  // namespace
}  // namespace zetrender
