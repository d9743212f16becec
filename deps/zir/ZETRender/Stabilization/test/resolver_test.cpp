/*
 * Checks how a stabilizer is chosen and configured from a camera file. A fake asset supplies the
 * camera model, capture modes, gyro samples and metadata, and records how its gyro data was
 * requested. The resolver's choices of stabilization type and filter are tested on their own; the
 * later tests run the whole resolution and look at the finished stabilizer, or at its absence.
 * Since the asset notes the stream flag and time range it was asked for, the tests can tell which
 * way of reading was taken.
 */
#include "Stabilization/StabilizerResolver.h"

#include <gtest/gtest.h>

#include <map>

#include "Source/test/fake_asset.h"
#include "extra_info/metadata_container.h"

namespace zetrender {
namespace {

// A fake camera file with capture modes, a gyro record and metadata.
class Footage : public testing_support::FakeAsset {
 public:
  bool bullet = false, kelo = false, lapse = false;
  // Negative means the asset has no gyro record at all, which differs from a record with 0
  // samples.
  int gyroSamples = 0;
  std::map<std::string, extra_info::MetadataValue> metadata;

  bool IsBulletTime() override { return bullet; }
  bool IsKeloStatusMode() override { return kelo; }
  bool IsTimelapse() override { return lapse; }
  std::shared_ptr<GyroRawData> CopyGyroRawData(bool stream) override {
    // Noted for the tests; the returned samples are the same either way.
    lastStream = stream;
    return Gyro();
  }
  std::shared_ptr<GyroRawData> CopyGyroRawDataInTimestampRange(const TimeRange& range) override {
    lastRange = range;
    return Gyro();
  }
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawData(bool) override {
    // Returns stamps just for a time-lapse asset, so the other fixtures have no such record.
    if (!lapse) return nullptr;
    std::vector<RawTimelapseItem> stamps{{1000}, {2000}, {3000}, {4000}};
    return std::make_shared<FixedTimelapseRawData>(30.0, std::make_shared<MemoryBuffer<RawTimelapseItem>>(stamps));
  }
  bool HasMetadata(const std::string& key, uint32_t) override { return metadata.count(key) > 0; }
  // Indexing a missing key inserts an empty value, so the returned reference is valid in either
  // case.
  const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) override { return metadata[key]; }

  bool lastStream = false;
  // Starts at values no test asks for, so a recorded range proves that the range call was made.
  TimeRange lastRange{-1, -1};

 private:
  std::shared_ptr<GyroRawData> Gyro() {
    if (gyroSamples < 0) return nullptr;
    std::vector<RawGyroItem> items(gyroSamples);
    for (int i = 0; i < gyroSamples; ++i) items[i] = RawGyroItem{1000 + 2 * i, {0, 0, 0}, {0, 0, -9.81}};
    return std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_TUMI2_GYRO, 1000,
                                              std::make_shared<MemoryBuffer<RawGyroItem>>(items));
  }
};

TEST(ResolverTest, StabilizationTypeTable) {
  struct Case {
    CameraModel camera;
    bool video, bullet, kelo, autoType;
    int requested;
    StabType expected;
  };
  // With autoStabType off the request is returned as is, whatever the modes. With it on, Kelo
  // status mode gives kZDirectional on KestraV and Kestra7 videos, ahead of bullet time and even
  // of a request for kStabOff. Photos from those two cameras keep kStill, while Zippa photos still
  // become kFullDirectional.
  const Case cases[] = {
      {kCameraModelZippa, true, false, false, true, kStill, kFullDirectional},
      {kCameraModelZippa, true, false, false, true, kStabOff, kStabOff},
      {kCameraModelZippa, false, false, false, true, kStill, kFullDirectional},
      {kCameraModelKestraV, true, false, false, true, kStill, kFreeFootage},
      {kCameraModelKestraV, true, false, true, true, kStill, kZDirectional},
      {kCameraModelKestraV, true, false, false, true, kStabOff, kStabOff},
      {kCameraModelKestraV, false, false, false, true, kStill, kStill},
      {kCameraModelKestra7, true, true, false, true, kStill, kBulletTime},
      {kCameraModelKestra7, true, true, true, true, kStabOff, kZDirectional},
      {kCameraModelKestra7, false, true, false, true, kStill, kStill},
      {kCameraModelKestra, true, false, false, true, kStill, kStill},
      {kCameraModelZippa, true, true, true, false, kStill, kStill},
      {kCameraModelKestraV, true, false, false, false, kStabOff, kStabOff},
  };
  for (const Case& c : cases) {
    Footage asset;
    asset.camera = c.camera;
    asset.video = c.video;
    asset.bullet = c.bullet;
    asset.kelo = c.kelo;
    ResolveGyroOptions options;
    options.autoStabType = c.autoType;
    options.stabType = c.requested;
    EXPECT_EQ(ResolveStabType(asset, options), c.expected)
        << GetCameraModelName(c.camera) << " video " << c.video << " bullet " << c.bullet << " kelo " << c.kelo;
  }
}

TEST(ResolverTest, FilterKinds) {
  Footage kestra7;
  kestra7.camera = kCameraModelKestra7;
  EXPECT_EQ(ResolveFilterType(kestra7), kor::Stabilizer::KOR_AKF_FILTER);
  // Bullet time switches the same camera from the AKF filter to brute integration.
  kestra7.bullet = true;
  EXPECT_EQ(ResolveFilterType(kestra7), kor::Stabilizer::KOR_BRUTE_INTEGRATE);
  Footage lapse;
  lapse.camera = kCameraModelZippa;
  lapse.lapse = true;
  EXPECT_EQ(ResolveFilterType(lapse), kor::Stabilizer::KOR_AKF_FILTER);
  // For Zippa it is the time-lapse flag that selects the AKF filter; without it the result is
  // brute integration.
  lapse.lapse = false;
  EXPECT_EQ(ResolveFilterType(lapse), kor::Stabilizer::KOR_BRUTE_INTEGRATE);
}

TEST(ResolverTest, SampleCountsAndForceCreate) {
  testing::internal::CaptureStderr();
  struct Case {
    int samples;
    bool force;
    bool built;
  };
  // A missing record (-1) gives no stabilizer even when forced. Otherwise two samples are enough,
  // and forceCreate lifts that minimum for 0 and 1.
  for (const Case& c : {Case{-1, true, false}, {0, false, false}, {1, false, false}, {2, false, true},
                        {0, true, true}, {1, true, true}}) {
    Footage asset;
    asset.camera = kCameraModelKestra;
    asset.video = true;
    asset.gyroSamples = c.samples;
    ResolveGyroOptions options;
    options.forceCreate = c.force;
    EXPECT_EQ(ResolveSequenceStabilizer(&asset, options) != nullptr, c.built) << c.samples << " " << c.force;
  }
  // A serialized state alone is enough, but a rejected one needs samples.
  Footage one;
  one.video = true;
  one.gyroSamples = 1;
  ResolveGyroOptions options;
  // These 80 bytes are not an acceptable state, so the sample count decides, and one sample is too
  // few.
  options.serializedStabilizerBuffer = std::make_shared<std::vector<uint8_t>>(80, 1);
  EXPECT_FALSE(ResolveSequenceStabilizer(&one, options));
  testing::internal::GetCapturedStderr();
}

TEST(ResolverTest, ConfigurationFromTheAsset) {
  testing::internal::CaptureStderr();
  Footage asset;
  asset.camera = kCameraModelZippa;
  asset.video = true;
  asset.gyroSamples = 50;
  // Stored as doubles but compared as floats below, because the stabilizer's fields have float
  // precision.
  const double delay = 12.5, sweep = 0.03;
  asset.metadata["gyro_delay_time"] = extra_info::MetadataValue::Of(delay);
  asset.metadata["sweep_time"] = extra_info::MetadataValue::Of(sweep);
  ResolveGyroOptions options;
  options.streamMode = true;
  options.loadData = false;
  auto stab = ResolveSequenceStabilizer(&asset, options);
  ASSERT_TRUE(stab);
  EXPECT_TRUE(asset.lastStream);
  // Stream mode brings the batch size of 8192; the time-lapse case further down keeps 0 with the
  // same option set.
  EXPECT_EQ(stab->batchConsumeCount, 8192u);
  EXPECT_FLOAT_EQ(stab->gyroDelayTime, 12.5f);
  EXPECT_FLOAT_EQ(stab->sweepTime, 0.03f);
  EXPECT_EQ(stab->GetStabSubType(), 0);
  EXPECT_EQ(stab->GetStabType(), kFullDirectional);
  // The fake asset has no lens offset. That is logged, but a stabilizer is still returned. Reading
  // the captured text also ends the capture.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("offset is empty! we could not set offset"),
            std::string::npos);

  // A sweep time of 0 leaves the delay unset.
  asset.metadata["sweep_time"] = extra_info::MetadataValue::Of(0.0);
  stab = ResolveSequenceStabilizer(&asset, options);
  ASSERT_TRUE(stab);
  // The metadata still holds a delay of 12.5, so the 0 comes from the sweep time alone.
  EXPECT_EQ(stab->gyroDelayTime, 0.0f);
  EXPECT_EQ(stab->sweepTime, 0.0f);

  // Time-lapse: no stream mode, no range, multi-batch.
  Footage lapse;
  lapse.camera = kCameraModelKestraV;
  lapse.video = true;
  lapse.lapse = true;
  lapse.gyroSamples = 50;
  // The options still ask for stream mode from above, so the time-lapse asset has both a range and
  // streaming to turn down.
  options.startTime = 3;
  options.duration = 2;
  stab = ResolveSequenceStabilizer(&lapse, options);
  ASSERT_TRUE(stab);
  EXPECT_FALSE(lapse.lastStream);
  EXPECT_TRUE(stab->GetMultiBatch());
  EXPECT_EQ(stab->GetFilterType(), kor::Stabilizer::KOR_AKF_FILTER);
  EXPECT_EQ(stab->batchConsumeCount, 0u);
  EXPECT_EQ(stab->GetStabSubType(), 1);

  // A range without stream mode.
  Footage ranged;
  ranged.video = true;
  ranged.gyroSamples = 50;
  // Has to be switched off first, as the options object is shared with the cases above.
  options.streamMode = false;
  ASSERT_TRUE(ResolveSequenceStabilizer(&ranged, options));
  EXPECT_EQ(ranged.lastRange.start, 3);
  EXPECT_EQ(ranged.lastRange.duration, 2);
}

TEST(ResolverDeathTest, NullAsset) {
  // The threadsafe style runs the death test in a freshly started process, which keeps threads
  // begun by earlier tests from disturbing it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A null asset ends the process with the failed condition in its message; it is not reported as
  // an empty result.
  EXPECT_DEATH(ResolveSequenceStabilizer(nullptr, {}), "nullptr != asset");
}

}  // namespace
}  // namespace zetrender
