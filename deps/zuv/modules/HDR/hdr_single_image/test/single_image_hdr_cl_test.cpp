#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "HDR/hdr_single_image/private/singleImageHdrCl.h"
#include "counting_opencl_fixture.h"
#include "hpc/opencl/oclPlanes.h"
#include "HDR/hdr_single_image/singleImageHdr.h"
#include "generator/raw_shot.h"

namespace {

TEST(SingleImageHdrCl, RowPitchRule) {
  EXPECT_EQ(zuv::singleImageHdrRowPitch(480, 64), 512);
  EXPECT_EQ(zuv::singleImageHdrRowPitch(1920, 64), 1920);
  EXPECT_EQ(zuv::singleImageHdrRowPitch(270, 1), 270);
  EXPECT_EQ(zuv::singleImageHdrRowPitch(480, 0), -1);  // no images over buffers
}

// Host rule of a linear clamp-to-edge read at the normalised coordinate (u, v)
// of a w x h plane.
float SampleLinear(const cv::Mat& plane, float u, float v) {
  const float fx = u * plane.cols - 0.5f, fy = v * plane.rows - 0.5f;
  const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  const float ax = fx - x0, ay = fy - y0;
  const auto at = [&](int x, int y) {
    return plane.at<float>(std::clamp(y, 0, plane.rows - 1), std::clamp(x, 0, plane.cols - 1));
  };
  return (1 - ax) * (1 - ay) * at(x0, y0) + ax * (1 - ay) * at(x0 + 1, y0) + (1 - ax) * ay * at(x0, y0 + 1) +
         ax * ay * at(x0 + 1, y0 + 1);
}

class KernelTest : public testing::Test {
 protected:
  void SetUp() override {
    session = std::make_shared<zuv::oclSession>();
    if (session->create(zuv::singleImageHdrClSources()) != 0) GTEST_SKIP() << "no OpenCL device";
    const cl_sampler_properties linear[] = {CL_SAMPLER_NORMALIZED_COORDS, CL_TRUE, CL_SAMPLER_ADDRESSING_MODE,
                                            CL_ADDRESS_CLAMP_TO_EDGE, CL_SAMPLER_FILTER_MODE, CL_FILTER_LINEAR, 0};
    const cl_sampler_properties nearest[] = {CL_SAMPLER_NORMALIZED_COORDS, CL_FALSE, CL_SAMPLER_ADDRESSING_MODE,
                                             CL_ADDRESS_CLAMP, CL_SAMPLER_FILTER_MODE, CL_FILTER_NEAREST, 0};
    cl_int error = 0;
    samplerL = zuv::clCreateSamplerWithProperties(session->clContext, linear, &error);
    ASSERT_EQ(error, 0);
    samplerN = zuv::clCreateSamplerWithProperties(session->clContext, nearest, &error);
    ASSERT_EQ(error, 0);
  }
  void TearDown() override {
    for (cl_mem m : images) zuv::clReleaseMemObject(m);
    if (samplerL) zuv::clReleaseSampler(samplerL);
    if (samplerN) zuv::clReleaseSampler(samplerN);
  }
  // A plain device image of one channel holding `host` (or empty when null).
  cl_mem Image(cv::Size size, cl_channel_type type, const cv::Mat* host) {
    const cl_image_format format{CL_R, type};
    cl_image_desc desc{};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = size.width;
    desc.image_height = size.height;
    cl_int error = 0;
    cl_mem image = zuv::clCreateImage(session->clContext, CL_MEM_READ_WRITE | (host ? CL_MEM_COPY_HOST_PTR : 0),
                                      &format, &desc, host ? host->data : nullptr, &error);
    EXPECT_EQ(error, 0);
    images.push_back(image);
    return image;
  }
  void Run(const char* name, std::vector<const void*> args, cv::Size size) {
    cl_kernel kernel = session->getKernel(name);
    ASSERT_NE(kernel, nullptr);
    for (cl_uint i = 0; i < args.size(); ++i) ASSERT_EQ(zuv::clSetKernelArg(kernel, i, sizeof(void*), args[i]), 0);
    const size_t global[2] = {size_t(size.width), size_t(size.height)};
    ASSERT_EQ(zuv::clEnqueueNDRangeKernel(session->commandQueue, kernel, 2, nullptr, global, nullptr, 0, nullptr,
                                          nullptr),
              0);
    ASSERT_EQ(zuv::clFinish(session->commandQueue), 0);
  }
  void Read(cl_mem image, cv::Mat& host) {
    const size_t origin[3] = {0, 0, 0}, region[3] = {size_t(host.cols), size_t(host.rows), 1};
    ASSERT_EQ(zuv::clEnqueueReadImage(session->commandQueue, image, CL_TRUE, origin, region, 0, 0, host.data, 0,
                                      nullptr, nullptr),
              0);
  }

  std::shared_ptr<zuv::oclSession> session;
  cl_sampler samplerL = nullptr, samplerN = nullptr;
  std::vector<cl_mem> images;
};

TEST_F(KernelTest, ThreeKernelsFollowTheirHostRules) {
  const cv::Size full(37, 23), work(8, 6);
  cv::RNG rng(7);
  cv::Mat src(full, CV_8U), illum(work, CV_8U), enh(work, CV_32F);
  rng.fill(src, cv::RNG::UNIFORM, 0, 256);
  rng.fill(illum, cv::RNG::UNIFORM, 0, 256);
  rng.fill(enh, cv::RNG::UNIFORM, 0.0, 400.0);  // some products pass 255
  src.row(3).setTo(0);                          // black pixels stay black
  cv::Mat illumF;
  illum.convertTo(illumF, CV_32F, 1.0 / 255.0);

  cl_mem srcImg = Image(full, CL_UNSIGNED_INT8, &src), iImg = Image(work, CL_UNORM_INT8, &illum);
  cl_mem eImg = Image(work, CL_FLOAT, &enh), reflImg = Image(full, CL_FLOAT, nullptr);
  cl_mem outImg = Image(full, CL_UNSIGNED_INT8, nullptr), fusedImg = Image(full, CL_UNSIGNED_INT8, nullptr);
  Run("calcReflect", {&srcImg, &iImg, &samplerN, &samplerL, &reflImg}, full);
  Run("calcEnhance", {&reflImg, &eImg, &samplerN, &samplerL, &outImg}, full);
  Run("calcReflectAndEnhance", {&srcImg, &iImg, &eImg, &samplerN, &samplerL, &fusedImg}, full);
  cv::Mat refl(full, CV_32F), out(full, CV_8U), fused(full, CV_8U);
  Read(reflImg, refl);
  Read(outImg, out);
  Read(fusedImg, fused);

  int clamped = 0;
  for (int y = 0; y < full.height; ++y) {
    for (int x = 0; x < full.width; ++x) {
      const float u = (x + 0.5f) / full.width, v = (y + 0.5f) / full.height;  // texel centres
      const float i = SampleLinear(illumF, u, v), e = SampleLinear(enh, u, v);
      const float c = src.at<uint8_t>(y, x);
      const float r = c / (i * 255.0f + 1.0f);
      ASSERT_NEAR(refl.at<float>(y, x), r, 0.01f * r + 1e-4f) << x << "," << y;
      const int expectEnh = std::clamp(int(refl.at<float>(y, x) * (e + 1.0f)), 0, 255);
      const int expectBoth = std::clamp(int(c * (e + 1.0f) / (i * 255.0f + 1.0f)), 0, 255);
      ASSERT_LE(std::abs(out.at<uint8_t>(y, x) - expectEnh), 1) << x << "," << y;
      ASSERT_LE(std::abs(fused.at<uint8_t>(y, x) - expectBoth), 1) << x << "," << y;
      if (c == 0) {
        ASSERT_EQ(out.at<uint8_t>(y, x), 0);
        ASSERT_EQ(fused.at<uint8_t>(y, x), 0);
      }
      if (expectBoth == 255 && c * (e + 1.0f) / (i * 255.0f + 1.0f) > 260.0f) {
        ++clamped;
        ASSERT_EQ(fused.at<uint8_t>(y, x), 255);
      }
    }
  }
  EXPECT_GT(clamped, 10);
  // The first column and row read the edge texel of the working image exactly.
  EXPECT_NEAR(refl.at<float>(0, 0), src.at<uint8_t>(0, 0) / (illum.at<uint8_t>(0, 0) + 1.0f), 1e-3f);
}

const cv::Mat& Frame() {
  static const cv::Mat frame = [] {
    korv::RawShotOptions options;
    options.rig = false;
    options.height = 480;
    options.ev = -2;
    return korv::MakeRawShot(options).developed;
  }();
  return frame;
}

// The facade set to BGRA frames at strength 0.4, soft.
void Configure(zuv::singleImageHdr& hdr, int computeType) {
  ASSERT_EQ(hdr.open(computeType).code, 0);
  hdr.setStrength(0.4f);
  hdr.setEffectLevel(zuv::kHdrSoft);
  ASSERT_EQ(hdr.setPixelFormat(zuv::kPixelBGRA32).code, 0);
}

cv::Mat Bgra(const cv::Mat& bgr) {
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

struct Difference {
  double beyondOneLevel;  // share of the values more than one level apart
  double mean;
  double max;
};

Difference Compare(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  d = d.reshape(1);
  const Difference result{cv::countNonZero(d > 1) / double(d.total()), cv::mean(d)[0], cv::norm(d, cv::NORM_INF)};
  std::printf("device vs cpu: %.4f of the values beyond one level, mean %.3f, max %.0f\n", result.beyondOneLevel,
              result.mean, result.max);
  return result;
}

class SingleImageHdrClDevice : public counting_opencl::Opencl2Test {};

TEST_F(SingleImageHdrClDevice, AWholeFrameRunsOnTheDeviceAndMatchesTheCpu) {
  zuv::singleImageHdr device, cpu;
  Configure(device, zuv::kComputeOpencl);
  Configure(cpu, zuv::kComputeCpu);
  const cv::Mat bgra = Bgra(Frame());
  cv::Mat expected;
  ASSERT_EQ(cpu.hdrVideoFrame(bgra, expected).code, 0);
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    counting_opencl::Count("clEnqueueNDRangeKernel");
    cv::Mat out;
    ASSERT_EQ(device.hdrVideoFrame(bgra, out).code, 0);
    EXPECT_EQ(counting_opencl::Calls(), 3) << "one fused launch a plane";
    EXPECT_EQ(device.computeType(), zuv::kComputeOpencl);
    ASSERT_EQ(out.size(), expected.size());
    ASSERT_EQ(out.type(), CV_8UC4);
    std::vector<cv::Mat> channels;
    cv::split(out, channels);
    EXPECT_EQ(cv::countNonZero(channels[3] != 255), 0) << "opaque alpha";
    // Within one level but where the CPU's 8-bit upscaled illumination and
    // the device's bilinear sample of it round apart (dark, strongly lifted
    // pixels).
    const Difference d = Compare(out, expected);
    EXPECT_LT(d.beyondOneLevel, 0.02);
    EXPECT_LT(d.mean, 0.2);
    EXPECT_LE(d.max, 8);
    EXPECT_GT(cv::norm(out, bgra, cv::NORM_L1) / double(out.total()), 10.0) << "the frame was enhanced";
  }
}

TEST_F(SingleImageHdrClDevice, AStillTakesTheTwoKernelRoad) {
  zuv::singleImageHdr device, cpu;
  Configure(device, zuv::kComputeOpencl);
  Configure(cpu, zuv::kComputeCpu);
  const cv::Mat bgra = Bgra(Frame());
  cv::Mat expected, out;
  ASSERT_EQ(cpu.hdrImage(bgra, expected).code, 0);
  counting_opencl::Count("clEnqueueNDRangeKernel");
  ASSERT_EQ(device.hdrImage(bgra, out).code, 0);
  EXPECT_EQ(counting_opencl::Calls(), 6) << "reflect, then enhance, a plane each";
  ASSERT_EQ(out.size(), expected.size());
  // The still's fusion is not renormalised (the CPU's is): near, not equal.
  const Difference d = Compare(out, expected);
  EXPECT_LT(d.mean, 1.5);
  EXPECT_LE(d.max, 16);
}

TEST_F(SingleImageHdrClDevice, DebugDumpsLogTheFirstValues) {
  // Blue rises by one a column, the illumination is black: the reflectance
  // of row 0 is the column number.
  const cv::Size full(128, 4), work(32, 2);
  cv::Mat frame(full, CV_8UC3, cv::Scalar(0, 50, 200)), grey(work, CV_8U, cv::Scalar(0));
  for (int x = 0; x < full.width; ++x)
    for (int y = 0; y < full.height; ++y) frame.at<cv::Vec3b>(y, x)[0] = uchar(x);
  zuv::singleImageHdrClImp imp;
  ASSERT_EQ(imp.init(full.width, full.height, work.width, work.height), 0);
  ASSERT_EQ(imp.uploadCalcReflectTexture(frame, grey), 0);
  ASSERT_EQ(imp.execCalcReflect(0), 0);
  ASSERT_EQ(imp.waitCompleted(), 0);

  testing::internal::CaptureStdout();
  std::vector<float> reflect, dumped;
  EXPECT_EQ(imp.downloadCalcReflectTexture(&reflect), 0);
  EXPECT_EQ(imp.dumpImg(imp.reflectPlanes[0].clImage, full.width, full.height, &dumped), 0);
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(reflect.size(), size_t(full.area()));
  for (int x = 0; x < full.width; ++x) ASSERT_FLOAT_EQ(reflect[size_t(x)], float(x)) << x;
  EXPECT_EQ(dumped, reflect);

  std::string values;
  for (int x = 0; x < 100; ++x) values += "[" + std::to_string(x) + ".000000]";
  EXPECT_NE(log.find("reflect data[ocl]|" + std::string(89, '=')), std::string::npos) << log;
  EXPECT_NE(log.find("reflect data[ocl]|WIDTH: 128 HEIGHT:4"), std::string::npos);
  EXPECT_NE(log.find("reflect data[ocl]|" + values + "\n"), std::string::npos) << "the first 100 values";
  EXPECT_NE(log.find("reflect data[ocl]|" + std::string(90, '=')), std::string::npos);
  EXPECT_NE(log.find(std::string(34, '=') + "cl dump data" + std::string(38, '=')), std::string::npos);
  EXPECT_NE(log.find(" I singleImageHdrCl.cpp:"), std::string::npos);
  EXPECT_EQ(log.find(" E singleImageHdrCl.cpp:"), std::string::npos) << "debug lines are info lines";
}

// Set-ups of a device that can make neither images over buffers nor plain
// device images: the SVM road forced where the device has no images over
// buffers, or a device whose every image creation fails.
struct NoImages {
  bool forceSvm;
  const char* failing;
};
void PrintTo(const NoImages& c, std::ostream* os) { *os << (c.forceSvm ? "svm forced" : c.failing); }

class SingleImageHdrClRefusal : public counting_opencl::Opencl2Test,
                                public testing::WithParamInterface<NoImages> {
 protected:
  void SetUp() override {
    counting_opencl::Opencl2Test::SetUp();
    if (IsSkipped()) return;
    zuv::singleImageHdrClImp probe;
    ASSERT_EQ(probe.create(zuv::singleImageHdrClSources()), 0);
    if (GetParam().forceSvm && probe.imagePitchAlignment != 0) GTEST_SKIP() << "this device makes images over buffers";
  }
  // Arms the device's refusal for the next set-up.
  void Refuse() {
    zuv::oclUtils::forceSvmImagesForTesting(GetParam().forceSvm);
    if (*GetParam().failing) counting_opencl::Fail(GetParam().failing, 1);
  }
};

TEST_P(SingleImageHdrClRefusal, AutoGivesWayToTheCpu) {
  zuv::singleImageHdr hdr, cpu;
  Configure(hdr, zuv::kComputeAuto);
  if (hdr.computeType() != zuv::kComputeOpencl) GTEST_SKIP() << "no OpenCL 2 device";
  Configure(cpu, zuv::kComputeCpu);
  const cv::Mat bgra = Bgra(Frame());
  cv::Mat out, expected;
  Refuse();
  ASSERT_EQ(hdr.hdrVideoFrame(bgra, out).code, 0);
  EXPECT_EQ(hdr.computeType(), zuv::kComputeCpu);
  EXPECT_EQ(counting_opencl::LiveObjects(), 0) << "the refused set-up holds nothing";
  ASSERT_EQ(cpu.hdrVideoFrame(bgra, expected).code, 0);
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0);  // the settings came along
  ASSERT_EQ(hdr.hdrVideoFrame(bgra, out).code, 0);
  EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0);
}

TEST_P(SingleImageHdrClRefusal, ExplicitOpenclRefusesAndRetries) {
  Refuse();
  // The set-up refuses and holds nothing afterwards.
  zuv::singleImageHdrClImp imp;
  EXPECT_NE(imp.init(640, 320, 480, 240), 0);
  EXPECT_EQ(imp.illumination.clImage, nullptr);
  EXPECT_EQ(imp.srcPlanes[0].memPtr, nullptr);
  EXPECT_EQ(imp.srcPlanes[0].clImage, nullptr);
  EXPECT_EQ(imp.samplerL, nullptr);
  imp.releaseResources();  // a second release frees nothing

  zuv::singleImageHdr hdr;
  ASSERT_EQ(hdr.open(zuv::kComputeOpencl).code, 0);
  cv::Mat out(4, 4, CV_8UC3, cv::Scalar::all(7));
  for (int attempt = 0; attempt < 2; ++attempt) {
    Refuse();
    const zuv::Status s = hdr.hdrVideoFrame(Frame(), out);
    EXPECT_EQ(s.code, -1);
    EXPECT_EQ(s.message, "opencl init fail");
    EXPECT_EQ(out.size(), cv::Size(4, 4));
    EXPECT_EQ(hdr.computeType(), zuv::kComputeOpencl);
  }
  // Once the device can make images again, the next frame sets it up.
  zuv::oclUtils::forceSvmImagesForTesting(false);
  counting_opencl::Fail("", 0);
  EXPECT_EQ(hdr.hdrVideoFrame(Frame(), out).code, 0);
  EXPECT_EQ(out.size(), Frame().size());
}

INSTANTIATE_TEST_SUITE_P(NoImagesOnTheDevice, SingleImageHdrClRefusal,
                         testing::Values(NoImages{true, ""}, NoImages{false, "clCreateImage"}),
                         [](const testing::TestParamInfo<NoImages>& info) {
                           return info.param.forceSvm ? std::string("NoImagesOverBuffers")
                                                      : std::string("NoPlainImages");
                         });

}  // namespace
