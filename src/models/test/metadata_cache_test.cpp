// One metadata object per path, shared across threads; failures keep
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "generator/generator.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"

namespace atelier {
namespace {

// Writes a three-frame video. The truth file is left out because these tests compare objects and
// kinds, not values.
std::string Generated(const std::string& name) {
  korv::GeneratorOptions o;
  o.out = std::filesystem::path(testing::TempDir()) / name;
  o.height = 64;
  o.frames = 3;
  o.audio = false;
  o.truth = false;
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return o.out;
}

TEST(MetadataCacheTest, StoreOrNot) {
  // The cache is one instance for the whole process, so it is emptied before and after use to keep
  // the tests independent.
  auto& cache = MetadataCache::Instance();
  cache.Clear();
  EXPECT_EQ(cache.Get(QString(), true), nullptr);
  const QString path = QString::fromStdString(Generated("cache.korv"));
  // With false the parsed object is not kept, so two calls give two objects.
  const auto first = cache.Get(path, false);
  const auto second = cache.Get(path, false);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->IsVideo());
  const auto kept = cache.Get(path, true);
  EXPECT_NE(kept, first);
  // The flag decides about storing alone: a lookup with false still returns an object that is
  // already kept.
  EXPECT_EQ(cache.Get(path, false), kept);
  EXPECT_EQ(cache.Get(path, true), kept);
  cache.Remove(path);
  // The old object stays alive through kept, so the new one cannot have the same address by
  // chance.
  EXPECT_NE(cache.Get(path, false), kept);
  cache.Clear();
}

TEST(MetadataCacheTest, FailedParseKeepsNothingAndIsRetried) {
  auto& cache = MetadataCache::Instance();
  cache.Clear();
  const std::string path = std::filesystem::path(testing::TempDir()) / "later.mp4";
  std::filesystem::remove(path);
  const QString key = QString::fromStdString(path);
  // A missing video name is taken as a photo, which cannot be parsed.
  try {
    cache.Get(key, true);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to parse image asset.");
  }
  // copy_file throws if the target exists, which is another reason for the removal above. The same
  // key then succeeds, so the failure was not remembered.
  std::filesystem::copy_file(Generated("source.mp4"), path);
  const auto meta = cache.Get(key, true);
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->IsVideo());
  cache.Clear();
}

TEST(MetadataCacheTest, MixedCaseVideoNameIsAPhoto) {
  const std::string source = Generated("mixed.korv");
  // The content is still a video; the spelling of the extension alone makes it a photo.
  const std::string path = std::filesystem::path(testing::TempDir()) / "mixed.Mp4";
  std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
  const auto meta = MetadataCache::CreateMetadata(path);
  EXPECT_FALSE(meta->IsVideo());
  EXPECT_TRUE(meta->AsImageMetaData());
}

TEST(MetadataCacheTest, ThreadsAskingForOneNewPathShareOneObject) {
  auto& cache = MetadataCache::Instance();
  cache.Clear();
  const QString path = QString::fromStdString(Generated("shared.korv"));
  std::vector<std::shared_ptr<KorvaMetadata>> seen(8);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing it. Each thread writes its
  // own slot of a vector sized beforehand, so no lock is needed.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = cache.Get(path, true); });
  for (auto& t : threads) t.join();
  // Without this check, eight null results would count as equal.
  ASSERT_TRUE(seen[0]);
  for (const auto& m : seen) EXPECT_EQ(m, seen[0]);
  cache.Clear();
}

}  // namespace
}  // namespace atelier
