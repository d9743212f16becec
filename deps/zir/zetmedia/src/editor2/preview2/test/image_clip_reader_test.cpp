// The image clip reader: the times and metadata of its repetitions,
// positioning, decode errors, interrupts and cancelling.
#include "editor2/preview2/image_clip_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "av_toolbox/frame_utils.h"
#include "editor2/preview2/source_manager.h"
#include "editor2/preview2/test/image_test_support.h"

namespace kor {
namespace {

std::shared_ptr<AVFrame> SmallImage() {
  auto frame = NewVideoAVFrame(64, 32, AV_PIX_FMT_YUV420P, 32);
  // Fills whole lines including their padding: 32 rows of luma and 16 of each chroma plane, with
  // the values 100, 101 and 102.
  for (int p = 0; p < 3; ++p) std::fill_n(frame->data[p], frame->linesize[p] * (p ? 16 : 32), 100 + p);
  return frame;
}

// An image clip placed at M with start and end cutscenes S and E.
std::shared_ptr<ImageClip> Placed(std::shared_ptr<ImageClip> clip, double M, double S, double E) {
  // The 2 is the clip index that the samples' metadata must repeat.
  clip->Build("video", 2, M, S, E);
  return clip;
}

// The end cutscene E goes both to the constructor and, through Placed, to Build, so the two stay
// equal.
std::shared_ptr<ImageClip> ObjectClip(double durationMs, double fps, double M = 0, double S = 0, double E = 0) {
  return Placed(std::make_shared<ImageClip>(SmallImage(), durationMs, fps, E), M, S, E);
}

// Without an interrupter the reader gets a fresh one that nobody triggers.
std::unique_ptr<ImageClipReader> ReaderOf(std::shared_ptr<ImageClip> clip,
                                          std::shared_ptr<Interrupter> interrupter = nullptr) {
  if (!interrupter) interrupter = std::make_shared<Interrupter>();
  return std::make_unique<ImageClipReader>(std::move(clip), std::move(interrupter), std::map<int, kor::any>());
}

// Reads on from the reader's current position. The default limit keeps a reader that never reports
// its end from looping forever.
std::vector<double> Times(ImageClipReader& reader, size_t most = 1000) {
  std::vector<double> times;
  std::shared_ptr<MediaSample> sample;
  while (times.size() < most) {
    auto error = reader.NextSample(sample);
    EXPECT_EQ(nullptr, error) << error;
    if (error || !sample) break;
    times.push_back(sample->GetMeta()->sampleTimeMs);
  }
  return times;
}

TEST(ImageClipReader, RepeatsThePictureAtItsFrameRate) {
  auto reader = ReaderOf(ObjectClip(1000, 30, 250));
  const auto times = Times(*reader);
  ASSERT_EQ(30u, times.size());
  // The division is on integers and drops the fraction: picture 1 comes at 250 + 33, picture 2 at
  // 250 + 66 and picture 29 at 250 + 966.
  for (size_t n = 0; n < times.size(); ++n) EXPECT_EQ(250 + (n * 100) / 3, times[n]) << n;
  EXPECT_EQ(966 + 250, times.back());
  // Starts out non-null to show that NextSample clears it at the end.
  std::shared_ptr<MediaSample> sample = std::make_shared<MediaSample>(SmallImage());
  EXPECT_EQ(nullptr, reader->NextSample(sample));
  EXPECT_EQ(nullptr, sample);  // and stays at the end

  auto ntsc = ReaderOf(ObjectClip(1000, 29.97, 250));
  // At 29.97 fps a picture lasts about 33.37 ms. Picture 2 falls at 66.73 ms and is cut to 66,
  // giving 316 where rounding would give 317.
  EXPECT_EQ((std::vector<double>{250, 283, 316, 350, 383}), Times(*ntsc, 5));
}

TEST(ImageClipReader, SamplesShareThePixelsAndCarryTheClip) {
  // M 500, S 200, O 1000, E 400 at 10 fps: samples every 100 ms up to the
  // extended end 500 + 100 + 1000 + 200.
  const auto image = SmallImage();
  auto clip = Placed(std::make_shared<ImageClip>(image, 1000, 10, 400), 500, 200, 400);
  auto reader = ReaderOf(clip);
  std::vector<std::shared_ptr<MediaSample>> samples;
  for (std::shared_ptr<MediaSample> s; reader->NextSample(s) == nullptr && s;) samples.push_back(s);
  // The span of 1300 ms holds 13 steps of 100 ms. The last sample is at 1700, as the end at 1800
  // is exclusive.
  ASSERT_EQ(13u, samples.size());
  for (size_t n = 0; n < samples.size(); ++n) {
    SCOPED_TRACE(n);
    const auto& meta = *samples[n]->GetMeta();
    EXPECT_EQ(clip->name, meta.name);
    EXPECT_EQ(2, meta.clipIndex);
    EXPECT_EQ(0, meta.uriIndex);
    EXPECT_EQ(1, meta.uriCount);
    EXPECT_EQ(0, meta.srcTimeMs);
    EXPECT_EQ(500 + 100.0 * n, meta.sampleTimeMs);
    // Runs from -100 to 1100, so it leaves the picture's own 0 to 1000 ms inside the cutscenes on
    // both sides.
    EXPECT_EQ(100.0 * n - 100, meta.mappedSrcTimeMs);  // M + S/2 maps to 0
    EXPECT_EQ(500, meta.clipMediaStartMs);
    // The 1000 ms of the clip plus half of each cutscene, 100 and 200.
    EXPECT_EQ(1300, meta.clipMediaDurationMs);
    EXPECT_EQ(200, meta.startCutsceneDurationMs);
    EXPECT_EQ(400, meta.endCutsceneDurationMs);
    const AVFrame& f = *samples[n]->GetFrame();
    EXPECT_EQ(image->data[0], f.data[0]);  // no pixel copy
    EXPECT_EQ(0, f.pts);
  }
  // The pixels are shared but the AVFrame objects are not, so changing the fields of one sample
  // does not touch the next.
  EXPECT_NE(samples[0]->GetFrame().get(), samples[1]->GetFrame().get());
}

TEST(ImageClipReader, Positioning) {
  // M 1000, O 1000 at 30 fps: the extended end is 2000.
  auto reader = ReaderOf(ObjectClip(1000, 30, 1000));
  const struct {
    double mediaMs;
    int index;
  } seeks[] = {{1000, 0}, {1500, 15}, {1999, 29}, {950, 0}, {900, 0}, {2000, 30}, {2100, 30}};
  for (const auto& s : seeks) {
    reader->SeekToMediaTime(s.mediaMs);
    EXPECT_EQ(s.index, reader->GetFrameIndex()) << s.mediaMs;
  }
  // Past the end the next call reports the end.
  reader->SeekToMediaTime(2100);
  std::shared_ptr<MediaSample> sample;
  EXPECT_EQ(nullptr, reader->NextSample(sample));
  EXPECT_EQ(nullptr, sample);
  reader->ResetFrameIndex();
  EXPECT_EQ(0, reader->GetFrameIndex());
  // Seeking also works after the end was reported; reading resumes at index 15.
  reader->SeekToMediaTime(1500);
  EXPECT_EQ((std::vector<double>{1500, 1533}), Times(*reader, 2));

  auto last = ReaderOf(ObjectClip(2000, 30, 0, 0, 1000));
  last->SeekToLastSample();
  // The end cutscene of 1000 ms is centred on the clip's end at 2000, so it begins at 1500. Index
  // 44, at 1466 ms, is the last picture before that, although samples continue up to 2500.
  EXPECT_EQ(44, last->GetFrameIndex());
  EXPECT_EQ(std::vector<double>{1466}, Times(*last, 1));
}

TEST(ImageClipReader, DecodeErrorIsReturnedEveryTime) {
  test::ScratchDir dir;
  const std::string uri = dir / "missing.jpg";
  const struct {
    std::shared_ptr<ImageClip> clip;
    std::string desc;
  } cases[] = {
      {std::make_shared<ImageClip>(uri, 1000, 30, 0), "Failed open image: " + uri},
      {std::make_shared<ImageClip>(std::shared_ptr<AVFrame>(), 1000, 30, 0),
       "Failed decoding image: the clip's image object is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    auto reader = ReaderOf(Placed(c.clip, 0, 0, 0));
    // Repeated calls must neither retry their way to a sample nor advance the index.
    for (int call = 0; call < 3; ++call) {
      std::shared_ptr<MediaSample> sample;
      const auto error = reader->NextSample(sample);
      ASSERT_NE(nullptr, error);
      EXPECT_EQ(c.desc, error->desc);
      EXPECT_STREQ("com.korvani.zir.preview2", error->domain);
      EXPECT_EQ(nullptr, sample);
      EXPECT_EQ(0, reader->GetFrameIndex());
    }
  }
}

TEST(ImageClipReader, DecodesAPictureFileWithItsRotation) {
  test::ScratchDir dir;
  const std::string path = dir / "photo.jpg";
  test::WriteAll(path, test::WithOrientation(test::EncodeJpeg(test::TestPicture(96, 64), TJSAMP_420), 8));
  auto reader = ReaderOf(Placed(std::make_shared<ImageClip>("file://" + path, 100, 30, 0), 0, 0, 0));
  std::shared_ptr<MediaSample> sample;
  ASSERT_EQ(nullptr, reader->NextSample(sample));
  ASSERT_NE(nullptr, sample);
  // Orientation 8 is reported as a rotation of 270 in the metadata. The pixels stay as stored,
  // hence the width of 96 and not 64.
  EXPECT_EQ(270, sample->GetMeta()->rotation);
  EXPECT_EQ(96, sample->GetFrame()->width);
  EXPECT_EQ(AV_PIX_FMT_YUV420P, sample->GetFrame()->format);
}

// A server that holds every request until released.
class SlowServer {
 public:
  SlowServer() {
    http_.server().Get("/slow.jpg", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++held_;
      cond_.notify_all();
      // Waiting gives up the mutex, so WaitHeld and Release can take it while the handler is
      // blocked.
      cond_.wait(lock, [&] { return released_; });
      res.status = 404;
    });
  }
  // Runs before the members are destroyed, so a blocked handler is let go before the server is
  // stopped.
  ~SlowServer() { Release(); }
  bool Start() { return http_.Start(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(http_.port()) + "/slow.jpg"; }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ > 0; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cond_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  int held_ = 0;
  bool released_ = false;
  test::Loopback<httplib::Server> http_;  // stopped first: its handlers use the members above
};

TEST(ImageClipReader, InterruptEndsTheWaitAndDestroyingCancels) {
  SlowServer server;
  ASSERT_TRUE(server.Start());
  auto interrupter = std::make_shared<Interrupter>();
  auto reader = ReaderOf(Placed(std::make_shared<ImageClip>(server.url(), 1000, 30, 0), 0, 0, 0), interrupter);
  // The request arrives before any NextSample call: constructing the reader is what starts the
  // decoding.
  ASSERT_TRUE(server.WaitHeld());

  std::atomic<int64_t> interruptedAt{0};
  std::atomic<bool> returned{false};
  std::thread interrupt([&] {
    // Gives the main thread time to be waiting inside NextSample when the interrupt comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    interruptedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    interrupter->Interrupt();
    // A reader that ignores the interrupt fails the test instead of hanging it.
    for (int i = 0; i < 300 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // After about 3 s the server answers 404, and NextSample can return with an error other than
    // the interrupt.
    if (!returned) server.Release();
  });
  std::shared_ptr<MediaSample> sample;
  testing::internal::CaptureStdout();
  const auto error = reader->NextSample(sample);
  const int64_t returnedAt = std::chrono::steady_clock::now().time_since_epoch().count();
  returned = true;
  interrupt.join();
  ASSERT_NE(nullptr, error);
  EXPECT_EQ(-1, error->code);
  EXPECT_STREQ("com.korvani.previewer2.ImageClipReader", error->domain);
  EXPECT_EQ("interrupt", error->desc);
  // The clock counts are taken as nanoseconds, so dividing by 1000000 gives milliseconds.
  EXPECT_LT((returnedAt - interruptedAt.load()) / 1000000, 100);  // one 10 ms wait, with slack for a busy machine
  // The job still runs: destroying the reader cancels it.
  reader.reset();
  // Read after the reset, because the cancel line is logged while the reader is being destroyed.
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("ImageClipReader interrupted"));
  EXPECT_NE(std::string::npos, log.find("cancel decoding image clip"));
}

}  // namespace
}  // namespace kor
