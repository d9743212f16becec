// Frames of a generated lens pair (two files, 30 frames a second) read by
// the frame extractor: which frame each reader picks, the parts of the
// group, failing files and readers stopped with requests open.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "editor2/preview2/clip.h"
#include "thumbnail/frame_extractor.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using atelier::AsyncClipReader;
using atelier::FrameExtractor;
using atelier::SingleFrameReader;

constexpr double kDurationMs = 2000.0;

std::string LensFile(int lens) {
  const char* first = std::getenv("KOR_THUMBS_LENS");
  EXPECT_NE(nullptr, first);
  std::string path = first ? first : "";
  if (lens == 1) path.replace(path.rfind("_00_"), 4, "_10_");
  return path;
}

std::shared_ptr<kor::FileClip> Clip(const std::vector<std::string>& uris, double srcStartMs = 0.0) {
  return std::make_shared<kor::FileClip>(uris, srcStartMs, kDurationMs, kDurationMs, kor::VIDEO,
                                         std::vector<kor::TimeScale>{});
}

// The frame number (at 30 fps) of a decoded sample (stream time base 1/90000).
int64_t FrameNumber(const std::shared_ptr<kor::MediaSample>& sample) {
  return av_rescale_q(sample->GetFrame()->pts, AVRational{1, 90000}, AVRational{1, 30});
}

TEST(ClipTimeToStreamTimestamp, TruncatesToMillisecondsThenRescales) {
  struct Case {
    int64_t clipMs;
    double srcStartMs;
    AVRational base;
    int64_t expected;
  } cases[] = {
      {1500, 0.0, {1, 90000}, 135000},
      {0, 0.0, {1, 90000}, 0},
      {1000, 500.9, {1, 1000}, 1500},   // the sum is truncated, not rounded
      {100, 0.0, {1, 30}, 3},
      {1000, 12000.0, {1, 15360}, 199680},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, atelier::ClipTimeToStreamTimestamp(c.clipMs, c.srcStartMs, c.base))
        << c.clipMs << " + " << c.srcStartMs;
  }
}

TEST(FrameExtractor, LensPairGivesTwoPartsOfTheFrameAtTheTime) {
  FrameExtractor extractor(Clip({LensFile(0), LensFile(1)}));
  ASSERT_EQ(2u, extractor.readerCount());
  // Out of order on purpose: every extraction seeks.
  for (int64_t t : {1500, 0, 733, 1000}) {
    auto group = extractor.Extract(t);
    ASSERT_TRUE(group) << t;
    const auto& samples = group->GetSamples();
    ASSERT_EQ(2u, samples.size());
    for (int part = 0; part < 2; ++part) {
      const auto& meta = samples[part]->GetMeta();
      EXPECT_EQ(0, meta->clipIndex);
      EXPECT_EQ(part, meta->uriIndex);
      EXPECT_EQ(2, meta->uriCount);
      EXPECT_DOUBLE_EQ(static_cast<double>(t), meta->srcTimeMs);
      EXPECT_DOUBLE_EQ(static_cast<double>(t), meta->sampleTimeMs);
      // The last frame starting at or before t.
      EXPECT_EQ(t * 30 / 1000, FrameNumber(samples[part])) << "t " << t << " part " << part;
    }
    // The two lens files are not the same picture.
    const AVFrame* a = samples[0]->GetFrame().get();
    const AVFrame* b = samples[1]->GetFrame().get();
    const int middle = a->height / 2;
    EXPECT_NE(0, std::memcmp(a->data[0] + middle * a->linesize[0], b->data[0] + middle * b->linesize[0],
                             static_cast<size_t>(a->width)));
  }
}

TEST(FrameExtractor, SourceStartShiftsTheFrame) {
  auto clip = Clip({LensFile(0)}, 1000.0);
  clip->Build("thumb", 0, 0.0, 0.0, 0.0);
  FrameExtractor extractor(clip);
  ASSERT_EQ(1u, extractor.readerCount());
  auto group = extractor.Extract(500);
  ASSERT_TRUE(group);
  ASSERT_EQ(1u, group->GetSamples().size());
  EXPECT_EQ(45, FrameNumber(group->GetSamples()[0]));
}

TEST(FrameExtractor, UnopenableFilesAreLeftOut) {
  {
    FrameExtractor extractor(Clip({LensFile(0), "/nonexistent/VID_10_085.korv"}));
    ASSERT_EQ(1u, extractor.readerCount());
    auto group = extractor.Extract(500);
    ASSERT_TRUE(group);
    ASSERT_EQ(1u, group->GetSamples().size());
    EXPECT_EQ(1, group->GetSamples()[0]->GetMeta()->uriCount);
  }
  FrameExtractor none(Clip({"/nonexistent/a.korv"}));
  EXPECT_EQ(0u, none.readerCount());
  auto empty = none.Extract(0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->GetSamples().empty());
}

// A copy of the second lens file whose coded pictures are all zero bytes:
// it opens, but decodes to nothing.
std::string UndecodableCopy() {
  const std::string source = LensFile(1);
  const std::string copy = ::testing::TempDir() + "VID_20260101_120000_10_085_blank.korv";
  std::ifstream in(source, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t mdat = bytes.find("mdat");
  EXPECT_NE(std::string::npos, mdat);
  const uint32_t size = (uint32_t(uint8_t(bytes[mdat - 4])) << 24) | (uint32_t(uint8_t(bytes[mdat - 3])) << 16) |
                        (uint32_t(uint8_t(bytes[mdat - 2])) << 8) | uint32_t(uint8_t(bytes[mdat - 1]));
  std::fill(bytes.begin() + mdat + 4, bytes.begin() + mdat - 4 + size, '\0');
  std::ofstream(copy, std::ios::binary) << bytes;
  return copy;
}

TEST(FrameExtractor, OneReaderFailingGivesNoGroup) {
  FrameExtractor extractor(Clip({LensFile(0), UndecodableCopy()}));
  ASSERT_EQ(2u, extractor.readerCount());
  EXPECT_FALSE(extractor.Extract(500));
  // The good reader has answered too: the next extraction is not confused by it.
  EXPECT_FALSE(extractor.Extract(1000));
}

TEST(AsyncClipReader, StoppedReaderAnswersEveryRequest) {
  auto reader = std::make_shared<SingleFrameReader>(Clip({LensFile(0)}), 0);
  ASSERT_TRUE(reader->Prepare());
  {
    // Stopped while waiting: ends at once, and a later request is answered empty.
    AsyncClipReader async(reader);
    async.Start();
    async.Stop();
    auto late = async.Request(0);
    ASSERT_EQ(std::future_status::ready, late.wait_for(std::chrono::seconds(0)));
    EXPECT_FALSE(late.get());
  }
  {
    // Stopped with a request open (decoding or not yet taken up): the
    // future is answered either way, never left hanging.
    AsyncClipReader async(reader);
    async.Start();
    auto future = async.Request(1900);
    async.Stop();
    ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(0)));
    auto sample = future.get();
    if (sample) EXPECT_EQ(57, FrameNumber(sample));
  }
  {
    // A second request replaces one not yet taken up; both are answered.
    AsyncClipReader async(reader);
    async.Start();
    auto first = async.Request(100);
    auto second = async.Request(1000);
    auto frame = second.get();
    ASSERT_TRUE(frame);
    EXPECT_EQ(30, FrameNumber(frame));
    first.wait();
  }
}

TEST(SingleFrameReader, MissingTrackIndexFailsToPrepare) {
  SingleFrameReader reader(Clip({LensFile(0)}), 1);
  EXPECT_FALSE(reader.Prepare());
}

}  // namespace
