#include <gtest/gtest.h>

#include "hpc/opencl/runtime/opencl_stub/opencl_core.h"

namespace zuv {
namespace {

// ZUV_OPENCL_RUNTIME names a runtime older than OpenCL 1.1: it is unloaded
// and no other candidate is tried, even though the system has one.
TEST(OpenclLoader, RuntimeBeforeVersion11IsRefused) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cl_uint count = 0;
  EXPECT_THROW(zuv::clGetPlatformIDs(0, nullptr, &count), CLException);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("load user set ["), std::string::npos) << out;
  EXPECT_EQ(out.find("libOpenCL.so.1"), std::string::npos) << out;
  EXPECT_EQ(err, "Failed to load OpenCL runtime (expected version 1.1+)\n");
  EXPECT_THROW(zuv::clFinish(nullptr), CLException);
}

}  // namespace
}  // namespace zuv
