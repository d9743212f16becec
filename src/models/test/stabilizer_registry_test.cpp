/*
 * Checks that StabilizerRegistry hands out one stabilizer per file, remembers files that get none,
 * and picks default gyro times by camera and frame rate. The footage is generated into the test's
 * temporary folder, parsed into an asset and passed to the registry. The registry is a single
 * object for the process, so the tests that fill it clear it at the start and at the end.
 */
#include "models/stabilizer_registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Source/ImageAsset.h"
#include "Source/VideoAsset.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Stabilization/SingleGyroStabilizer.h"
#include "generator/generator.h"

namespace atelier {
namespace {

namespace fs = std::filesystem;

// Six small frames keep generation quick. A failure is reported with EXPECT because the ASSERT
// macros return without a value and cannot be used in a function that returns one.
std::string Footage(const std::string& name, const std::string& model, int fps, korv::FileKind kind) {
  const fs::path dir = fs::path(testing::TempDir()) / "stabilizer_registry";
  fs::create_directories(dir);
  korv::GeneratorOptions o;
  o.out = (dir / name).string();
  o.kind = kind;
  o.height = 96;
  o.frames = 6;
  o.fps_num = fps;
  o.camera_model = model;
  o.audio = false;
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return o.out;
}

// Each call makes a new asset, so a test can tell "same file" from "same object".
std::shared_ptr<zetrender::VideoAsset> Video(const std::string& path) {
  auto asset = std::make_shared<zetrender::VideoAsset>(path);
  EXPECT_TRUE(asset->Parse(zetrender::kAssetTrailer | zetrender::kAssetMedia));
  return asset;
}

TEST(StabilizerRegistry, DefaultGyroTimes) {
  using zetrender::kCameraModelKelo;
  using zetrender::kCameraModelKestra;
  using zetrender::kCameraModelKestra7;
  // The delay and the sweep depend on both the camera and the rate. The Kestra rows sit on either
  // side of a step: 40 fps gives a sweep of 31, 41 fps gives 15.5. A Zippa or a null model gives
  // zeros.
  const struct {
    zetrender::CameraModel model;
    double fps;
    float delay, sweep;
  } cases[] = {{kCameraModelKestra7, 100, 14.0f, 7.27f}, {kCameraModelKelo, 97, 7.0f, 16.33f},
               {kCameraModelKestra7, 57, 23.0f, 16.88f}, {kCameraModelKelo, 48, 34.0f, 23.51f},
               {kCameraModelKestra, 41, 3.0f, 15.5f},    {kCameraModelKestra, 40, 3.0f, 31.0f},
               {zetrender::kCameraModelZippa, 30, 0.0f, 0.0f}, {nullptr, 30, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    const auto times = StabilizerRegistry::GetDefaultGyroTimes(c.model, c.fps);
    EXPECT_EQ(c.delay, times.first) << c.fps;
    EXPECT_EQ(c.sweep, times.second) << c.fps;
  }
}

TEST(StabilizerRegistry, OnePerFileNullsKeptUntilRemoved) {
  auto& registry = StabilizerRegistry::Instance();
  registry.Clear();
  // A null asset gives null and is not remembered; the size of 2 checked later counts only the two
  // real files.
  EXPECT_EQ(nullptr, registry.GetOrCreate(nullptr));
  const std::string kestra = Footage("kestra.korv", "Korvani KESTRA", 30, korv::FileKind::kVideo);
  auto first = registry.GetOrCreate(Video(kestra));
  ASSERT_NE(nullptr, first);
  auto* sequence = first->AsSequenceStabilizer();
  ASSERT_NE(nullptr, sequence);
  // The footage is a Kestra at 30 fps, so it gets the same 3 and 31 as the 40 fps row of the table
  // above.
  EXPECT_EQ(3.0f, sequence->gyroDelayTime);
  EXPECT_EQ(31.0f, sequence->sweepTime);
  EXPECT_EQ(first, registry.GetOrCreate(Video(kestra)));  // another asset of the same file
  EXPECT_NE(first, registry.Create(Video(kestra)));       // a private one

  const std::string fast = Footage("zippa100.korv", "Korvani Zippa", 100, korv::FileKind::kVideo);
  EXPECT_EQ(nullptr, registry.GetOrCreate(Video(fast)));
  EXPECT_EQ(2u, registry.Size());  // the null is kept
  registry.Remove(fast);
  EXPECT_EQ(1u, registry.Size());
  registry.Remove(kestra);
  // The variable first still holds the old stabilizer, so its address cannot be reused and a
  // different pointer does mean a new object.
  EXPECT_NE(first, registry.GetOrCreate(Video(kestra)));
  registry.Clear();
  EXPECT_EQ(0u, registry.Size());
}

// A photo has no gyro track: its one gravity sample orients it; a photo of
// no known camera gets no stabilizer, and that answer is kept too.
TEST(StabilizerRegistry, PhotosGetTheirGravityOrientation) {
  auto& registry = StabilizerRegistry::Instance();
  registry.Clear();
  const std::string path = Footage("level.korp", "Korvani KESTRA", 30, korv::FileKind::kPhoto);
  auto photo = std::make_shared<zetrender::ImageAsset>(path);
  ASSERT_TRUE(photo->Parse(0x11d));
  auto stabilizer = registry.GetOrCreate(photo);
  ASSERT_NE(nullptr, stabilizer);
  // A photo's stabilizer is not a sequence; it has to be the single-sample kind.
  EXPECT_EQ(nullptr, stabilizer->AsSequenceStabilizer());
  auto single = std::dynamic_pointer_cast<zetrender::SingleGyroStabilizer>(stabilizer);
  ASSERT_NE(nullptr, single);
  // The generator's still camera stands level: no turn.
  const glm::quat q = single->GetStabilizerQuaternion(0);
  // The w of a unit quaternion is the cosine of half the turn, so 1 means no turn. The absolute
  // value is taken because q and -q stand for the same rotation.
  EXPECT_NEAR(std::fabs(q.w), 1.0, 1e-6) << q.x << " " << q.y << " " << q.z;
  EXPECT_EQ(stabilizer, registry.GetOrCreate(photo));

  const std::string plain = Footage("plain.jpg", "Korvani KESTRA", 30, korv::FileKind::kEquirectPhoto);
  auto other = std::make_shared<zetrender::ImageAsset>(plain);
  ASSERT_TRUE(other->Parse(0x11d));
  EXPECT_EQ(nullptr, registry.GetOrCreate(other));
  // The photo's stabilizer and the null for the plain picture each take an entry.
  EXPECT_EQ(2u, registry.Size());
  registry.Clear();
}

}  // namespace
}  // namespace atelier
