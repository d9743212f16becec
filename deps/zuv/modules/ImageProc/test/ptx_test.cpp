// The build writes the adjustment kernels' PTX beside the device code; each
// of the eleven kernels must have exactly one entry there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kor_test/ptx_listing.h"

TEST(ImageProcPtx, EveryKernelHasOneEntry) {
  ASSERT_NE(std::getenv("KOR_CUDA_PTX_LIST"), nullptr);
  const kor_test::PtxListing ptx = kor_test::ReadPtxListing();
  ASSERT_FALSE(ptx.text.empty()) << ptx.list;
  EXPECT_EQ(ptx.entries.size(), 11u);
  for (const std::string k :
       {"kernel_brightnessConstrast_8uc3", "kernel_brightnessConstrast_16uc3", "kernel_colortTintAndTemperature",
        "kernel_highlightAndShadow", "kernel_saturation", "kernel_gausssianBlurX_uchar3",
        "kernel_gausssianBlurY_uchar3", "kernel_dilateErode", "kernel_clarity_8uc3", "kernel_clarity_16uc3",
        "kernel_clarity"}) {
    EXPECT_EQ(ptx.EntriesWith("13cudaImageProc" + std::to_string(k.size()) + k), 1) << k;
  }
  EXPECT_NE(ptx.text.find(".target sm_75"), std::string::npos);
}
