// Every program text builds on the device and holds every kernel name the
// wrappers ask for; a missing name is refused without touching the output.

#include <string>
#include <vector>

#include "ZidaDuzuvuvaViv/Opencl/private/OclKernel.h"
#include "ZidaDuzuvuvaViv/opencl_programs.h"
#include "ocl_test_util.h"

namespace {

using namespace kor::ocl_detail;

// A complete program text, helpers included, with the kernel names that must be found in it.
struct Program {
  std::string source;
  std::vector<const char*> kernels;
};

TEST(OclPrograms, EveryKernelBuilds) {
  // Has to come first: with OpenCL off, makeKernel returns an empty kernel for every name, which
  // would read as build failures below.
  KOR_REQUIRE_OPENCL();
  namespace p = kor::cl_programs;
  // The helpers go in front of each blend text because OpenCL C, like C, needs a function declared
  // before its first use.
  const std::string helpers = p::blend_helpers;
  // The names are listed by hand, so a kernel added to a program is checked only once it is
  // entered here. A name need not be unique: kernel_getLeftSphereAlpha is looked up in both
  // template_maps and seamless_maps.
  const std::vector<Program> programs = {
      {p::template_maps,
       {"getSphereMap", "getMapNorm", "kernel_flipLeftMap", "convertFisheye2SphereMap_4KTo57K",
        "kernel_getLeftSphereAlpha", "kernel_getLeftSphereAlpha2", "kernel_getAlphaIndex",
        "kernel_getVR180MaskAlpha"}},
      {helpers + p::blend_equirect,
       {"kernel_template_alphaBlend_ucharN", "kernel_template_alphaBlend_ucharN_logo",
        "kernel_template_alphaBlend_ucharN_BGRAlpha", "kernel_template_alphaBlend_ucharN_BGRAlpha_logo",
        "kernel_template_alphaBlend_ushort", "kernel_template_alphaBlend_ushort_logo",
        "kernel_template_alphaBlend_ushortN", "kernel_template_alphaBlend_ushortN_logo"}},
      {helpers + p::blend_cube,
       {"kernel_template_alphaBlend_cube_ucharN", "kernel_template_alphaBlend_cube_ucharN_logo",
        "kernel_template_alphaBlend_cube_ushort", "kernel_template_alphaBlend_cube_ushort_logo"}},
      {helpers + p::blend_vr180,
       {"kernel_template_alphaBlend3d_PanoLeftRight_uchar1", "kernel_template_alphaBlend3d_PanoLeftRight_uchar2",
        "kernel_template_alphaBlend3d_PanoLeftRight_uchar3", "kernel_template_alphaBlend3d_PanoLeftRight_ushort1",
        "kernel_template_alphaBlend3d_PanoLeftRight_ushort2", "kernel_template_alphaBlend3d_PanoLeftRight_ushort3",
        "kernel_template_alphaBlend3d_PanoLeftRight_ushort4"}},
      {p::dewarp, {"kernel_mapImageNorm", "kernel_mapImageNorm_uchar3", "kernel_mapImageNorm_ushort"}},
      {p::color_mask, {"kernel_getMaskFromAlpha"}},
      {p::color_mean, {"kernel_getMean_uchar3", "kernel_getMean_ushort"}},
      {p::color_gain, {"kernel_getBGRAlpha"}},
      {p::color_remap,
       {"kernel_getRotMap", "kernel_MulCompensate", "kernel_getImage_float", "kernel_setBGRAlphaCompensate"}},
      {p::seamless_maps,
       {"kernel_getLeftSphereAlpha", "getLeftSphere2LineMap", "getRightSphere2LineMap", "getLeftLine2SphereMap",
        "mapMerge", "getLineSphereMap", "changeMap", "changeMap_57K_left", "changeMap_57K_right", "changef2sMap"}},
  };
  for (const Program& program : programs) {
    // EXPECT carries on after a failure, so one run reports every missing name; a text that does
    // not build fails for each of its kernels.
    for (const char* name : program.kernels) EXPECT_FALSE(makeKernel(name, program.source).empty()) << name;
  }
}

TEST(OclPrograms, AMissingKernelIsRefusedAndTouchesNothing) {
  KOR_REQUIRE_OPENCL();
  // The fill of 7 is a marker that shows any write to the image.
  cv::UMat out = kor_test::device(cv::Mat(4, 4, CV_32F, cv::Scalar(7)));
  kor_test::LogCapture log;
  // The first pair of 4s is the grid size, while the image and the last pair are kernel arguments.
  // The launch ends at the failed creation, before any argument is set.
  const int rc = launch("kernel_noSuchKernel", kor::cl_programs::template_maps, lowercaseLines("kernel_noSuchKernel"),
                        4, 4, kor::ocl_detail::out(out), 4, 4);
  EXPECT_EQ(rc, kNoKernel);
  EXPECT_NE(log.text().find("Opencl Kernel Error:kernel_noSuchKernel  Create Kernel  error!"), std::string::npos);
  EXPECT_EQ(cv::countNonZero(kor_test::host(out) != 7), 0);
}

}  // namespace
