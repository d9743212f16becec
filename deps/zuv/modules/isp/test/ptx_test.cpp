// The build writes the raw kernels' PTX beside the device code; every
// kernel must have its entry there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kor_test/ptx_listing.h"

TEST(RawPtx, EveryKernelHasAnEntry) {
  ASSERT_NE(std::getenv("KOR_CUDA_PTX_LIST"), nullptr);
  const kor_test::PtxListing ptx = kor_test::ReadPtxListing();
  ASSERT_FALSE(ptx.text.empty()) << ptx.list;
  for (const std::string k : {"kernel_WhiteBalance", "kernel_InvWhiteBalance", "kernel_mosaic", "kernel_normalise",
                              "kernel_prepare", "kernel_computeGatRB", "kernel_computeBRatRB", "kernel_computeRBatG",
                              "kernel_borderInterpolate", "kernel_swapRedBlue", "kernel_store"}) {
    EXPECT_GE(ptx.EntriesWith(std::to_string(k.size()) + k), 1) << k;
  }
  EXPECT_NE(ptx.text.find(".target sm_75"), std::string::npos);
}
