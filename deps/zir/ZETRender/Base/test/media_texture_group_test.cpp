// Media texture groups without GL: lens roles, samples and cutscene
// samples, filling in the textures, CPU images by usage and the logged
// refusals.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "Base/MediaTextureGroup.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"

namespace zetrender {
namespace {

// Pixel format 0 is FFmpeg's planar YUV 4:2:0, so data[0] is an 8 x 4 luma plane that the tests
// can write directly.
std::shared_ptr<kor::MediaSample> SampleAt(double timeMs) {
  auto sample = std::make_shared<kor::MediaSample>(kor::NewVideoAVFrame(8, 4, 0, 1));
  sample->GetMeta()->sampleTimeMs = timeMs;
  return sample;
}

// A lone sample gets lens type 3, while a pair gets 1 and 2 by position. An index equal to the
// count stops the process.
TEST(MediaTextureGroupTest, LensTypes) {
  EXPECT_EQ(MediaTextureGroup::AnalysisLensType(1, 0), 3);
  EXPECT_EQ(MediaTextureGroup::AnalysisLensType(2, 0), 1);
  EXPECT_EQ(MediaTextureGroup::AnalysisLensType(2, 1), 2);
  EXPECT_DEATH(MediaTextureGroup::AnalysisLensType(2, 2), "index < mediaSampleCount");
}

TEST(MediaTextureGroupTest, TwoSamplesAndOneCutsceneSample) {
  auto samples = std::make_shared<kor::VideoSampleGroup>(
      std::vector<std::shared_ptr<kor::MediaSample>>{SampleAt(10), SampleAt(11)},
      std::vector<std::shared_ptr<kor::MediaSample>>{SampleAt(500)});
  MediaTextureGroup group(samples);
  ASSERT_EQ(group.GetFrameTextureCount(), 2);
  // Samples and cutscene samples become separate entries, told apart by kind_. The cutscene sample
  // is third in the group but alone in its entry, so its lens type is 3.
  EXPECT_EQ(group.GetFrameTextureByIndex(0)->kind_, 1);
  EXPECT_EQ(group.GetFrameTextureByIndex(1)->kind_, 2);
  EXPECT_EQ(group.GetFrameTextureByIndex(0)->GetTextureByIndex(1)->lensType_, 2);
  EXPECT_EQ(group.GetFrameTextureByIndex(1)->GetTextureByIndex(0)->lensType_, 3);
  EXPECT_EQ(group.FrameImageCount(), 3u);
  // Sample indexes run on across both lists: 1 is the second sample, 2 the cutscene sample, and 3
  // lies past the end and gives 0.
  EXPECT_DOUBLE_EQ(group.GetSamplePtsByIndex(1), 11);
  EXPECT_DOUBLE_EQ(group.GetSamplePtsByIndex(2), 500);
  EXPECT_DOUBLE_EQ(group.GetSamplePtsByIndex(3), 0);
  EXPECT_DEATH(group.GetFrameTextureByIndex(2), "index < frameTextures_.size\\(\\)");

  // one texture too few ends the process; three go in sample order
  EXPECT_DEATH(group.FillVideoMediaTextures({nullptr, nullptr}),
               "CHECK_EQ\\(mediaTextures.size\\(\\), FrameImageCount\\(\\)\\) failed<2, 3>");
  // Null textures will do here, since the check concerns only their number: two samples plus one
  // cutscene sample make three.
  std::vector<std::shared_ptr<MediaTexture>> textures(3);
  group.FillVideoMediaTextures(textures);
  EXPECT_EQ(group.GetTextureList().size(), 3u);
  // The single frame texture is the entry with the sample pair, even though the group also has a
  // cutscene entry.
  EXPECT_EQ(group.GetSingleFrameTexture()->ImageTextureCount(), 2);

  // a group without samples keeps no entries
  MediaTextureGroup empty(std::make_shared<kor::VideoSampleGroup>());
  EXPECT_EQ(empty.GetFrameTextureCount(), 0);
  EXPECT_DOUBLE_EQ(empty.GetSamplePtsByIndex(0), 0);
}

TEST(MediaTextureGroupTest, CpuImagesByUsageAndMissingTextures) {
  FrameTextureData frame;
  uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
  auto left = std::make_shared<ImageCPUData>(pixels, 6, 3, 2, 20);
  left->SetUsage(4);
  auto right = std::make_shared<ImageCPUData>(uint64_t(6), 3, 2, 20, 5);
  frame.AddImageData(left);
  FrameTextureData::AddImageData(nullptr, right);  // nothing to add to
  frame.AddImageData(right);
  EXPECT_EQ(frame.GetImageDataByUsage(5), right);
  EXPECT_EQ(frame.GetImageDataByUsage(6), nullptr);
  EXPECT_EQ(frame.GetImageDataByUsage(4)->Data()[5], 6);
  // The bytes match but the address differs, so the image keeps its own copy and does not depend
  // on the caller's array.
  EXPECT_NE(frame.GetImageDataByUsage(4)->Data(), pixels);

  testing::internal::CaptureStderr();
  // The two size queries meet different refusals: first there is no image texture at all, then
  // there is one without a GPU resource. Both return 0 and leave only a log line.
  EXPECT_EQ(frame.GetFrameTextureDefaultWidth(), 0);
  frame.imageTextures_.push_back(std::make_shared<ImageTextureData>());
  EXPECT_EQ(frame.GetFrameTextureDefaultHeight(), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("FrameTexture is empty!"), std::string::npos);
  EXPECT_NE(log.find("FrameTexture does not contain GPU resource."), std::string::npos);

  // releasing empties the list, listed usages or not, and frees the images
  std::weak_ptr<ImageCPUData> released = left;
  // From here the frame holds the last owning reference to this image, so the weak pointer can
  // show whether the release really lets go of it.
  left.reset();
  frame.AddImageData(std::make_shared<ImageCPUData>(uint64_t(4), 1, 1, 10, 2));
  // The images held have usages 4, 5 and 2, and only 2 is in the list, yet all three must go.
  frame.ReleaseImageData({2, 3, 8, 9});
  EXPECT_TRUE(frame.preprocessImageResults.empty());
  EXPECT_TRUE(released.expired());
  frame.AddImageData(right);
  frame.ReleaseImageData({});
  EXPECT_TRUE(frame.preprocessImageResults.empty());

  // The null goes straight into the public list; a lookup stops the process when it reaches such
  // an entry instead of skipping it.
  frame.preprocessImageResults.push_back(nullptr);
  EXPECT_DEATH(frame.GetImageDataByUsage(9), "nullptr != preprocessImageResults\\[i\\]");
}

TEST(MediaTextureGroupTest, LumaImagesOfAPair) {
  auto first = SampleAt(0), second = SampleAt(0);
  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < 8; x++) {
      // Rows are addressed through linesize because a frame row may be longer than its 8 visible
      // bytes. Each value in the first image equals its packed offset, which makes leftover
      // padding show up.
      first->GetFrame()->data[0][y * first->GetFrame()->linesize[0] + x] = uint8_t(y * 8 + x);
      second->GetFrame()->data[0][y * second->GetFrame()->linesize[0] + x] = uint8_t(100 + x);
    }
  }
  MediaTextureGroup group(std::make_shared<kor::VideoSampleGroup>(
      std::vector<std::shared_ptr<kor::MediaSample>>{first, second}));
  // The CPU images read below are made by this call, with usage 4 for the first sample's luma and
  // 5 for the second's.
  group.PreprocessVideoSample();
  auto frame = group.GetSingleFrameTexture();
  auto luma = frame->GetImageDataByUsage(4);
  ASSERT_NE(luma, nullptr);
  EXPECT_EQ(luma->Width(), 8);
  EXPECT_EQ(luma->Height(), 4);
  EXPECT_EQ(luma->Data()[3 * 8 + 7], 31);  // rows packed, no line padding
  // Packed offset 9 is row 1, column 1, so the second image holds 100 + 1 there.
  EXPECT_EQ(frame->GetImageDataByUsage(5)->Data()[9], 101);
}

}  // namespace
}  // namespace zetrender
