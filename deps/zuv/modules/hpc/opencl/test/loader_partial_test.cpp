#include <gtest/gtest.h>

#include <cstdlib>

#include "hpc/opencl/oclSession.h"

namespace zuv {
namespace {

// ZUV_OPENCL_RUNTIME names a runtime that lacks the SVM functions.
TEST(OpenclLoader, MissingFunctionRaisesOnlyForItself) {
  const std::string value = std::getenv("ZUV_OPENCL_RUNTIME");
  testing::internal::CaptureStdout();
  cl_uint count = 5;
  const cl_int result = zuv::clGetPlatformIDs(1, nullptr, &count);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "load user set [" + value + "] success!\n");
  EXPECT_EQ(result, CL_PLATFORM_NOT_FOUND_KHR);
  EXPECT_EQ(count, 0u);

  const auto unresolved = zuv::clSVMAlloc;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      zuv::clSVMAlloc(nullptr, 0, 64, 0);
      ADD_FAILURE() << "no exception";
    } catch (const CLException& e) {
      EXPECT_EQ(e.message, "OpenCL function is not available");
      EXPECT_EQ(e.function, "clSVMAlloc");
    }
    EXPECT_EQ(zuv::clSVMAlloc, unresolved);  // looked up again next time
  }
  // The platform count is reported, not guessed: no platform, no session.
  oclSession session;
  testing::internal::CaptureStderr();
  EXPECT_EQ(session.create({{"k", "__kernel void k() {}"}}), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no opencl platform found"), std::string::npos);
}

}  // namespace
}  // namespace zuv
