// The CUDA template blender on a machine without a CUDA device: init logs
// and keeps the host state, the getters hand out empty images, and codes
// 1, 5 and 10 blend generated frames exactly as the CPU codes 0, 4 and 9.

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/Cuda/test/blender_test_util.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderGpu/GpuTemplateBlenders.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

namespace {

using namespace cudatest;

constexpr int kW = 256, kH = 128;

cv::Mat rotation(float z, float x) {
  cv::Mat r = cv::Mat::eye(3, 3, CV_32F);
  kor::rotateZ(z, r.ptr<float>());
  kor::rotateX(x, r.ptr<float>());
  return r;
}

// Method 1 is the cube layout, the one that draws a logo without colour
// adjustment.
std::vector<cv::Mat> blend(int code, const Footage& f, const cv::Mat& rot, bool logo, int method = 0) {
  kor::TemplateBlender front(code);
  front.setOutputSize(kW, kH);
  front.setBlendMethod(method);
  EXPECT_TRUE(front.init(f.offset));
  if (!rot.empty()) front.setRotationMatrix(rot);
  if (logo) front.setLogoImage(cv::Mat(40, 40, CV_8UC3, cv::Scalar(255, 0, 255)));
  const int cpu = code == 1 ? 0 : code == 5 ? 4 : code == 10 ? 9 : code;
  std::vector<cv::Mat> in = inputPlanes(f, cpu);
  std::vector<cv::Mat> out = outputPlanes(cpu, kW, kH);
  if (cpu == 0) {
    EXPECT_EQ(front.blendImage(in[0], out[0]), 0) << code;
  } else {
    EXPECT_EQ(front.blendImage(in, out), 0) << code;
  }
  return out;
}

TEST(CudaTemplateBlender, BlendsGeneratedFramesAsTheCpuCodes) {
  const Footage f = makeFootage(256, 13);
  const cv::Mat turned = rotation(25.0f, 10.0f);
  const std::pair<int, int> codes[] = {{1, 0}, {5, 4}, {10, 9}};
  for (const auto& [gpu, cpu] : codes) {
    const std::vector<cv::Mat> want = blend(cpu, f, turned, false);
    EXPECT_TRUE(samePlanes(blend(gpu, f, turned, false), want)) << gpu;
    // The rotation reached the CPU blend, and a logo has no effect.
    EXPECT_FALSE(samePlanes(blend(gpu, f, cv::Mat(), false), want)) << gpu;
    EXPECT_TRUE(samePlanes(blend(gpu, f, turned, true, 1), blend(cpu, f, turned, false, 1))) << gpu;
  }
  // The CPU code does draw the logo.
  EXPECT_FALSE(samePlanes(blend(0, f, turned, true, 1), blend(0, f, turned, false, 1)));
}

TEST(CudaTemplateBlender, WithoutADeviceInitLogsAndTheGettersAreEmpty) {
  const Footage f = makeFootage(128, 13);
  cv::Mat host(2, 2, CV_8UC1, cv::Scalar(1));
  // A non-empty header to see the getters clear it.
  const cv::cuda::GpuMat filled(2, 2, CV_8UC1, host.data, host.step[0]);
  kor::CudaTemplateBlenderImpl b;
  b.setOutputSize(kW, kH);
  auto getters = [&](const char* when) {
    using Getter = void (kor::CudaTemplateBlenderImpl::*)(cv::OutputArray);
    for (Getter g : {&kor::CudaTemplateBlenderImpl::getLeftAlpha, &kor::CudaTemplateBlenderImpl::getRightAlpha,
                     &kor::CudaTemplateBlenderImpl::getLeftMap, &kor::CudaTemplateBlenderImpl::getRightMap}) {
      cv::cuda::GpuMat out = filled;
      (b.*g)(out);
      EXPECT_TRUE(out.empty()) << when;
      cv::Mat notGpu = host.clone();
      captureLog();
      (b.*g)(notGpu);
      EXPECT_NE(capturedLog().find("needs a cv::cuda::GpuMat output"), std::string::npos) << when;
      EXPECT_EQ(notGpu.at<uint8_t>(0, 0), 1) << when;
    }
  };
  getters("before init");
  captureLog();
  EXPECT_TRUE(b.init(f.offset));
  const std::string log = capturedLog();
  EXPECT_NE(log.find("kor::CudaTemplateBlenderImpl::init no device copies"), std::string::npos) << log;
  EXPECT_FALSE(b.deviceReady());
  EXPECT_TRUE(b.getMaps().empty());
  EXPECT_TRUE(b.getSphereMap().empty());
  EXPECT_TRUE(b.getAlphaLevels().empty());
  EXPECT_TRUE(b.haveMaps());  // the host state the CPU blend uses
  getters("after init");
  b.selectLevel(0);
  getters("after selectLevel");
  // A rotation without a device: kept on the host, no device copy.
  captureLog();
  b.setRotationMatrix(rotation(10.0f, 0.0f));
  EXPECT_NE(capturedLog().find("no device copy of the rotation"), std::string::npos);
  const cv::Mat kept = b.rotationMatrix().clone();
  EXPECT_FALSE(kept.empty());
  EXPECT_TRUE(b.deviceRotation().empty());
  // A device rotation is shared as it is; without a device it cannot be
  // read back, and the CPU blend keeps the rotation it had.
  cv::Mat other = rotation(40.0f, 5.0f);
  const cv::cuda::GpuMat shared(3, 3, CV_32F, other.data, other.step[0]);
  captureLog();
  b.setRotationMatrix(shared);
  EXPECT_NE(capturedLog().find("could not read the device rotation back"), std::string::npos);
  EXPECT_EQ(b.deviceRotation().data, shared.data);
  EXPECT_EQ(cv::norm(b.rotationMatrix(), kept, cv::NORM_INF), 0.0);
}

TEST(CudaTemplateBlender, OneLensGivesEmptyImagesAndABadOffsetFails) {
  const Footage f = makeFootage(128, 13);
  kor::OffsetParams p;
  p.parse(f.offset);
  std::string one;
  p.toStringForLenses(one, {true, false});
  ASSERT_EQ(one.rfind("1_", 0), 0u) << one;
  kor::CudaTemplateBlenderImpl b;
  b.setOutputSize(kW, kH);
  b.init(one);
  cv::cuda::GpuMat out;
  b.getRightMap(out);
  EXPECT_TRUE(out.empty());
  captureLog();
  EXPECT_FALSE(b.init("not an offset"));
  EXPECT_NE(capturedLog().find("gives no usable lens"), std::string::npos);
}

}  // namespace
