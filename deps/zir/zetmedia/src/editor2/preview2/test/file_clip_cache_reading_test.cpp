// The file clip frame reader over its head and tail frame caches: the same
// frames and times as reading the file, with less of the file read.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor2/preview2/clip.h"
#include "editor2/preview2/clipcacher/clip_frame_cacher.h"
#include "editor2/preview2/cutscenes/test/cutscenes_test_util.h"
#include "editor2/preview2/decoder_pool.h"
#include "editor2/preview2/file_clip_frame_reader.h"
#include "editor2/preview2/file_source.h"
#include "editor2/preview2/source_manager.h"
#include "editor2/preview2/test/generator_clips.h"

namespace kor {
namespace {

using test::CapturedLog;
using test::Count;
using test::FrameCode;

struct Read {
  int code;
  double sampleTimeMs;
  double srcTimeMs;
  int64_t pts;
  bool fromEndCache;
};

// A video clip of the 2 s, 30 fps generator clip, 0 .. srcEnd ms, with its
// caches prepared in `cacheDir` (none when empty).
struct CacheRig {
  CacheRig(double srcEnd, const std::string& cacheDir) {
    const std::string path = test::Clip30();
    clip = std::make_shared<FileClip>(path, 0, srcEnd, 2000, VIDEO, std::vector<TimeScale>{});
    clip->Build("vtrack_0", 1, 0, 0, 0);
    clip->backgroundDecoding = true;  // head window: 300 ms
    clip->frontCacheEnabled = !cacheDir.empty();
    clip->endCacheEnabled = !cacheDir.empty();
    source = std::make_unique<FileSource>(path, 0, clip->GetSrcExtendStart().first, false, true, FileSource::Settings());
    reader = std::make_shared<FileClipFrameReader>(clip, source.get(), &pool, FileClipFrameReader::DecoderSettings());
    reader->SetInterrupter(std::make_shared<Interrupter>());
    reader->SetCacheDirectory(cacheDir);
    EXPECT_EQ(reader->PrepareCaches(), nullptr);
  }
  ~CacheRig() { reader->Disconnect(); }

  std::vector<Read> ReadAll() {
    std::vector<Read> out;
    for (;;) {
      std::shared_ptr<MediaSample> s;
      auto error = reader->NextSample(s);
      EXPECT_EQ(error, nullptr) << error;
      if (error || !s) return out;
      const auto& meta = *s->GetMeta();
      out.push_back({FrameCode(*s), meta.sampleTimeMs, meta.srcTimeMs, s->GetFrame()->pts,
                     meta.attributes.count("fromEndCacher") > 0});
    }
  }

  void SeekAndConnect(double mediaMs) {
    reader->Disconnect();
    source->Reset(0);
    clip->SeekToMediaTime(mediaMs);
    source->SetSeekTime(clip->GetSrcReadStart().first, 0);
    ASSERT_EQ(reader->Connect(), nullptr);
  }

  DecoderPool pool;
  std::shared_ptr<FileClip> clip;
  std::unique_ptr<FileSource> source;
  std::shared_ptr<FileClipFrameReader> reader;
};

void ExpectSameFrames(const std::vector<Read>& cached, const std::vector<Read>& file) {
  ASSERT_EQ(cached.size(), file.size());
  for (size_t i = 0; i < file.size(); ++i) {
    EXPECT_EQ(cached[i].code, file[i].code) << i;
    EXPECT_DOUBLE_EQ(cached[i].sampleTimeMs, file[i].sampleTimeMs) << i;
    EXPECT_NEAR(cached[i].srcTimeMs, file[i].srcTimeMs, 0.01) << i;
    EXPECT_EQ(cached[i].pts, file[i].pts) << i;
  }
}

std::vector<Read> ReadWithoutCaches(double srcEnd, double seekMs = -1) {
  CacheRig plain(srcEnd, "");
  if (seekMs >= 0) {
    plain.SeekAndConnect(seekMs);
  } else {
    EXPECT_EQ(plain.reader->Connect(), nullptr);
  }
  return plain.ReadAll();
}

// 0 .. 600 ms: the head run (to the key frame at 1 s) and the tail run
// (300 .. 600 ms) meet, so the file is never opened.
TEST(FileClipCacheReading, MeetingCachesPlayTheClipWithoutTheFile) {
  ASSERT_FALSE(test::Clip30().empty());
  test::ScratchDir dir;
  const auto file = ReadWithoutCaches(600);
  ASSERT_EQ(file.size(), 19u);  // frames 0 .. 18

  CacheRig rig(600, dir.str());
  ASSERT_TRUE(rig.reader->GetFrontCacher());
  ASSERT_TRUE(rig.reader->GetEndCacher());
  std::vector<Read> cached;
  const std::string log = CapturedLog([&] {
    ASSERT_EQ(rig.reader->Connect(), nullptr);
    cached = rig.ReadAll();
  });
  EXPECT_TRUE(rig.reader->CanServeFromCaches());
  ExpectSameFrames(cached, file);
  EXPECT_EQ(rig.source->GetAsset(), nullptr);
  EXPECT_EQ(Count(log, "start video output"), 0u) << log;
  ASSERT_EQ(cached.size(), 19u);
  EXPECT_FALSE(cached[8].fromEndCache);
  EXPECT_TRUE(cached[9].fromEndCache);  // 300 ms on
  EXPECT_NE(log.find("reached video clip 1 end cache end time"), std::string::npos) << log;
}

// 0 .. 1800 ms: head cache (frames 0 .. 30), the decoder from the key frame
// after it, then the tail cache (1500 .. 1800 ms). A second prepare finds
// both runs in the database.
TEST(FileClipCacheReading, HeadDecoderAndTailHandOverWithoutAGapOrARepeat) {
  test::ScratchDir dir;
  const auto file = ReadWithoutCaches(1800);
  ASSERT_EQ(file.size(), 55u);

  std::unique_ptr<CacheRig> made;
  std::vector<Read> cached;
  std::string log = CapturedLog([&] {
    made = std::make_unique<CacheRig>(1800, dir.str());
    ASSERT_EQ(made->reader->Connect(), nullptr);
    cached = made->ReadAll();
  });
  CacheRig& rig = *made;
  EXPECT_FALSE(rig.reader->CanServeFromCaches());
  ExpectSameFrames(cached, file);
  ASSERT_EQ(cached.size(), 55u);
  EXPECT_FALSE(cached[44].fromEndCache);
  EXPECT_TRUE(cached[45].fromEndCache);
  EXPECT_EQ(Count(log, "start video output ahead of time, clip index: 1"), 1u) << log;
  EXPECT_EQ(Count(log, "make disk cache for url: "), 2u) << log;

  // A read start in the tail cache takes no decoder.
  log = CapturedLog([&] {
    rig.SeekAndConnect(1600);
    cached = rig.ReadAll();
  });
  EXPECT_TRUE(rig.reader->StartsInEndCache());
  ExpectSameFrames(cached, ReadWithoutCaches(1800, 1600));
  ASSERT_FALSE(cached.empty());
  EXPECT_EQ(cached.front().code, 48);
  EXPECT_TRUE(cached.front().fromEndCache);
  EXPECT_EQ(Count(log, "start video output"), 0u) << log;

  std::unique_ptr<CacheRig> again;
  log = CapturedLog([&] {
    again = std::make_unique<CacheRig>(1800, dir.str());
    ASSERT_EQ(again->reader->Connect(), nullptr);
    cached = again->ReadAll();
  });
  ExpectSameFrames(cached, file);
  EXPECT_EQ(Count(log, "make disk cache"), 0u);
  EXPECT_EQ(Count(log, "load disk cache"), 2u);
}

}  // namespace
}  // namespace kor
