/*
 * Checks that a user library that cannot be loaded is reported and then replaced by the system's.
 */
#include <gtest/gtest.h>

#include "hpc/opencl/runtime/opencl_stub/opencl_core.h"

namespace zuv {
namespace {

// ZUV_OPENCL_RUNTIME names an absent library: the fixed list is searched.
TEST(OpenclLoader, MissingUserLibraryFallsBackToTheList) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cl_uint count = 0;
  const cl_int result = zuv::clGetPlatformIDs(0, nullptr, &count);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result == CL_SUCCESS || result == CL_PLATFORM_NOT_FOUND_KHR) << result;
  // Both streams are compared whole: stderr holds just the failed attempt, stdout just the library
  // that was loaded instead.
  EXPECT_EQ(err, "Failed to load ZUV_OPENCL_RUNTIME\n");
  EXPECT_EQ(out, "load [libOpenCL.so.1] success!\n");
}

}  // namespace
}  // namespace zuv
