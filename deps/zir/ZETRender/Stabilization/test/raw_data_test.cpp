/*
 * Checks the holders of raw camera records: gyro samples, exposure times and time-lapse stamps.
 * Gyro data is handed out in batches through a callback and is gone after one pass, whether it
 * came from memory or from a file range. Exposure and time-lapse data stay in place and are looked
 * up by time, which means converting between the video's clock and the camera's and clamping at
 * both ends. The tests build small records with regular stamps, so expected values follow from
 * simple arithmetic.
 */
#include "Stabilization/RawData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace zetrender {
namespace {

std::vector<RawGyroItem> GyroItems(int n) {
  std::vector<RawGyroItem> items(n);
  for (int i = 0; i < n; ++i) items[i] = RawGyroItem{1000 + 2 * i, {0.1 * i, 0, 0}, {0, 0, -9.8}};
  return items;
}

// The item carries raw bytes, so the double is copied in bit for bit; the data is zeroed first.
RawExposureItem Exposure(int64_t ms, double seconds) {
  RawExposureItem item{ms, {}};
  std::memcpy(item.data, &seconds, sizeof(seconds));
  return item;
}

std::shared_ptr<FixedTimelapseRawData> Timelapse(double fps, std::vector<int64_t> stamps) {
  std::vector<RawTimelapseItem> items;
  for (int64_t s : stamps) items.push_back({s});
  return std::make_shared<FixedTimelapseRawData>(fps, std::make_shared<MemoryBuffer<RawTimelapseItem>>(items));
}

// Batches seen by one Consume pass: (first timestamp, count, batch index).
struct Batch {
  int64_t first;
  size_t count;
  size_t index;
  bool operator==(const Batch& o) const { return first == o.first && count == o.count && index == o.index; }
};

// Runs one pass and records what the callback saw. A stopAfter of 0 never stops the pass, since
// the list already holds a batch when the sizes are compared. Reading items[0] relies on the
// callback not being called with an empty batch.
std::vector<Batch> ConsumeAll(GyroRawData& gyro, size_t batchSize, size_t stopAfter, bool* ok) {
  std::vector<Batch> seen;
  *ok = gyro.Consume(batchSize, [&](const RawGyroItem* items, size_t count, size_t batch, bool& stop) {
    seen.push_back({items[0].timestamp, count, batch});
    if (seen.size() == stopAfter) stop = true;
  });
  return seen;
}

TEST(RawDataTest, GyroIsConsumedOnce) {
  struct Case {
    size_t batchSize, stopAfter;
    std::vector<Batch> expected;
  };
  // Ten samples start at 1000, 2 ms apart. Batch size 0 means one batch of everything, as does a
  // size above the total. Size 4 gives 4, 4 and 2, the second batch starting at 1000 + 4 * 2 =
  // 1008. Stopping early still counts as success.
  const Case cases[] = {
      {0, 0, {{1000, 10, 0}}},
      {4, 0, {{1000, 4, 0}, {1008, 4, 1}, {1016, 2, 2}}},
      {4, 1, {{1000, 4, 0}}},
      {20, 0, {{1000, 10, 0}}},
  };
  for (const Case& c : cases) {
    FixedGyroRawData gyro(kor::Stabilizer::KOR_WEARABLE_B2I, 1000,
                          std::make_shared<MemoryBuffer<RawGyroItem>>(GyroItems(10)));
    EXPECT_EQ(gyro.Size(), 10u);
    EXPECT_FALSE(gyro.IsStreamMode());
    bool ok = false;
    EXPECT_EQ(ConsumeAll(gyro, c.batchSize, c.stopAfter, &ok), c.expected) << c.batchSize << " " << c.stopAfter;
    EXPECT_TRUE(ok);
    // Released whatever the pass did; a second pass sees nothing.
    EXPECT_FALSE(gyro.GetBuffer());
    EXPECT_EQ(gyro.Size(), 0u);
    // Consuming a released buffer succeeds without calling back, so an empty result is not an
    // error.
    EXPECT_TRUE(ConsumeAll(gyro, c.batchSize, 0, &ok).empty());
    EXPECT_TRUE(ok);
    gyro.Interrupt();  // nothing to interrupt, no crash
  }
  // A null buffer is allowed and behaves like an empty record.
  FixedGyroRawData none(kor::Stabilizer::KOR_WEARABLE_B2I, 0, nullptr);
  bool ok = false;
  EXPECT_TRUE(ConsumeAll(none, 0, 0, &ok).empty());
  EXPECT_TRUE(ok);
  EXPECT_EQ(none.GetRawDataType(), 0);
}

TEST(RawDataTest, GyroFromAFileIsStreamMode) {
  const std::string path = ::testing::TempDir() + "raw_gyro.bin";
  const auto items = GyroItems(5);
  {
    std::ofstream out(path, std::ios::binary);
    // Four bytes of other data come first, so the range must start at offset 4 and end 4 bytes
    // after the samples' total size.
    out.write("head", 4);
    out.write(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(RawGyroItem));
  }
  FixedGyroRawData gyro(kor::Stabilizer::KOR_KESTRA7, 7,
                        std::make_shared<MemCachedFileBuffer<RawGyroItem>>(path, 4, 4 + 5 * sizeof(RawGyroItem)));
  EXPECT_TRUE(gyro.IsStreamMode());
  EXPECT_TRUE(gyro.IsFileBacked());
  EXPECT_EQ(gyro.GetFirstFrameTimestamp(), 7);
  gyro.SetGyroType(kor::Stabilizer::KOR_SOREL_WIDEANGLE);
  EXPECT_EQ(gyro.GetGyroType(), kor::Stabilizer::KOR_SOREL_WIDEANGLE);
  bool ok = false;
  const auto seen = ConsumeAll(gyro, 2, 0, &ok);
  EXPECT_TRUE(ok);
  // Five samples in twos leave a last batch of one, at 1000 + 4 * 2 = 1008.
  EXPECT_EQ(seen, (std::vector<Batch>{{1000, 2, 0}, {1004, 2, 1}, {1008, 1, 2}}));
  EXPECT_TRUE(gyro.IsStreamMode());  // taken at construction
  std::remove(path.c_str());
}

TEST(RawDataTest, ExposureTime) {
  // Camera clock: first frame at 5000 ms.
  FixedExposureRawData exposure(
      5000, std::make_shared<MemoryBuffer<RawExposureItem>>(std::vector<RawExposureItem>{
                Exposure(5000, 0.01), Exposure(5033, 0.02), Exposure(5067, 0.04)}));
  struct Case {
    int64_t videoMs;
    double seconds;
  };
  // Video time plus 5000 is camera time, and the first exposure at or after it answers. 1 becomes
  // 5001 and takes the item at 5033; 34 becomes 5034 and takes 5067. Times before the first or
  // after the last item take that end's value.
  for (const Case& c : {Case{-100, 0.01}, {0, 0.01}, {1, 0.02}, {33, 0.02}, {34, 0.04}, {67, 0.04}, {900, 0.04}}) {
    EXPECT_EQ(exposure.GetExposureTime(c.videoMs), c.seconds) << c.videoMs;
  }
  EXPECT_EQ(exposure.Size(), 3u);
  FixedExposureRawData empty(0, std::make_shared<MemoryBuffer<RawExposureItem>>(std::vector<RawExposureItem>{}));
  // Without items there is no end to clamp to, and the answer is 0.
  EXPECT_EQ(empty.GetExposureTime(10), 0.0);
}

TEST(RawDataTest, TimelapseVideoTimeToCameraTime) {
  std::vector<int64_t> stamps;
  for (int i = 0; i < 120; ++i) stamps.push_back(100000 + 1000 * i);
  struct Case {
    double fps, videoMs, expected;
  };
  // At 30 a frame lasts 1001/30 ms, so 3300 ms is frame 98.90; adding 0.1 gives 99.001, which
  // floors to 99. At 25 the position is rounded: 1020 ms is 25.5 and gives 26. Results are clamped
  // to frames 0 to 119.
  const Case cases[] = {
      {30.0, 3336, 100000 + 1000 * 100},  // 99.98 + 0.1 floors to 100
      {30.0, 3300, 100000 + 1000 * 99},
      {25.0, 1020, 100000 + 1000 * 26},   // round(25.5)
      {25.0, 1000, 100000 + 1000 * 25},
      {30.0, 1e7, 100000 + 1000 * 119},   // past the end: the last frame
      {25.0, -500, 100000},               // before the first frame: frame 0
  };
  for (const Case& c : cases) EXPECT_EQ(Timelapse(c.fps, stamps)->SystemTimestampFromVideoPts(c.videoMs), c.expected)
      << c.fps << " " << c.videoMs;

  // With no stamps to look up, the video time comes back unchanged.
  EXPECT_EQ(Timelapse(30.0, {})->SystemTimestampFromVideoPts(1234.5), 1234.5);

  // Rate 1.0 is read as 30000/1001 and logged.
  auto one = Timelapse(1.0, stamps);
  // Capture starts after construction, so the expected log line has to come from the conversions.
  testing::internal::CaptureStdout();
  EXPECT_EQ(one->SystemTimestampFromVideoPts(0), 100000);
  // 33.3 ms over 1001/30 ms is 0.998; with 0.1 added it floors to frame 1.
  EXPECT_EQ(one->SystemTimestampFromVideoPts(33.3), 101000);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("fix frame rate to 30.0"), std::string::npos);
}

// The trailer's 30 cannot tell 30/1 from 30000/1001 footage, and maps
// the video times of 30/1 footage a frame short from frame 100 on; the
// stream's own rate maps every frame to its own time stamp.
TEST(RawDataTest, TimelapseStreamRateMapsEachFrameToItsOwnStamp) {
  std::vector<int64_t> stamps;
  // Rounded stamps lie 33 or 34 ms apart (1000, 1033, 1067), so no two frames share one and a
  // wrong index shows up.
  for (int i = 0; i < 400; ++i) stamps.push_back(1000 + std::llround(i * 1000.0 / 30));
  auto lapse = Timelapse(30.0, stamps);
  // 3400 ms over 1001/30 ms is 101.898; with 0.1 added it is still below 102, hence frame 101.
  EXPECT_EQ(lapse->SystemTimestampFromVideoPts(102 * 1000.0 / 30), stamps[101]) << "the label's 1001/30 ms frames";
  lapse->SetStreamFrameRate(30.0);
  EXPECT_EQ(lapse->GetStreamFrameRate(), 30.0);
  // 2 ms early is 0.06 of a frame and 25 ms late is 0.75, and both must still give frame i. Early
  // times for frame 0 are negative and clamp to it.
  for (int i : {0, 1, 99, 100, 101, 102, 299, 399}) {
    EXPECT_EQ(lapse->SystemTimestampFromVideoPts(i * 1000.0 / 30), stamps[i]) << i;
    EXPECT_EQ(lapse->SystemTimestampFromVideoPts(i * 1000.0 / 30 - 2.0), stamps[i]) << "a tenth of a frame early " << i;
    EXPECT_EQ(lapse->SystemTimestampFromVideoPts(i * 1000.0 / 30 + 25.0), stamps[i]) << "still on screen: " << i;
    EXPECT_NEAR(lapse->VideoPtsFromSystemTimestamp(double(stamps[i])), i * 1000.0 / 30, 1e-9) << i;
  }
  // 30000/1001 footage lands where the label's rule puts it.
  auto ntsc = Timelapse(30.0, stamps);
  auto label = Timelapse(30.0, stamps);
  ntsc->SetStreamFrameRate(30000.0 / 1001);
  // i * 1001 / 30 ms is the start of frame i at 30000/1001, where both rules must agree for the
  // whole record.
  for (int i = 0; i < 400; ++i) {
    EXPECT_EQ(ntsc->SystemTimestampFromVideoPts(i * 1001.0 / 30), label->SystemTimestampFromVideoPts(i * 1001.0 / 30))
        << i;
  }
  // A rate that is no rate leaves the label's rule.
  for (double bad : {0.0, -30.0, std::nan("")}) {
    // The object still holds 30.0 from above, so reading 0.0 shows that a bad rate clears the
    // earlier one instead of being ignored.
    lapse->SetStreamFrameRate(bad);
    EXPECT_EQ(lapse->GetStreamFrameRate(), 0.0);
    EXPECT_EQ(lapse->SystemTimestampFromVideoPts(102 * 1000.0 / 30), stamps[101]);
  }
}

TEST(RawDataTest, TimelapseCameraTimeToVideoTime) {
  auto lapse = Timelapse(25.0, {1000, 2000, 3000, 4000});
  struct Case {
    double stamp, videoMs;
  };
  // The first stamp at or after the given time picks the frame, 40 ms each: 1001 picks index 1,
  // hence 40. Past the end the last index, 3, gives 120.
  for (const Case& c : {Case{0, 0}, {1000, 0}, {1001, 40}, {3000, 80}, {9999, 120}}) {
    EXPECT_EQ(lapse->VideoPtsFromSystemTimestamp(c.stamp), c.videoMs) << c.stamp;
  }
  EXPECT_EQ(Timelapse(25.0, {})->VideoPtsFromSystemTimestamp(500), 0.0);
  EXPECT_EQ(lapse->GetTimestamps(), (std::vector<int64_t>{1000, 2000, 3000, 4000}));
  EXPECT_EQ(lapse->Size(), 4u);
}

TEST(RawDataTest, TimelapseSampleInterval) {
  // Fewer than two stamps make no interval, and 1 second is the fallback.
  EXPECT_EQ(Timelapse(30, {})->GetSampleInterval(), 1.0);
  EXPECT_EQ(Timelapse(30, {5})->GetSampleInterval(), 1.0);
  EXPECT_EQ(Timelapse(30, {0, 500, 1000, 1500})->GetSampleInterval(), 0.5);
  // Steps of 100 and 1000 ms give 0.1 s, so the interval is not their mean of 0.55.
  EXPECT_EQ(Timelapse(30, {0, 100, 1100})->GetSampleInterval(), 0.1);
}

}  // namespace
}  // namespace zetrender
