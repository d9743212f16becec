// Stabilizers the render sources resolve: a generated photo's orientation
// from its gravity record (and the records that give none), the KestraV
// gyro type, the requested stabilization type, and a file with gyro
// samples getting its sequence stabilizer first.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Source/ImageAsset.h"
#include "Source/RawDataBuffer.h"
#include "Source/Source.h"
#include "Source/VideoAsset.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Stabilization/SingleGyroStabilizer.h"
#include "Stabilization/StabilizerResolver.h"

namespace zetrender {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

constexpr uint32_t kPhotoFlags = 0x1031D;

ResolveGyroOptions Options(bool autoStabType, int stabType) {
  ResolveGyroOptions options;
  options.autoStabType = autoStabType;
  options.stabType = stabType;
  return options;
}

TEST(PhotoStabilizerTest, GeneratedPhotoIsOrientedByItsGravitySample) {
  ImageAsset photo(Env("KOR_SOURCES_PHOTO"));
  ASSERT_TRUE(photo.Parse(kPhotoFlags));
  ASSERT_TRUE(photo.HasMetadata("gyro", kAssetTrailer));
  auto stabilizer = ResolveSingleGyroStabilizer(&photo, Options(true, kFullDirectional));
  ASSERT_NE(stabilizer, nullptr);
  // the level still camera's record in the sensor axes of its gyro type
  // (0): no rotation rate, 1 g up along the sensor's x; so it is not turned
  const RawGyroItem& item = stabilizer->GetGyroItem();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(item.angularVelocity[k], 0.0) << k;
  EXPECT_DOUBLE_EQ(item.acceleration[0], 1.0);
  EXPECT_DOUBLE_EQ(item.acceleration[1], 0.0);
  EXPECT_DOUBLE_EQ(item.acceleration[2], 0.0);
  const glm::quat q = stabilizer->GetStabilizerQuaternion(0);
  EXPECT_NEAR(std::fabs(q.w), 1.0, 1e-6) << q.x << " " << q.y << " " << q.z;
  EXPECT_EQ(stabilizer->GetCameraModel(), kCameraModelKestra);
  EXPECT_EQ(stabilizer->GetOffset(), photo.GetOffset());
  EXPECT_EQ(stabilizer->GetGyroType(), -1);  // only KestraV photos get one
  EXPECT_EQ(stabilizer->GetStabType(), kStill);  // automatic: the request is not applied
  EXPECT_TRUE(stabilizer->IsLoaded());

  auto requested = ResolveSingleGyroStabilizer(&photo, Options(false, kFullDirectional));
  ASSERT_NE(requested, nullptr);
  EXPECT_EQ(requested->GetStabType(), kFullDirectional);
}

TEST(PhotoStabilizerTest, RecordsWithoutAnOrientation) {
  ImageAsset photo(Env("KOR_SOURCES_PHOTO"));
  ASSERT_TRUE(photo.Parse(kPhotoFlags));
  RawGyroItem item{};
  item.acceleration[2] = 1.0;

  // 48 bytes are too short, whatever they hold
  photo.SetExtraMetadata("gyro", extra_info::MetadataValue(&item, 48));
  EXPECT_EQ(ResolveSingleGyroStabilizer(&photo, Options(true, 0)), nullptr);

  // a rotation rate alone gives no gravity to go by
  RawGyroItem spinning{};
  spinning.angularVelocity[0] = 1.0;
  spinning.angularVelocity[1] = 2.0;
  photo.SetExtraMetadata("gyro", extra_info::MetadataValue(&spinning, sizeof(spinning)));
  EXPECT_EQ(ResolveSingleGyroStabilizer(&photo, Options(true, 0)), nullptr);

  // the smallest acceleration that counts, with a longer record
  RawGyroItem faint[2] = {};
  faint[0].acceleration[1] = 4e-4;  // 1.6e-7 squared
  photo.SetExtraMetadata("gyro", extra_info::MetadataValue(faint, sizeof(faint)));
  EXPECT_NE(ResolveSingleGyroStabilizer(&photo, Options(true, 0)), nullptr);
  faint[0].acceleration[1] = 3e-4;  // 0.9e-7 squared
  photo.SetExtraMetadata("gyro", extra_info::MetadataValue(faint, sizeof(faint)));
  EXPECT_EQ(ResolveSingleGyroStabilizer(&photo, Options(true, 0)), nullptr);

  // a file without trailer
  ImageAsset plain(Env("KOR_SOURCES_PLAIN"));
  plain.Parse(kAssetMedia);
  EXPECT_EQ(ResolveSingleGyroStabilizer(&plain, Options(true, 0)), nullptr);
}

TEST(PhotoStabilizerTest, KestraVPhotoTakesTheGyroTypeOfItsLens) {
  ImageAsset photo(Env("KOR_SOURCES_KESTRAV_PHOTO"));
  ASSERT_TRUE(photo.Parse(kPhotoFlags));
  ASSERT_EQ(photo.GetCameraModel(), kCameraModelKestraV);
  auto stabilizer = ResolveSingleGyroStabilizer(&photo, Options(true, 0));
  ASSERT_NE(stabilizer, nullptr);
  EXPECT_EQ(stabilizer->GetGyroType(), 17);  // the KestraV fisheye lens's sensor layout
}

// Whether the samples went through the filter: it then spans their times.
bool Loaded(SequenceStabilizer& stab) {
  const auto& filter = stab.GetGyroStabilizer();
  return filter && filter->getEndTime() > filter->getStartTime();
}

TEST(PhotoStabilizerTest, SourceAsksForTheSequenceStabilizerFirst) {
  // a photo: no gyro samples, so its gravity reading
  ImageAssetSource photo(Env("KOR_SOURCES_PHOTO"));
  photo.Init();
  EXPECT_EQ(ResolveDefaultSequenceStabilizer(photo.GetAsset().get(), false), nullptr);
  auto still = photo.ResolveStabilizer();
  ASSERT_NE(still, nullptr);
  ASSERT_NE(still->AsSingleGyroStabilizer(), nullptr);
  EXPECT_EQ(still->GetStabType(), kStill);

  // a file whose trailer holds gyro samples
  ImageAssetSource withGyro(std::make_shared<ImageAsset>(Env("KOR_SOURCES_KESTRA")));
  withGyro.Init();
  auto sequence = withGyro.ResolveStabilizer();
  ASSERT_NE(sequence, nullptr);
  ASSERT_NE(sequence->AsSequenceStabilizer(), nullptr);
  EXPECT_TRUE(Loaded(*sequence->AsSequenceStabilizer()));

  VideoAsset video(Env("KOR_SOURCES_KESTRA"));
  ASSERT_TRUE(video.Parse(kAssetMedia | kAssetTrailer));
  for (bool stream : {false, true}) {
    auto stab = ResolveDefaultSequenceStabilizer(&video, stream);
    ASSERT_NE(stab, nullptr) << stream;
    EXPECT_TRUE(Loaded(*stab)) << stream;
  }
  // unlike one resolved without loading
  ResolveGyroOptions unloaded;
  unloaded.loadData = false;
  auto idle = ResolveSequenceStabilizer(&video, unloaded);
  ASSERT_NE(idle, nullptr);
  EXPECT_FALSE(Loaded(*idle));
}

}  // namespace
}  // namespace zetrender
