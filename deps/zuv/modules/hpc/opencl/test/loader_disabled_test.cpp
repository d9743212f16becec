/*
 * Checks that with OpenCL switched off the raw entries and oclSession::create throw CLException,
 * while isOpencl2Avaliable catches it, logs it and returns false. The message about the failed
 * load is expected from the first OpenCL call of the process, so nothing may call OpenCL before
 * this test.
 */
#include <gtest/gtest.h>

#include "hpc/opencl/oclSession.h"
#include "hpc/opencl/oclUtils.h"

namespace zuv {
namespace {

// ZUV_OPENCL_RUNTIME=disabled: every call raises; the message comes once.
TEST(OpenclLoader, DisabledRaisesFromEveryCall) {
  testing::internal::CaptureStderr();
  cl_uint count = 0;
  try {
    zuv::clGetPlatformIDs(0, nullptr, &count);
    ADD_FAILURE() << "no exception";
  } catch (const CLException& e) {
    EXPECT_EQ(e.message, "OpenCL function is not available");
    EXPECT_EQ(e.function, "clGetPlatformIDs");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to load opencl lib, opencl is forbidden\n");

  // A different entry throws too, but the failed load is not reported again.
  testing::internal::CaptureStderr();
  EXPECT_THROW(zuv::clFinish(nullptr), CLException);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // A session lets the exception through; the probe answers false.
  oclSession session;
  EXPECT_THROW(session.create({{"k", "__kernel void k() {}"}}), CLException);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(isOpencl2Avaliable());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("CLException:OpenCL function is not available openCL unspported!"), std::string::npos) << err;
}

}  // namespace
}  // namespace zuv
