// The CUDA seamless blender on a machine without a CUDA device: inputs of
// the wrong kind, a refused init, refused frames, the getters' rules, and
// the inherited CPU blend of generated frames.

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/Cuda/test/blender_test_util.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/SeamlessBlender.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/private/GpuSeamlessBlenders.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

namespace {

using namespace cudatest;

constexpr int kW = 256, kH = 128;

// Takes the base class so that the CUDA and the CPU blender get identical settings. The tests call
// it before init.
void configure(kor::SeamlessBlenderBase& b, int code) {
  b.setBlenderType(code);
  b.setStitchMode(4);
  b.setScaleLevel(0);
  b.setOutputSize(kW, kH);
}

// Wraps host memory in a GpuMat header without copying. That is enough for checks on pointers,
// emptiness and refusals, but m has to outlive the header.
cv::cuda::GpuMat header(cv::Mat& m) { return cv::cuda::GpuMat(m.rows, m.cols, m.type(), m.data, m.step[0]); }

TEST(CudaSeamlessBlender, HostImagesAreTheWrongInput) {
  kor::CudaSeamlessBlenderImpl b;
  const cv::Mat frame(64, 128, CV_8UC1, cv::Scalar(9));
  struct Case {
    const char* who;
    int (*call)(kor::CudaSeamlessBlenderImpl&, const cv::Mat&);
  };
  // The lambdas capture nothing, so they convert to plain function pointers and the one-image and
  // two-image overloads of setFrame fit in one table.
  const Case cases[] = {
      {"kor::CudaSeamlessBlenderImpl::setImage", [](auto& s, const cv::Mat& m) { return s.setImage(m); }},
      {"kor::CudaSeamlessBlenderImpl::setFrame",
       [](auto& s, const cv::Mat& m) { return s.setFrame(cv::InputArray(m)); }},
      {"kor::CudaSeamlessBlenderImpl::setFrame", [](auto& s, const cv::Mat& m) { return s.setFrame(m, m); }},
  };
  for (const Case& c : cases) {
    captureLog();
    EXPECT_EQ(c.call(b, frame), -1) << c.who;
    const std::string log = capturedLog();
    // The name and the message are joined without a separator, because that is how the log line is
    // expected to read.
    EXPECT_NE(log.find(std::string(c.who) + "wrong input!"), std::string::npos) << log;
  }
  // A list of host images is no list of GPU images either.
  captureLog();
  EXPECT_EQ(b.setImage(std::vector<cv::Mat>{frame}), -1);
  EXPECT_NE(capturedLog().find("setImagewrong input!"), std::string::npos);
}

TEST(CudaSeamlessBlender, WithoutADeviceInitFailsAndFramesAreRefused) {
  const Footage f = makeFootage(256, 13);
  kor::CudaSeamlessBlenderImpl b;
  configure(b, 5);
  captureLog();
  EXPECT_EQ(b.init(f.offset), -1);
  EXPECT_NE(capturedLog().find("kor::CudaSeamlessBlenderImpl::init could not put the maps on the device"),
            std::string::npos);
  EXPECT_FALSE(b.deviceReady());
  // Runs after the failed init to show that this further set-up does not make the blender accept
  // frames.
  b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
  cv::Mat grey(256, 512, CV_8UC1, cv::Scalar(100));
  const cv::cuda::GpuMat g = header(grey);
  // One capture spans all three refused calls, so the log can be checked for a single refusal
  // line.
  captureLog();
  EXPECT_EQ(b.setFrame(g), -1);
  EXPECT_EQ(b.setImage(g), -1);
  EXPECT_EQ(b.setFrame(g, g), -1);
  const std::string log = capturedLog();
  const size_t first = log.find("refused: init did not put the maps on the device");
  EXPECT_NE(first, std::string::npos) << log;
  // The search resumes one character past the start of the first match, so it can only find a
  // second refusal.
  EXPECT_EQ(log.find("refused", first + 1), std::string::npos) << "logged once: " << log;
  // The comparison marks pixels that are no longer 100, so a count of zero means the refused
  // frames were not written to.
  EXPECT_EQ(cv::countNonZero(grey != 100), 0);
  // A map handed in now is not taken.
  cv::Mat map(2 * kH, kW, CV_32FC2, cv::Scalar(0.5f, 0.5f));
  b.setFisheye2SphereMap(header(map));
  EXPECT_TRUE(b.fisheye2SphereMap().empty());
}

TEST(CudaSeamlessBlender, GettersFollowTheirFlagsAndOutputKinds) {
  const Footage f = makeFootage(128, 13);
  kor::CudaSeamlessBlenderImpl b;
  configure(b, 1);
  // The result is not checked: without a device init returns -1, and the getters are tested in
  // that state.
  b.init(f.offset);
  cv::Mat host(2, 2, CV_8UC1, cv::Scalar(1));
  const cv::cuda::GpuMat filled = header(host);
  // A non-zero flag leaves every output as it is.
  cv::cuda::GpuMat out = filled;
  b.getLeftMap(out, 1);
  b.getRightMap(out, 2);
  b.getLeftTemplateAlpha(out, 1);
  b.getRightTemplateAlpha(out, 1);
  // Comparing the data pointer shows that the header was neither cleared nor pointed at another
  // buffer.
  EXPECT_EQ(out.data, filled.data);
  // Flag 0: the views, empty here.
  b.getLeftMap(out);
  EXPECT_TRUE(out.empty());
  out = filled;
  b.getRightTemplateAlpha(out, 0);
  EXPECT_TRUE(out.empty());
  // Starts with three filled entries so that clearing the list can be seen.
  std::vector<cv::cuda::GpuMat> list(3, filled);
  b.getLeftTemplateAlpha(list, 0);
  EXPECT_TRUE(list.empty());  // one entry per level on the device: none
  // The template alpha getters leave outputs of other kinds.
  cv::Mat notGpu = host.clone();
  b.getLeftTemplateAlpha(notGpu, 0);
  EXPECT_EQ(notGpu.at<uint8_t>(0, 0), 1);
  std::vector<cv::Mat> hostList(2, host);
  b.getRightTemplateAlpha(hostList, 0);
  EXPECT_EQ(hostList.size(), 2u);
}

TEST(CudaSeamlessBlender, BlendsGeneratedFramesAsTheCpuCodes) {
  const Footage f = makeFootage(256, 13);
  cv::Mat turned = cv::Mat::eye(3, 3, CV_32F);
  kor::rotateZ(20.0f, turned.ptr<float>());
  // Each pair is the CUDA code and the CPU code of the same layout: packed BGR, Y with interleaved
  // UV, and three planes.
  const std::pair<int, int> codes[] = {{1, 0}, {5, 4}, {10, 9}};
  for (const auto& [gpu, cpu] : codes) {
    std::vector<cv::Mat> planes[2];
    // Pass 0 runs the CUDA code and pass 1 the CPU code, on the same footage and rotation.
    for (int k = 0; k < 2; ++k) {
      kor::SeamlessBlender front(k == 0 ? gpu : cpu, 0);
      configure(*front.implementation(), k == 0 ? gpu : cpu);
      front.init(f.offset);
      front.setRotationMatrix(turned);
      // Planes are chosen by the CPU code in both passes, since the helpers match only 0 and 4.
      // Given code 5 they would return three planes instead of two.
      const std::vector<cv::Mat> in = inputPlanes(f, cpu);
      planes[k] = outputPlanes(cpu, kW, kH);
      if (cpu == 0) {
        ASSERT_EQ(front.implementation()->blendImageWithNotSetImage(in[0], planes[k][0]), 0);
      } else {
        ASSERT_EQ(front.implementation()->blendImageWithNotSetImage(in, planes[k]), 0);
      }
    }
    // Output planes start at zero, so two blends that wrote nothing would compare equal. This
    // check rules that out.
    EXPECT_GT(cv::norm(planes[0][0], cv::NORM_L1), 0.0) << gpu;
    EXPECT_TRUE(samePlanes(planes[0], planes[1])) << gpu;
  }
}

}  // namespace
