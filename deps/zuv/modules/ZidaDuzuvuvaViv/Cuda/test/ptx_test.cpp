// The build writes the kernels' PTX beside the device code; every kernel of
// the blenders must have its entry there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kor_test/ptx_listing.h"

TEST(CudaPtx, EveryKernelHasAnEntry) {
  // A fatal assertion, so an unset variable ends the test before the listing is read.
  ASSERT_NE(std::getenv("KOR_CUDA_PTX_LIST"), nullptr);
  const kor_test::PtxListing ptx = kor_test::ReadPtxListing();
  ASSERT_EQ(ptx.files, 2) << ptx.list;
  const char* kernels[] = {"kernel_mapImageNorm_uchar",
                           "kernel_mapImageNorm_uchar2",
                           "kernel_mapImageNorm_uchar3",
                           "kernel_mapImageNorm_ushort_uchar",
                           "kernel_mapImageNorm_ushort2_uchar2",
                           "kernel_mapImageNorm_ushort3_uchar3",
                           "kernel_mapMerge",
                           "kernel_filterLeftFisheye2LineMap",
                           "kernel_filterRightFisheye2LineMap",
                           "kernel_gpu_getLineSphereMap",
                           "kernel_convertFisheye2SphereMap_57KTo4K"};
  // Eleven is the length of the list above. Together with the single match per name below, an
  // extra entry fails as well as a lost one.
  EXPECT_EQ(ptx.entries.size(), 11u);
  // Mangled names carry their length in front, so the search text is
  // "25kernel_mapImageNorm_uchar". That prefix keeps it from also matching
  // "26kernel_mapImageNorm_uchar2".
  for (const char* k : kernels) EXPECT_EQ(ptx.EntriesWith(std::to_string(std::string(k).size()) + k), 1) << k;
  EXPECT_NE(ptx.text.find(".target sm_75"), std::string::npos);
}
