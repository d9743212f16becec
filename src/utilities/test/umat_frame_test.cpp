// OpenCL images into frames (PoCL here), against the host conversion.
#include <gtest/gtest.h>

#include <opencv2/core/ocl.hpp>

#include "utilities/frame_conversion.h"
#include "utilities/test/frame_test_support.h"

namespace {

using atelier::util::FrameConversion;
using namespace atelier::test;

TEST(UMatToFrame, FillsHostFramesLikeTheCpuConversion) {
  ASSERT_TRUE(cv::ocl::haveOpenCL());
  cv::ocl::setUseOpenCL(true);
  // Odd sizes make the chroma planes round up: 95x41 gives 48x21 samples. The UMat made from bgr
  // shares its pixels, so bgr has to outlive it.
  const cv::Mat bgr = BlockPicture(95, 41, 2);
  const cv::UMat image = bgr.getUMat(cv::ACCESS_READ);
  for (const int format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12}) {
    auto slot = kor::NewVideoAVFrame(95, 41, format, 32);
    AVFrame* before = slot.get();
    ASSERT_TRUE(FrameConversion::UMatToFrame(image, slot)) << format;
    EXPECT_EQ(slot.get(), before) << "filled in place";
    auto expected = FrameConversion::MatToFrame(bgr, format);
    const int planes = format == AV_PIX_FMT_NV12 ? 2 : 3;
    for (int p = 0; p < planes; ++p) {
      // Columns are counted in bytes. NV12 interleaves both chroma samples in plane 1, hence 2 *
      // 48 = 96; the planar formats have 48 in each of planes 1 and 2.
      const int rows = p ? 21 : 41, cols = p == 0 || format == AV_PIX_FMT_NV12 ? (p ? 96 : 95) : 48;
      EXPECT_LE(MaxDifference(PlaneView(*slot, p, rows, cols), PlaneView(*expected, p, rows, cols)), 2)
          << format << " plane " << p;
    }
  }
}

TEST(UMatToFrame, OtherFormatsReplaceTheFrameAndCudaFramesAreRefused) {
  const cv::Mat bgr = BlockPicture(40, 20);
  auto slot = kor::NewVideoAVFrame(40, 20, AV_PIX_FMT_YUV422P10LE, 32);
  // The pts is a marker: the replacing frame must carry over the old frame's timestamp as well as
  // its format.
  slot->pts = 77;
  AVFrame* before = slot.get();
  ASSERT_TRUE(FrameConversion::UMatToFrame(bgr.getUMat(cv::ACCESS_READ), slot));
  EXPECT_NE(slot.get(), before);
  EXPECT_EQ(slot->format, AV_PIX_FMT_YUV422P10LE);
  EXPECT_EQ(slot->pts, 77);

  auto cuda = kor::NewVideoAVFrame(40, 20, AV_PIX_FMT_NV12, 32);
  // Only the format tag is changed; the buffers are still NV12 host memory. The refusal therefore
  // has to come from the tag, and the slot must keep the same frame.
  cuda->format = AV_PIX_FMT_CUDA;
  before = cuda.get();
  EXPECT_FALSE(FrameConversion::UMatToFrame(bgr.getUMat(cv::ACCESS_READ), cuda));
  EXPECT_EQ(cuda.get(), before);
  // Another size than the frame's fills nothing.
  auto small = kor::NewVideoAVFrame(20, 20, AV_PIX_FMT_NV12, 32);
  EXPECT_FALSE(FrameConversion::UMatToFrame(bgr.getUMat(cv::ACCESS_READ), small));
}

}  // namespace
