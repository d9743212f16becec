// The front that picks a blender by type code, the GPU stand-ins and the
// device queries (not under the sanitizer: the OpenCL runtime keeps memory
// of a refused context).

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderImpl.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBGR/TemplateBlenderBGR.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderRaw.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderGpu/GpuTemplateBlenders.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderNV12/TemplateBlenderNV12.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderYUV420P/TemplateBlenderYUV420P.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/test/blender_test_util.h"

namespace {

using namespace blendtest::common;

// A code with no blender behind it still gives a usable front: construction logs one message and
// leaves the implementation null, and later calls report failure through their return values.
TEST(Front, TypeCodes) {
  for (int code : {3, 6, 8, 12, 14, 16, 17, 18, -1}) {
    // The capture has to start before the constructor, which writes the message, and be read back
    // before the next code, because gtest allows one stderr capture at a time.
    CaptureStderr();
    kor::TemplateBlender front(code);
    const std::string log = GetCapturedStderr();
    EXPECT_EQ(front.implementation(), nullptr) << code;
    size_t n = 0;
    // Counts the occurrences, resuming one character past each hit; a silent constructor gives 0
    // and a doubled message 2, and both fail the check for exactly one.
    for (size_t at = log.find("not support blender type"); at != std::string::npos;
         at = log.find("not support blender type", at + 1)) {
      ++n;
    }
    EXPECT_EQ(n, 1u) << code;
    cv::Mat out(10, 20, CV_8UC1, cv::Scalar(7));
    EXPECT_FALSE(front.init(blendtest::twoLensOffset(kH, 2)));
    EXPECT_EQ(front.blendImage(cv::Mat(kH, 2 * kH, CV_8UC1), out), -1);
    EXPECT_EQ(front.stop(), -1);
  }
  // The mode given to the constructor, 7, must reach the implementation. A failed cast ends the
  // whole test at the ASSERT, before the null pointer is used.
  for (int code : {1, 5, 10}) {
    kor::TemplateBlender front(code, 7);
    auto impl = std::dynamic_pointer_cast<kor::CudaTemplateBlenderImpl>(front.implementation());
    ASSERT_NE(impl, nullptr) << code;
    EXPECT_EQ(impl->blenderType(), code);
    EXPECT_EQ(impl->outputMode(), 7);
  }
  // A class can't be stored as a value, so each row carries its dynamic_cast in a captureless
  // lambda, which converts to a plain function pointer.
  struct Cpu {
    int code;
    bool (*is)(kor::TemplateBlenderBase*);
  };
  const Cpu cpus[] = {
      {0, [](kor::TemplateBlenderBase* p) { return dynamic_cast<kor::TemplateBlenderBGR*>(p) != nullptr; }},
      {4, [](kor::TemplateBlenderBase* p) { return dynamic_cast<kor::TemplateBlenderNV12*>(p) != nullptr; }},
      {9, [](kor::TemplateBlenderBase* p) { return dynamic_cast<kor::TemplateBlenderYUV420P*>(p) != nullptr; }},
      {13, [](kor::TemplateBlenderBase* p) { return dynamic_cast<kor::TemplateBlenderRaw*>(p) != nullptr; }},
      {2, [](kor::TemplateBlenderBase* p) { return dynamic_cast<kor::OpenclTemplateBlenderBGR*>(p) != nullptr; }},
      {15, [](kor::TemplateBlenderBase* p) { return dynamic_cast<kor::OpenclTemplateBlenderRaw*>(p) != nullptr; }},
  };
  for (const Cpu& c : cpus) {
    kor::TemplateBlender front(c.code);
    EXPECT_TRUE(c.is(front.implementation().get())) << c.code;
    // With no second constructor argument, front and implementation must both report mode 0.
    EXPECT_EQ(front.outputMode(), 0);
    EXPECT_EQ(front.implementation()->outputMode(), 0);
  }
}

TEST(Front, InitIsTrueAfterLoggedSetUpFailures) {
  kor::TemplateBlender front(9);
  CaptureStderr();
  // Text that is no offset still yields true, so callers can't take init's result as proof of a
  // working set-up.
  EXPECT_TRUE(front.init("not an offset"));
  GetCapturedStderr();
  // The CUDA stand-in sets up and blends on the CPU.
  kor::TemplateBlender cuda(5);
  cuda.setOutputSize(kW, kPH);
  CaptureStderr();
  ASSERT_TRUE(cuda.init(blendtest::twoLensOffset(kH, 2)));
  GetCapturedStderr();
  // Both lenses see a uniform 150 and the output starts at 0, so reading 150 at the middle row (90
  // of 0 to 180) proves the pixel was written with its level kept.
  const cv::Mat y(kH, 2 * kH, CV_8UC1, cv::Scalar(150));
  cv::Mat out(kPH, kW, CV_8UC1, cv::Scalar(0));
  EXPECT_EQ(cuda.blendImage(y, out), 0);
  EXPECT_EQ(out.at<uint8_t>(90, 0), 150);
}

TEST(Front, DeviceQueriesWithoutGpus) {
  // No CUDA driver here; PoCL offers no GPU device.
  CaptureStdout();
  CaptureStderr();
  EXPECT_FALSE(kor::TemplateBlender::isCudaAvailable());
  const bool ocl = kor::TemplateBlender::isOpenclAvailable();
  GetCapturedStdout();
  const std::string err = GetCapturedStderr();
  EXPECT_FALSE(ocl);
  // Either outcome passes: without the context message the test only notes it, since the result
  // was already checked above.
  if (err.find("Failed creating the context") == std::string::npos) {
    GTEST_LOG_(INFO) << "no OpenCL platform at all";
  }
}

}  // namespace
