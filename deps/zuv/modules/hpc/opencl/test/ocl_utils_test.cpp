/*
 * Checks the OpenCL 2 availability probe and the helpers that fill and release memory descriptors,
 * on a real device. One descriptor is passed through successive create and release calls, and its
 * kind, pitch and handles are inspected after them. Some steps overwrite the session's pitch
 * alignment to reach a chosen branch, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "hpc/opencl/oclUtils.h"
#include "ocl_test_util.h"

namespace zuv {
namespace {

// Sessions need at least one source to build, so this supplies the smallest useful kernel; it is
// not run here.
const char* kNopSource = "__kernel void nop(__global int* out) { out[0] = 0; }";


TEST(OclUtils, ProbeAnswersForTheConfiguredDevice) {
  auto session = test::MakeSession({{"nop", kNopSource}});
  if (!session) GTEST_SKIP() << "no OpenCL device";
  // The decision table over versions and SVM answers runs on the fake
  // runtime (loader_partial_test); here the real device's known answer:
  // PoCL is OpenCL 3.0 with coarse-grained SVM buffers, so it counts.
  if (session->deviceVersion.find("PoCL") == std::string::npos) GTEST_SKIP() << session->deviceVersion;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(session->deviceVersion.rfind("OpenCL 3.0 PoCL", 0), 0u) << session->deviceVersion;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(isOpencl2Avaliable());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("openCL is unspported"), std::string::npos) << err;

  // No device of the asked type: false with the device line.
  const char* saved = std::getenv("ZUV_OPENCL_DEVICE_TYPE");
  const std::string restore = saved ? saved : "";
  setenv("ZUV_OPENCL_DEVICE_TYPE", "gpu", 1);
  cl_device_id gpu = nullptr;
  // Asks the session's own platform first, so the failure is expected only where no GPU is found.
  if (clGetDeviceIDs(session->platformId, CL_DEVICE_TYPE_GPU, 1, &gpu, nullptr) != CL_SUCCESS) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(isOpencl2Avaliable());
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find("clGetDeviceIDs fail:-1 count:0"), std::string::npos) << line;
  }
  setenv("ZUV_OPENCL_DEVICE_TYPE", restore.c_str(), 1);
}

TEST(OclUtils, DescriptorsAreMadeAndReleased) {
  auto session = test::MakeSession({{"nop", kNopSource}});
  if (!session) GTEST_SKIP() << "no OpenCL device";
  oclUtils::MemDesc desc;
  oclUtils::releaseMem(desc, *session);  // empty: nothing to do
  EXPECT_EQ(desc.memKind, 0);

  // Rows are tightly packed: 10 pixels * 3 channels * 1 byte = 30.
  ASSERT_EQ(oclUtils::createDeviceImg(10, 4, 3, CL_MEM_READ_WRITE, CL_UNSIGNED_INT8, *session, desc), 0);
  EXPECT_EQ(desc.memKind, 4);
  EXPECT_EQ(desc.rowPitch, 30);
  EXPECT_EQ(desc.bytesPerChannel, 1);
  EXPECT_NE(desc.clImage, nullptr);
  oclUtils::releaseMem(desc, *session);
  EXPECT_EQ(desc.clImage, nullptr);
  EXPECT_EQ(desc.memKind, 0);

  EXPECT_EQ(oclUtils::createDeviceImg(10, 4, 1, CL_MEM_READ_WRITE, CL_UNSIGNED_INT16, *session, desc), -1);
  testing::internal::CaptureStdout();
  // Three channels work for a device image but are refused for an SVM one; five are refused for a
  // device image too. Output is captured only to keep it out of the test log.
  EXPECT_EQ(oclUtils::createSvmImg(10, 4, 3, CL_MEM_READ_WRITE, CL_UNSIGNED_INT8, *session, desc), -1);
  EXPECT_EQ(oclUtils::createDeviceImg(10, 4, 5, CL_MEM_READ_WRITE, CL_FLOAT, *session, desc), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(desc.clImage, nullptr);

  const uint32_t reported = session->imagePitchAlignment;
  // A zero alignment must be refused before any memory is attached to the descriptor.
  session->imagePitchAlignment = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(oclUtils::createSvmImg(100, 4, 1, CL_MEM_READ_WRITE, CL_FLOAT, *session, desc), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("pitch alignment is 0"), std::string::npos);
  EXPECT_EQ(desc.memPtr, nullptr);
  session->imagePitchAlignment = reported;

  if (!session->svmCapabilities) GTEST_SKIP() << "no shared virtual memory";
  ASSERT_EQ(oclUtils::createSvmBuffer(4096, CL_MEM_READ_WRITE, *session, desc), 0);
  EXPECT_EQ(desc.memKind, 1);
  EXPECT_EQ(desc.memSize, 4096);
  EXPECT_NE(desc.memPtr, nullptr);
  EXPECT_NE(desc.clBuffer, nullptr);
  oclUtils::releaseMem(desc, *session);
  EXPECT_EQ(desc.memPtr, nullptr);
  // Waits for anything the release may have queued before moving on.
  clFinish(session->commandQueue);

  if (session->imagePitchAlignment == 0) return;
  // The alignment counts pixels, not bytes: 100 rounds up to 128 pixels, and 128 * 4 bytes gives
  // 512. Rounding the 400 bytes to 64 would give 448.
  session->imagePitchAlignment = 64;
  ASSERT_EQ(oclUtils::createSvmImg(100, 4, 1, CL_MEM_READ_WRITE, CL_FLOAT, *session, desc), 0);
  EXPECT_EQ(desc.rowPitch, 512);
  EXPECT_EQ(desc.memKind, 2);
  oclUtils::releaseMem(desc, *session);
}

}  // namespace
}  // namespace zuv
