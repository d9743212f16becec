// The anchor record of a generated time-shift video, read back through the
// asset and split into its blocks.
#include <gtest/gtest.h>

#include <filesystem>

#include "Source/VideoAsset.h"
#include "generator/generator.h"
#include "models/anchor_samples.h"

namespace atelier {
namespace {

TEST(AnchorRecordTest, GeneratedMarksReadBackAsTheSecondBlock) {
  const std::string path = std::filesystem::path(testing::TempDir()) / "anchors.korv";
  korv::GeneratorOptions o;
  o.out = path;
  o.height = 64;
  o.frames = 3;
  o.audio = false;
  o.truth = false;
  o.anchors = {{1000, 3000}, {5000, 9000}, {12000, 12500}};
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(o, &result)) << result.error;

  zetrender::VideoAsset asset(path);
  ASSERT_TRUE(asset.Parse(zetrender::kAssetTrailer));
  const auto blocks = PointData::ParseBlocks(asset.GetHighlightData());
  ASSERT_EQ(blocks.size(), 2u);
  const auto count = std::dynamic_pointer_cast<SinglePointData>(blocks[0]);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->values(), std::vector<uint64_t>{3});
  const auto pairs = std::dynamic_pointer_cast<DoublePointData>(blocks[1]);
  ASSERT_TRUE(pairs);
  const std::vector<std::pair<uint64_t, uint64_t>> want(o.anchors.begin(), o.anchors.end());
  EXPECT_EQ(pairs->values(), want);

  // Without marks the file has no anchor record.
  o.anchors.clear();
  ASSERT_TRUE(korv::Generate(o, &result)) << result.error;
  zetrender::VideoAsset plain(path);
  ASSERT_TRUE(plain.Parse(zetrender::kAssetTrailer));
  EXPECT_TRUE(plain.GetHighlightData().empty());
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace atelier
