// The kernel wrappers on this machine, which has no CUDA device: refusals
// before any launch, failures reported as statuses, outputs untouched.

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/Cuda/kernels/DeviceImage.h"
#include "ZidaDuzuvuvaViv/Cuda/kernels/cuda_kor.h"
#include "ZidaDuzuvuvaViv/Cuda/kernels/cuda_kor_seamless.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// GPU headers over host memory: wrappers that refuse never touch it, and a
// launch without a device fails before any thread runs.
cv::cuda::GpuMat header(cv::Mat& m) { return cv::cuda::GpuMat(m.rows, m.cols, m.type(), m.data, m.step[0]); }

// An unsupported type is announced on stdout, while the refusals and launch failures in the next
// two tests are looked for on stderr, so moving the wrapper's message to another stream breaks
// this test.
TEST(CudaWrappers, AnUnsupportedSourceTypeIsPrintedAndLeavesTheOutput) {
  cv::Mat src(4, 4, CV_32FC1, cv::Scalar(1)), dst(4, 4, CV_8UC1, cv::Scalar(9)), map(4, 4, CV_32FC2, cv::Scalar(0));
  // The header points at dst's own pixels, so a write through d would show up in the last check.
  cv::cuda::GpuMat d = header(dst);
  CaptureStdout();
  EXPECT_NE(kor::cuda_kor::mapImageNorm(header(src), d, header(map), 1.0f), 0);
  EXPECT_NE(GetCapturedStdout().find("not supported mapImageNorm type"), std::string::npos);
  EXPECT_EQ(cv::countNonZero(dst != 9), 0);
}

TEST(CudaWrappers, WithoutADeviceEveryLaunchFailsAndSaysSo) {
  cv::Mat src(4, 4, CV_8UC1, cv::Scalar(1)), dst(4, 4, CV_8UC1, cv::Scalar(9)), map(4, 4, CV_32FC2, cv::Scalar(0));
  // The sizes agree with the 6 x 3 belt and 8 x 4 panorama passed below, so the calls get past the
  // size refusals and reach the launch, and the log has to say "failed".
  cv::Mat belt(3, 6, CV_32FC2, cv::Scalar(0.5f, 0.5f)), beltCopy(3, 6, CV_32FC2, cv::Scalar(0.5f, 0.5f));
  cv::Mat pano(4, 8, CV_32FC2, cv::Scalar(0.25f, 0.25f)), weight(4, 8, CV_32FC1, cv::Scalar(0.5f));
  cv::cuda::GpuMat d = header(dst), b = header(belt), c = header(beltCopy), p = header(pano);
  // One capture spans the five calls, which is why the log is searched for each wrapper's full
  // name afterwards.
  CaptureStderr();
  EXPECT_NE(kor::cuda_kor::mapImageNorm(header(src), d, header(map), 1.0f), 0);
  EXPECT_NE(kor::cuda_kor_seamless::mapMerge(b, p, c, 6, 3, 8, 4), 0);
  EXPECT_NE(kor::cuda_kor_seamless::filterFisheye2LineMap(b, c), 0);
  EXPECT_NE(kor::cuda_kor_seamless::gpu_getLineSphereMap(b, c, header(weight), p, p, 6, 3, 8, 4), 0);
  EXPECT_NE(kor::cuda_kor_seamless::convertFisheye2SphereMap_57KTo4K(p), 0);
  const std::string log = GetCapturedStderr();
  for (const char* who : {"kor::cuda_kor::mapImageNorm failed", "kor::cuda_kor_seamless::mapMerge failed",
                          "kor::cuda_kor_seamless::filterFisheye2LineMap failed",
                          "kor::cuda_kor_seamless::gpu_getLineSphereMap failed",
                          "kor::cuda_kor_seamless::convertFisheye2SphereMap_57KTo4K failed"})
    EXPECT_NE(log.find(who), std::string::npos) << who << "\n" << log;
  EXPECT_EQ(cv::countNonZero(dst != 9), 0);
  // NORM_INF is the largest absolute difference, so 0.0 means that no element of pano changed,
  // though it was handed to three of the wrappers.
  EXPECT_EQ(cv::norm(pano, cv::Mat(4, 8, CV_32FC2, cv::Scalar(0.25f, 0.25f)), cv::NORM_INF), 0.0);
}

TEST(CudaWrappers, MapsThatDoNotCoverTheWorkAreRefused) {
  // other has one row more than small, which is enough for the pair to be refused. The pixels of
  // grey stay unset, since the calls are expected to stop at its type.
  cv::Mat small(2, 2, CV_32FC2, cv::Scalar(0)), other(3, 2, CV_32FC2, cv::Scalar(0)), grey(2, 2, CV_8UC1);
  cv::Mat pano(4, 8, CV_32FC2, cv::Scalar(0)), weight(4, 8, CV_32FC1, cv::Scalar(0.5f));
  cv::cuda::GpuMat s = header(small), o = header(other), p = header(pano), g = header(grey);
  CaptureStderr();
  // The belt is larger than the maps, or the two filtered maps differ.
  EXPECT_EQ(kor::cuda_kor_seamless::mapMerge(s, p, s, 6, 3, 8, 4), kor::cuda::kRefused);
  EXPECT_EQ(kor::cuda_kor_seamless::filterFisheye2LineMap(s, o), kor::cuda::kRefused);
  // weight and pano do match the 8 x 4 given here, so the 2 x 2 maps against the stated 6 x 3 belt
  // are the mismatch under test.
  EXPECT_EQ(kor::cuda_kor_seamless::gpu_getLineSphereMap(s, s, header(weight), p, p, 6, 3, 8, 4),
            kor::cuda::kRefused);
  EXPECT_EQ(kor::cuda_kor_seamless::convertFisheye2SphereMap_57KTo4K(g), kor::cuda::kRefused);
  cv::cuda::GpuMat d = header(grey);
  EXPECT_EQ(kor::cuda_kor::mapImageNorm(g, d, header(grey), 1.0f), kor::cuda::kRefused);  // not a float map
  EXPECT_NE(GetCapturedStderr().find("refused"), std::string::npos);
}

TEST(CudaWrappers, DeviceImagesStayEmptyWithoutADevice) {
  kor::cuda::DeviceImage image;
  // After the failed upload both empty() and the matrix from gpu() must report nothing, and
  // downloading that empty matrix must in turn give an error status.
  EXPECT_NE(image.upload(cv::Mat(4, 4, CV_32FC2, cv::Scalar(1))), 0);
  EXPECT_TRUE(image.empty());
  EXPECT_TRUE(image.gpu().empty());
  EXPECT_NE(image.create(4, 4, CV_8UC1), 0);
  EXPECT_TRUE(image.empty());
  cv::Mat host;
  EXPECT_NE(kor::cuda::downloadFrom(image.gpu(), host), 0);
}

}  // namespace
