// Both kinds of raw sample buffer over the same items: the file kind reads
// a byte range of a file that has other bytes before and after it.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Source/RawDataBuffer.h"

namespace {

using zetrender::LowerBoundByTimestamp;
using zetrender::MemCachedFileBuffer;
using zetrender::MemoryBuffer;
using zetrender::RawDataBuffer;
using zetrender::RawGyroItem;
using zetrender::RawThreeAItem;

// Not a multiple of the 56 byte record, so a buffer that ignored the start of its range would
// decode shifted fields rather than valid samples.
constexpr size_t kLead = 24;

// The process id keeps test runs that share a directory apart. Only the name is built here; no
// file is created.
std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/zetrender_buffer_" + std::to_string(::getpid()) + "_" + name;
}

// Every field follows from the timestamp, so a misplaced read shows up in the values: 100 gives
// rates 50, 51, 52 and accelerations -100, -101, -102.
RawGyroItem Gyro(int64_t ts) {
  RawGyroItem item{};
  item.timestamp = ts;
  for (int i = 0; i < 3; ++i) {
    item.angularVelocity[i] = ts * 0.5 + i;
    item.acceleration[i] = -ts - i;
  }
  return item;
}

std::vector<RawGyroItem> Items(const std::vector<int64_t>& timestamps) {
  std::vector<RawGyroItem> items;
  for (int64_t ts : timestamps) items.push_back(Gyro(ts));
  return items;
}

// Makes either kind over `items`; the file kind gets `extraBytes` of the
// next record behind the range and `trailingPartial` bytes inside it.
struct Kind {
  // Becomes the suffix of the test names below, where gtest accepts only letters, digits and
  // underscores.
  const char* name;
  bool file;
};

// Each TEST_P here runs once per Kind, so both buffers have to meet the same expectations except
// where a test asks GetParam().file.
class RawDataBufferTest : public ::testing::TestWithParam<Kind> {
 protected:
  // Runs even when an ASSERT ends the test body early, so the files do not pile up.
  void TearDown() override {
    for (const std::string& p : paths_) std::remove(p.c_str());
  }

  // `partial` has an effect only for the file kind; the memory kind has no byte range that could
  // end inside a record.
  std::shared_ptr<RawDataBuffer<RawGyroItem>> Make(const std::vector<RawGyroItem>& items, size_t partial = 0) {
    if (!GetParam().file) return std::make_shared<MemoryBuffer<RawGyroItem>>(items);
    const std::string path = TempPath(std::to_string(paths_.size()) + ".bin");
    paths_.push_back(path);
    std::ofstream out(path, std::ios::binary);
    const std::vector<char> lead(kLead, '\x55');
    out.write(lead.data(), lead.size());
    out.write(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(RawGyroItem));
    // The next record: 3 more plausible samples the buffer must never show.
    const std::vector<RawGyroItem> next = Items({9000, 9001, 9002});
    out.write(reinterpret_cast<const char*>(next.data()), next.size() * sizeof(RawGyroItem));
    // Flushes the data, so that the buffer finds the complete file when it opens the path.
    out.close();
    // The end is exclusive. Ten items and 20 partial bytes give 24 + 560 + 20 = 604, a range of
    // 580 bytes that holds 10 whole records.
    const uint64_t end = kLead + items.size() * sizeof(RawGyroItem) + partial;
    return std::make_shared<MemCachedFileBuffer<RawGyroItem>>(path, kLead, end);
  }

  // Files to delete in TearDown. The count also numbers the next file, so several buffers in one
  // test get different paths.
  std::vector<std::string> paths_;
};

// Runs ConsumeClear and returns the size of each chunk handed over. `seen` collects the
// timestamps, `result` receives the return value, and a `stopAfter` of 0 means no early stop.
std::vector<size_t> Chunks(RawDataBuffer<RawGyroItem>& buffer, uint64_t chunk, bool clear, size_t stopAfter = 0,
                           std::vector<int64_t>* seen = nullptr, bool* result = nullptr) {
  std::vector<size_t> sizes;
  const bool ok = buffer.ConsumeClear(
      chunk,
      [&](const RawGyroItem* items, size_t n, bool& stop) {
        sizes.push_back(n);
        for (size_t i = 0; seen && i < n; ++i) seen->push_back(items[i].timestamp);
        // Set after the size was recorded, so the chunk that asks for the stop is counted too.
        if (stopAfter && sizes.size() == stopAfter) stop = true;
      },
      clear);
  if (result) *result = ok;
  return sizes;
}

TEST_P(RawDataBufferTest, EmptyRangeHasNoItems) {
  auto buffer = Make({});
  EXPECT_EQ(buffer->Size(), 0u);
  bool ok = false;
  // Nothing to hand over still counts as success: the callback is not called and the result is
  // true.
  EXPECT_TRUE(Chunks(*buffer, 0, true, 0, nullptr, &ok).empty());
  EXPECT_TRUE(ok);
  RawGyroItem item{};
  EXPECT_FALSE(buffer->Read(item, 0));
  std::vector<RawGyroItem> range;
  EXPECT_FALSE(buffer->ReadRange(0, 1, range));
}

TEST_P(RawDataBufferTest, ReadsItemsAndRefusesRunsPastTheEnd) {
  const auto items = Items({10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
  // The 20 bytes are the start of the next record, which takes 56.
  auto buffer = Make(items, GetParam().file ? 20 : 0);
  ASSERT_EQ(buffer->Size(), 10u);  // the 20 trailing bytes are no item
  RawGyroItem item{};
  ASSERT_TRUE(buffer->Read(item, 9));
  EXPECT_EQ(item.timestamp, 100);
  EXPECT_EQ(item.acceleration[2], -102.0);
  EXPECT_FALSE(buffer->Read(item, 10));

  std::vector<RawGyroItem> range;
  ASSERT_TRUE(buffer->ReadRange(7, 3, range));
  ASSERT_EQ(range.size(), 3u);
  EXPECT_EQ(range[0].timestamp, 80);
  EXPECT_EQ(range[2].timestamp, 100);
  // One item past the end would be the next record's first sample.
  EXPECT_FALSE(buffer->ReadRange(8, 3, range));
  // A start behind the end is refused even for zero items, while start 10 with zero items,
  // directly at the end, is accepted below.
  EXPECT_FALSE(buffer->ReadRange(11, 0, range));
  // 1 + UINT64_MAX wraps around to 0, so a plain check of start + count against the size would let
  // this through.
  EXPECT_FALSE(buffer->ReadRange(1, UINT64_MAX, range));
  ASSERT_TRUE(buffer->ReadRange(10, 0, range));
  EXPECT_TRUE(range.empty());
}

TEST_P(RawDataBufferTest, ReadMovesOnlyTheFileBuffersPosition) {
  auto buffer = Make(Items({1, 2, 3, 4}));
  RawGyroItem item{};
  ASSERT_TRUE(buffer->Read(item, 2));
  // Reading item 2 leaves the file kind behind it, at 3; the memory kind reads by index and stays
  // at 0.
  EXPECT_EQ(buffer->Tell(), GetParam().file ? 3u : 0u);
  ASSERT_TRUE(buffer->Seek(1));
  EXPECT_EQ(buffer->Tell(), 1u);
  // With four items the last valid position is 3; the end itself is no target for Seek.
  EXPECT_FALSE(buffer->Seek(4));
  ASSERT_TRUE(buffer->Read(item, 1));
  EXPECT_EQ(item.timestamp, 2);
  // A read straight after another continues without seeking.
  ASSERT_TRUE(buffer->Read(item, GetParam().file ? 2 : 3));
  EXPECT_EQ(item.timestamp, GetParam().file ? 3 : 4);
}

TEST_P(RawDataBufferTest, HandsItemsOverInChunks) {
  std::vector<int64_t> ts;
  for (int i = 0; i < 10; ++i) ts.push_back(i * 10);
  struct Case {
    uint64_t chunk;
    std::vector<size_t> sizes;
  };
  // A chunk size of 0 means everything at once, as does one larger than the buffer. Ten items in
  // chunks of 3 leave a last chunk of 1.
  for (const Case& c : {Case{0, {10}}, Case{3, {3, 3, 3, 1}}, Case{10, {10}}, Case{25, {10}}}) {
    SCOPED_TRACE(c.chunk);
    auto buffer = Make(Items(ts));
    std::vector<int64_t> seen;
    bool ok = false;
    EXPECT_EQ(Chunks(*buffer, c.chunk, false, 0, &seen, &ok), c.sizes);
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen, ts);
    // Without clearing, the buffer is rewound and whole.
    EXPECT_EQ(buffer->Tell(), 0u);
    EXPECT_EQ(buffer->Size(), 10u);
    RawGyroItem item{};
    ASSERT_TRUE(buffer->Read(item, 0));
    EXPECT_EQ(item.timestamp, 0);
  }
}

TEST_P(RawDataBufferTest, StopEndsTheHandOverAndClearEmptiesTheBuffer) {
  auto buffer = Make(Items({1, 2, 3, 4, 5, 6, 7}));
  bool ok = false;
  // Stops after 4 of the 7 items. An early stop is no failure, and without clearing all 7 stay
  // available.
  EXPECT_EQ(Chunks(*buffer, 2, false, 2, nullptr, &ok), (std::vector<size_t>{2, 2}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(buffer->Size(), 7u);

  std::vector<int64_t> seen;
  // Starts at the first item again, although the hand-over before it was stopped halfway.
  EXPECT_EQ(Chunks(*buffer, 4, true, 0, &seen, &ok), (std::vector<size_t>{4, 3}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(buffer->Size(), 0u);
  EXPECT_EQ(buffer->Tell(), 0u);
  RawGyroItem item{};
  EXPECT_FALSE(buffer->Read(item, 0));
  EXPECT_TRUE(Chunks(*buffer, 0, true).empty());
}

TEST_P(RawDataBufferTest, LowerBoundByTimestamp) {
  auto buffer = Make(Items({100, 110, 120, 120, 120, 150, 160}));
  // The result is the first index whose timestamp is not below the key. 120 finds the first of its
  // three duplicates at 2, 121 skips them all to 5, and a key above the last timestamp gives the
  // size, 7.
  const std::pair<int64_t, uint64_t> cases[] = {
      {INT64_MIN, 0}, {0, 0}, {100, 0}, {101, 1}, {110, 1}, {120, 2}, {121, 5}, {160, 6}, {161, 7}, {INT64_MAX, 7},
  };
  for (const auto& [key, index] : cases) EXPECT_EQ(LowerBoundByTimestamp(*buffer, key), index) << key;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RawDataBufferTest,
                         ::testing::Values(Kind{"memory", false}, Kind{"file", true}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

TEST(MemCachedFileBufferTest, MissingFileFailsEverything) {
  testing::internal::CaptureStderr();
  // The range spans 280 bytes, five records of 56. The constructor reports the failed seek to its
  // start and does not throw.
  MemCachedFileBuffer<RawGyroItem> buffer(TempPath("does_not_exist.bin"), 112, 112 + 5 * 56);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("failed seek to: 112"), std::string::npos);
  EXPECT_EQ(buffer.Size(), 5u);  // the range's count still shows
  RawGyroItem item{};
  EXPECT_FALSE(buffer.Read(item, 0));
  EXPECT_FALSE(buffer.Seek(1));
  std::vector<RawGyroItem> range;
  EXPECT_FALSE(buffer.ReadRange(0, 2, range));
  bool called = false;
  // Unlike for an empty range, the result is false here, which tells a caller that items were
  // expected but could not be read.
  EXPECT_FALSE(buffer.ConsumeClear(0, [&](const RawGyroItem*, size_t, bool&) { called = true; }, false));
  EXPECT_FALSE(called);
  // When items cannot be read, the search ends at the size, not at 0, so the caller gets an index
  // without an item.
  EXPECT_EQ(LowerBoundByTimestamp(buffer, 0), 5u);
  EXPECT_TRUE(buffer.IsFileBacked());
}

TEST(MemCachedFileBufferTest, RangeCutByTheEndOfTheFileGivesShortReads) {
  const std::string path = TempPath("short.bin");
  const auto items = Items({5, 6, 7});
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(items.data()), 3 * sizeof(RawGyroItem));
  }
  // The range claims 5 items; the file holds 3.
  MemCachedFileBuffer<RawGyroItem> buffer(path, 0, 5 * sizeof(RawGyroItem));
  RawGyroItem item{};
  // Item 2 takes bytes 112 to 167, the last ones in the file; item 3 would start right at its end.
  ASSERT_TRUE(buffer.Read(item, 2));
  EXPECT_EQ(item.timestamp, 7);
  EXPECT_FALSE(buffer.Read(item, 3));
  std::vector<RawGyroItem> range;
  // Items 1 and 2 are there but 3 is not, and a run that is only partly available fails as a
  // whole.
  EXPECT_FALSE(buffer.ReadRange(1, 3, range));
  // After a short read the next read finds its item again.
  ASSERT_TRUE(buffer.Read(item, 1));
  EXPECT_EQ(item.timestamp, 6);
  std::remove(path.c_str());
}

TEST(RawThreeAItemTest, TimestampIsTheUnsigned32BitFirstField) {
  std::vector<RawThreeAItem> items(3);
  items[0].timestamp = 5;
  items[1].timestamp = 0x80000000u;  // above INT32_MAX: compared widened, not negative
  items[2].timestamp = 0xFFFFFFFFu;
  MemoryBuffer<RawThreeAItem> buffer(items);
  EXPECT_EQ(LowerBoundByTimestamp(buffer, 6), 1u);
  EXPECT_EQ(LowerBoundByTimestamp(buffer, 0x80000001LL), 2u);
  // Compared as unsigned, -1 would be larger than all three timestamps and give 3.
  EXPECT_EQ(LowerBoundByTimestamp(buffer, -1), 0u);
}

}  // namespace
