/*
 * Checks how finished decoders are kept for reuse, keyed by file and stream specifier. Takes hand
 * out the oldest match and remove it. A release call trims the pool at once, while the dropped
 * decoders are destroyed by jobs that the tests wait for.
 */
#include "editor2/preview2/decoder_pool.h"

#include <gtest/gtest.h>

#include "av_toolbox/media_asset.h"
#include "editor2/reader/media_asset_reader_frame_output.h"

namespace kor {
namespace {

// An output over an empty track is enough, since the tests compare pointers and lifetimes and
// decode nothing.
std::shared_ptr<MediaAssetReaderFrameOutput> Output() {
  return std::make_shared<MediaAssetReaderFrameOutput>(std::make_shared<MediaAssetTrack>(), OutputSettings());
}

TEST(DecoderPool, TakesTheOldestExactMatch) {
  auto pool = std::make_shared<DecoderPool>();
  auto older = Output(), newer = Output(), audio = Output();
  pool->PutDecoder("a.korv", "v:0", older);
  pool->PutDecoder("a.korv", "v:0", newer);
  pool->PutDecoder("a.korv", "a:0", audio);
  EXPECT_EQ(nullptr, pool->TakeDecoder("b.korv", "v:0"));
  EXPECT_EQ(older, pool->TakeDecoder("a.korv", "v:0"));
  EXPECT_EQ(newer, pool->TakeDecoder("a.korv", "v:0"));
  EXPECT_EQ(nullptr, pool->TakeDecoder("a.korv", "v:0"));  // "a:0" is another stream
  EXPECT_EQ(audio, pool->TakeDecoder("a.korv", "a:0"));
  EXPECT_TRUE(pool->IsEmpty());
}

TEST(DecoderPool, ReleaseKeepsOneItemPerPair) {
  auto pool = std::make_shared<DecoderPool>();
  // Weak pointers observe lifetimes: once the block below ends, the pool's references are what
  // keep the outputs alive.
  std::weak_ptr<MediaAssetReaderFrameOutput> older, newer, other;
  {
    auto a = Output(), b = Output(), c = Output();
    older = a;
    newer = b;
    other = c;
    pool->PutDecoder("a.korv", "v:0", a);
    pool->PutDecoder("a.korv", "v:0", b);
    pool->PutDecoder("b.korv", "a:0", c);
  }
  pool->ReleaseDecodersExcept({{"a.korv", "v:0"}});
  // Without this wait the expiry checks would race with the release jobs.
  pool->WaitReleaseJobs();
  // Of two items under the kept pair, the older one stays.
  EXPECT_FALSE(older.expired());
  EXPECT_TRUE(newer.expired());
  EXPECT_TRUE(other.expired());
  EXPECT_EQ(older.lock(), pool->TakeDecoder("a.korv", "v:0"));
  EXPECT_TRUE(pool->IsEmpty());
}

TEST(DecoderPool, EmptyKeepListReleasesEverything) {
  auto pool = std::make_shared<DecoderPool>();
  std::weak_ptr<MediaAssetReaderFrameOutput> first, second;
  {
    auto a = Output(), b = Output();
    first = a;
    second = b;
    pool->PutDecoder("a.korv", "v:0", a);
    pool->PutDecoder("a.korv", "a:0", b);
  }
  pool->ReleaseDecodersExcept({});
  // The pool is empty before the jobs have been waited for.
  EXPECT_TRUE(pool->IsEmpty());
  pool->WaitReleaseJobsAsync().get();
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(second.expired());
}

}  // namespace
}  // namespace kor
