/*
 * Runs the OpenCL colour conversions and their CPU twins on the same pictures and requires
 * identical samples, with fixed colours as an outside anchor for both. Conversions() wraps the
 * conversion functions behind one set of callables, so the first two tests loop over both layouts,
 * both ranges and both sample widths. A test builds a BGR image, encodes it into a Frame or into
 * OpenCL buffers, compares the planes, and in the comparison tests decodes them again. The last
 * test feeds refused arguments and checks that the luma plane keeps its bytes. Parts that need a
 * device are guarded by HaveOpencl().
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include "hpc/opencl/runtime/opencl_stub/opencl_core.h"
#include "hpc/opencl/yuvConvert.h"
#include "hpc/opencl/yuvConvertCpu.h"
#include "yuv_test_frame.h"

namespace zuv {
namespace {

using test::Frame;
using test::RandomBgr;

// One entry pair of the table below, both back ends.
struct Conversion {
  // Doubles as the lookup key: the colour table in KnownColoursOnBothBackEnds selects a conversion
  // by this exact text.
  const char* name;
  bool nv12;
  // CV_8U or CV_16U. The tests derive the BGR type and the bytes per sample from it, so it has to
  // agree with the T given to the macro.
  int depth;
  // The CPU callables take no line size, since they read it from the Frame, in bytes.
  std::function<int32_t(const cv::Mat&, Frame&)> cpuEncode;
  std::function<int32_t(Frame&, cv::Mat&)> cpuDecode;
  std::function<int32_t(const cv::UMat&, void**, Frame&, int)> oclEncode;  // planes: host pointers or cl_mem
  // The trailing int is the line size for the NV12 entries. The planar ones ignore it and pass the
  // Frame's three line sizes.
  std::function<int32_t(void**, Frame&, cv::UMat&, int)> oclDecode;
};

// Views a plane's bytes as samples of type T without copying. T has to match the sampleBytes the
// Frame was built with, while f.lines stays in bytes whatever T is.
template <typename T>
T* P(Frame& f, int i) {
  return reinterpret_cast<T*>(f.data(i));
}

// Builds the list afresh on each call. The lambdas capture nothing, so the entries share no state
// and can be called in any order on any Frame of the matching layout and sample size.
std::vector<Conversion> Conversions() {
  std::vector<Conversion> list;
// Adds one entry whose four lambdas fit the NV12 functions to the signatures in Conversion. These
// functions take a single line size for both planes, which works because Frame gives the Y and UV
// planes of an NV12 picture the same one.
#define NV12_CASE(NAME, T, CPU_ENC, CPU_DEC, OCL_ENC, OCL_DEC, DEPTH)                                           \
  list.push_back({NAME, true, DEPTH,                                                                              \
                  [](const cv::Mat& bgr, Frame& f) {                                                              \
                    return CPU_ENC(bgr, P<T>(f, 0), P<T>(f, 1), f.width, f.lines[0], f.height);                   \
                  },                                                                                              \
                  [](Frame& f, cv::Mat& bgr) {                                                                    \
                    return CPU_DEC(P<T>(f, 0), P<T>(f, 1), bgr, f.width, f.lines[0], f.height);                   \
                  },                                                                                              \
                  [](const cv::UMat& bgr, void** planes, Frame& f, int line) {                                   \
                    return OCL_ENC(bgr, planes[0], planes[1], f.width, line, f.height, planes == nullptr);        \
                  },                                                                                              \
                  [](void** planes, Frame& f, cv::UMat& bgr, int line) {                                         \
                    return OCL_DEC(planes[0], planes[1], bgr, f.width, line, f.height, 0);                        \
                  }})
// The planar functions take three line sizes, so the whole f.lines array goes through and the int
// parameter is left unnamed. The closing 0 is kYuvHostMemory, so these entries need host pointers
// in planes.
#define PLANAR_CASE(NAME, T, CPU_ENC, CPU_DEC, OCL_ENC, OCL_DEC, DEPTH)                                         \
  list.push_back({NAME, false, DEPTH,                                                                             \
                  [](const cv::Mat& bgr, Frame& f) {                                                              \
                    return CPU_ENC(bgr, P<T>(f, 0), P<T>(f, 1), P<T>(f, 2), f.width, f.lines, f.height);          \
                  },                                                                                              \
                  [](Frame& f, cv::Mat& bgr) {                                                                    \
                    return CPU_DEC(P<T>(f, 0), P<T>(f, 1), P<T>(f, 2), bgr, f.width, f.lines, f.height);          \
                  },                                                                                              \
                  [](const cv::UMat& bgr, void** planes, Frame& f, int) {                                        \
                    return OCL_ENC(bgr, planes[0], planes[1], planes[2], f.width, f.lines, f.height, 0);          \
                  },                                                                                              \
                  [](void** planes, Frame& f, cv::UMat& bgr, int) {                                              \
                    return OCL_DEC(planes[0], planes[1], planes[2], bgr, f.width, f.lines, f.height, 0);          \
                  }})
  // Limited and full range functions share their signatures, so the compiler accepts one in place
  // of the other. The fixed colours in the first test are what tells the encoders apart: pure blue
  // gives luma 41 in limited range and 29 in full range.
  NV12_CASE("NV12 limited", uint8_t, cpuBGR2YUV420sp, cpuYUV420sp2BGR, oclBGR2YUV420sp, oclYUV420sp2BGR, CV_8U);
  NV12_CASE("NV12 full", uint8_t, cpuBGR2YUVJ420sp, cpuYUVJ420sp2BGR, oclBGR2YUVJ420sp, oclYUVJ420sp2BGR, CV_8U);
  NV12_CASE("NV12 full 10-bit", uint16_t, cpuBGR2YUVJ420sp10, cpuYUVJ420sp2BGR10, oclBGR2YUVJ420sp10,
            oclYUVJ420sp2BGR10, CV_16U);
  PLANAR_CASE("planar limited", uint8_t, cpuBGRToYUV420P, cpuYUV420PToBGR, oclBGRToYUV420P, oclYUV420PToBGR, CV_8U);
  PLANAR_CASE("planar full", uint8_t, cpuBGRToYUVJ420P, cpuYUVJ420PToBGR, oclBGRToYUVJ420P, oclYUVJ420PToBGR, CV_8U);
  PLANAR_CASE("planar full 10-bit", uint16_t, cpuBGRToYUVJ420P10, cpuYUVJ420PToBGR10, oclBGRToYUVJ420P10,
              oclYUVJ420PToBGR10, CV_16U);
#undef NV12_CASE
#undef PLANAR_CASE
  return list;
}

// Both conditions count: a runtime can be present while OpenCV has its use of OpenCL switched off,
// as the last test does on purpose.
bool HaveOpencl() { return cv::ocl::haveOpenCL() && cv::ocl::useOpenCL(); }

// Checks encoding against numbers that come from neither back end, so an error shared by both
// would still show. Full-range blue, for example, has luma 0.114 * 255 = 29.07, stored as 29, and
// U = 128 + 0.5 * 255 = 255.5, which is held at 255.
TEST(YuvConvert, KnownColoursOnBothBackEnds) {
  struct Case {
    const char* conversion;  // name in Conversions()
    int b, g, r;
    // On the scale of the conversion's samples: up to 255 for 8 bits, up to 1023 with neutral
    // chroma at 512 for 10 bits.
    int y, u, v;
  } cases[] = {
      {"planar limited", 255, 255, 255, 235, 128, 128}, {"planar limited", 0, 0, 0, 16, 128, 128},
      {"planar limited", 255, 0, 0, 41, 240, 110},      {"planar full", 255, 255, 255, 255, 128, 128},
      {"planar full", 0, 0, 0, 0, 128, 128},            {"planar full", 255, 0, 0, 29, 255, 107},
      {"NV12 limited", 255, 0, 0, 41, 240, 110},        {"NV12 full", 255, 0, 0, 29, 255, 107},
      {"planar full 10-bit", 1023, 0, 0, 117, 1023, 429}, {"NV12 full 10-bit", 1023, 0, 0, 117, 1023, 429},
      {"NV12 full 10-bit", 1023, 1023, 1023, 1023, 512, 512},
  };
  const bool opencl = HaveOpencl();
  for (const Conversion& conv : Conversions()) {
    for (const Case& c : cases) {
      // Converting one side to std::string compares the text; two plain char pointers would
      // compare addresses. A case whose name matches no conversion is never run.
      if (conv.name != std::string(c.conversion)) continue;
      SCOPED_TRACE(testing::Message() << conv.name << " bgr " << c.b << "," << c.g << "," << c.r);
      // A single colour over one 2x2 block, so the one chroma sample is the same whichever pixel
      // supplies it. Where chroma is taken from is left to the comparisons on random images.
      const cv::Mat bgr(2, 2, CV_MAKETYPE(conv.depth, 3), cv::Scalar(c.b, c.g, c.r));
      const bool wide = conv.depth == CV_16U;
      // Pass 0 is the CPU twin and pass 1 is OpenCL, which is left out when there is no device.
      for (int backEnd = 0; backEnd < (opencl ? 2 : 1); ++backEnd) {
        Frame frame(conv.nv12, 2, 2, wide ? 2 : 1, 0);
        if (backEnd == 0) {
          ASSERT_EQ(conv.cpuEncode(bgr, frame), kYuvOk);
        } else {
          // Frame allocates three planes in either layout, so data(2) is a valid pointer for NV12
          // too, where the callable does not use it.
          void* planes[3] = {frame.data(0), frame.data(1), frame.data(2)};
          ASSERT_EQ(conv.oclEncode(bgr.getUMat(cv::ACCESS_READ), planes, frame, frame.lines[0]), kYuvOk);
        }
        auto at = [&](int i, int r, int col) { return wide ? frame.At16(i, r, col) : frame.At8(i, r, col); };
        // Luma is read at the last pixel, which shows that the second row and column were written
        // as well.
        EXPECT_EQ(at(0, 1, 1), c.y) << "back end " << backEnd;
        EXPECT_EQ(at(1, 0, 0), c.u) << "back end " << backEnd;
        // NV12 keeps V right after U in the same row, while planar frames have it in a plane of
        // its own.
        EXPECT_EQ(conv.nv12 ? at(1, 0, 1) : at(2, 0, 0), c.v) << "back end " << backEnd;
      }
    }
  }
}


// OpenCL against its CPU twin on odd and even sizes with padded rows: the
// same samples, and nothing written beyond each row's picture part.
TEST(YuvConvert, OpenclMatchesTheCpuTwinOnHostFrames) {
  if (!HaveOpencl()) GTEST_SKIP() << "OpenCV has no OpenCL device";
  // Odd in both directions, even in both, a single pixel, and even by odd. For 1x1 in NV12 the UV
  // row holds two samples although the picture is one wide, so chroma is the wider plane.
  const cv::Size sizes[] = {{37, 23}, {64, 32}, {1, 1}, {18, 5}};
  for (const Conversion& conv : Conversions()) {
    const int sampleBytes = conv.depth == CV_16U ? 2 : 1;
    for (const cv::Size& size : sizes) {
      SCOPED_TRACE(testing::Message() << conv.name << " " << size);
      const cv::Mat bgr = RandomBgr(size.width, size.height, conv.depth);
      // The padding of 13 is in samples. An NV12 picture 37 wide needs 38 chroma samples, so a row
      // is 38 + 13 = 51 samples, or 102 bytes at 16 bits.
      Frame cpu(conv.nv12, size.width, size.height, sampleBytes, 13);
      Frame gpu(conv.nv12, size.width, size.height, sampleBytes, 13);
      ASSERT_EQ(conv.cpuEncode(bgr, cpu), kYuvOk);
      void* planes[3] = {gpu.data(0), gpu.data(1), gpu.data(2)};
      ASSERT_EQ(conv.oclEncode(bgr.getUMat(cv::ACCESS_READ), planes, gpu, gpu.lines[0]), kYuvOk);
      // Compares whole planes, padding included, since both frames began with the same sentinel.
      // PaddingIntact then covers the case where both back ends wrote the same bytes into the
      // padding.
      for (int i = 0; i < cpu.count(); ++i) EXPECT_EQ(cpu.planes[i], gpu.planes[i]) << "plane " << i;
      EXPECT_TRUE(gpu.PaddingIntact(sampleBytes));

      cv::Mat cpuBgr;
      ASSERT_EQ(conv.cpuDecode(cpu, cpuBgr), kYuvOk);
      cv::UMat gpuBgr;
      ASSERT_EQ(conv.oclDecode(planes, gpu, gpuBgr, gpu.lines[0]), kYuvOk);
      // cv::norm throws on images of different sizes, so a wrong output size has to stop the test
      // here.
      ASSERT_EQ(gpuBgr.size(), size);
      // The difference must be exactly zero, so a change of rounding in one back end has to be
      // made in the other too.
      EXPECT_EQ(cv::norm(cpuBgr, gpuBgr.getMat(cv::ACCESS_READ), cv::NORM_INF), 0.0);
    }
  }
}

// Planes in OpenCL buffers of OpenCV's context: line sizes count samples.
TEST(YuvConvert, OpenclBuffersMatchHostFrames) {
  if (!HaveOpencl()) GTEST_SKIP() << "OpenCV has no OpenCL device";
  // A 21x9 picture has UV rows of 2 * 11 = 22 samples and 5 chroma rows. Lines of 30 samples leave
  // room beyond both planes.
  const int width = 21, height = 9, lineSamples = 30;
  for (bool wide : {false, true}) {
    const int depth = wide ? CV_16U : CV_8U;
    const int sampleBytes = wide ? 2 : 1;
    const cv::Mat bgr = RandomBgr(width, height, depth);
    const cv::UMat bgrDevice = bgr.getUMat(cv::ACCESS_READ);
    cv::UMat y(height, lineSamples, CV_MAKETYPE(depth, 1)), uv((height + 1) / 2, lineSamples, CV_MAKETYPE(depth, 1));
    // Asking for write access makes OpenCV treat its host copy as stale, so getMat further down
    // fetches what the kernel wrote.
    void* handles[2] = {y.handle(cv::ACCESS_RW), uv.handle(cv::ACCESS_RW)};
    // Frame adds its padding to the wider plane, 22 samples, so 30 - 22 = 8 gives the host rows
    // the same length as the buffers. The next assertion holds this in bytes: 30 for 8 bits, 60
    // for 16.
    Frame host(true, width, height, sampleBytes, lineSamples - 22);
    ASSERT_EQ(host.lines[0], lineSamples * sampleBytes);
    if (wide) {
      // The buffer call gets 30, counted in samples, while the CPU call below gets host.lines[0],
      // which is 60 bytes here. Mixing up the two units would address the wrong rows.
      ASSERT_EQ(oclBGR2YUVJ420sp10(bgrDevice, handles[0], handles[1], width, lineSamples, height, kYuvOpenclBuffer), 0);
      ASSERT_EQ(cpuBGR2YUVJ420sp10(bgr, P<uint16_t>(host, 0), P<uint16_t>(host, 1), width, host.lines[0], height), 0);
    } else {
      ASSERT_EQ(oclBGR2YUV420sp(bgrDevice, handles[0], handles[1], width, lineSamples, height, kYuvOpenclBuffer), 0);
      ASSERT_EQ(cpuBGR2YUV420sp(bgr, host.data(0), host.data(1), width, host.lines[0], height), 0);
    }
    const cv::Mat yHost = y.getMat(cv::ACCESS_READ), uvHost = uv.getMat(cv::ACCESS_READ);
    // A header over the Frame's memory, not a copy. The explicit step makes it skip the padding at
    // the end of each row.
    const cv::Mat yCpu(height, width, CV_MAKETYPE(depth, 1), host.data(0), host.lines[0]);
    const cv::Mat uvCpu((height + 1) / 2, 22, CV_MAKETYPE(depth, 1), host.data(1), host.lines[1]);
    // Only the picture part is compared, because the buffers were never filled and their padding
    // holds arbitrary bytes.
    EXPECT_EQ(cv::norm(yHost(cv::Rect(0, 0, width, height)), yCpu, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(uvHost(cv::Rect(0, 0, 22, (height + 1) / 2)), uvCpu, cv::NORM_INF), 0);

    cv::UMat decoded;
    if (wide) {
      ASSERT_EQ(oclYUVJ420sp2BGR10(handles[0], handles[1], decoded, width, lineSamples, height, kYuvOpenclBuffer), 0);
    } else {
      ASSERT_EQ(oclYUV420sp2BGR(handles[0], handles[1], decoded, width, lineSamples, height, kYuvOpenclBuffer), 0);
    }
    cv::Mat expected;
    if (wide) {
      cpuYUVJ420sp2BGR10(P<uint16_t>(host, 0), P<uint16_t>(host, 1), expected, width, host.lines[0], height);
    } else {
      cpuYUV420sp2BGR(host.data(0), host.data(1), expected, width, host.lines[0], height);
    }
    EXPECT_EQ(cv::norm(decoded.getMat(cv::ACCESS_READ), expected, cv::NORM_INF), 0);
  }

  // Planar buffers.
  const cv::Mat bgr = RandomBgr(width, height, CV_8U);
  // Three different line sizes, two of them for chroma planes of equal width (11 samples), so
  // taking U's line size for V would show up in the comparison.
  cv::UMat planes[3] = {cv::UMat(height, 24, CV_8UC1), cv::UMat(5, 12, CV_8UC1), cv::UMat(5, 16, CV_8UC1)};
  const int32_t lines[3] = {24, 12, 16};
  ASSERT_EQ(oclBGRToYUVJ420P(bgr.getUMat(cv::ACCESS_READ), planes[0].handle(cv::ACCESS_RW),
                             planes[1].handle(cv::ACCESS_RW), planes[2].handle(cv::ACCESS_RW), width, lines, height,
                             kYuvOpenclBuffer),
            0);
  Frame host(false, width, height, 1, 0);
  ASSERT_EQ(cpuBGRToYUVJ420P(bgr, host.data(0), host.data(1), host.data(2), width, host.lines, height), 0);
  for (int i = 0; i < 3; ++i) {
    // The mapped view ends with each pass, which lets the buffer handles be requested again for
    // decoding.
    const cv::Mat device = planes[i].getMat(cv::ACCESS_READ);
    const cv::Mat expected(host.rows[i], host.cols[i], CV_8UC1, host.data(i), host.lines[i]);
    EXPECT_EQ(cv::norm(device(cv::Rect(0, 0, host.cols[i], host.rows[i])), expected, cv::NORM_INF), 0) << i;
  }
  // And back from the buffers, against the CPU twin on the host copy.
  cv::UMat decoded;
  ASSERT_EQ(oclYUVJ420PToBGR(planes[0].handle(cv::ACCESS_READ), planes[1].handle(cv::ACCESS_READ),
                             planes[2].handle(cv::ACCESS_READ), decoded, width, lines, height, kYuvOpenclBuffer),
            0);
  cv::Mat expected;
  ASSERT_EQ(cpuYUVJ420PToBGR(host.data(0), host.data(1), host.data(2), expected, width, host.lines, height), 0);
  EXPECT_EQ(cv::norm(decoded.getMat(cv::ACCESS_READ), expected, cv::NORM_INF), 0);
}



// Each call is meant to be refused with -1. The OpenCL calls ahead of the device check expect -1
// without a device too, so arguments have to be judged before the availability of OpenCL.
TEST(YuvConvert, BadGeometryIsRefusedBeforeAnythingIsWritten) {
  const int width = 8, height = 6;
  const cv::Mat bgr = RandomBgr(width, height, CV_8U);
  const cv::UMat bgrDevice = bgr.getUMat(cv::ACCESS_READ);
  Frame frame(true, width, height, 1, 0);
  const std::vector<uint8_t> before = frame.planes[0];
  // Collects the messages of the refused calls. Only one capture may be open at a time, so it must
  // be closed before the next one starts.
  testing::internal::CaptureStderr();
  // BGR of another size or depth.
  EXPECT_EQ(cpuBGR2YUV420sp(RandomBgr(7, 6, CV_8U), frame.data(0), frame.data(1), width, width, height), -1);
  EXPECT_EQ(cpuBGR2YUV420sp(RandomBgr(8, 6, CV_16U), frame.data(0), frame.data(1), width, width, height), -1);
  EXPECT_EQ(oclBGR2YUV420sp(RandomBgr(8, 5, CV_8U).getUMat(cv::ACCESS_READ), frame.data(0), frame.data(1), width,
                            width, height, kYuvHostMemory),
            -1);
  // A region of a larger image does not start at its buffer.
  cv::UMat large = RandomBgr(16, 12, CV_8U).getUMat(cv::ACCESS_READ);
  // The region has the right size, but its data begins 2 * 48 + 4 * 3 = 108 bytes into the buffer
  // and its rows are not adjacent.
  EXPECT_EQ(oclBGR2YUV420sp(large(cv::Rect(4, 2, width, height)), frame.data(0), frame.data(1), width, width, height,
                            kYuvHostMemory),
            -1);
  // Line sizes below the picture width; an odd width needs an even UV row.
  EXPECT_EQ(cpuBGR2YUV420sp(bgr, frame.data(0), frame.data(1), width, width - 1, height), -1);
  // A line of 7 holds the luma row, but the UV row needs 2 * 4 = 8 samples.
  EXPECT_EQ(cpuBGR2YUV420sp(RandomBgr(7, 6, CV_8U), frame.data(0), frame.data(1), 7, 7, height), -1);
  // Only U is too short, 3 where 4 are needed, so checking the Y line alone would not be enough.
  const int32_t shortLines[3] = {width, width / 2 - 1, width / 2};
  EXPECT_EQ(cpuBGRToYUV420P(bgr, frame.data(0), frame.data(1), frame.data(2), width, shortLines, height), -1);
  EXPECT_EQ(cpuBGRToYUV420P(bgr, frame.data(0), frame.data(1), frame.data(2), width, nullptr, height), -1);
  EXPECT_EQ(cpuBGR2YUV420sp(bgr, nullptr, frame.data(1), width, width, height), -1);
  EXPECT_EQ(cpuBGR2YUV420sp(bgr, frame.data(0), frame.data(1), 0, width, 0), -1);
  // 16-bit planes whose byte line size splits a sample.
  std::vector<uint16_t> wideY(width * height + height), wideUv(width * height / 2 + height);
  const cv::Mat wideBgr = RandomBgr(width, height, CV_16U);
  EXPECT_EQ(cpuBGR2YUVJ420sp10(wideBgr, wideY.data(), wideUv.data(), width, 2 * width + 1, height), -1);
  EXPECT_EQ(oclBGR2YUVJ420sp10(wideBgr.getUMat(cv::ACCESS_READ), wideY.data(), wideUv.data(), width, 2 * width + 1,
                               height, kYuvHostMemory),
            -1);
  EXPECT_EQ(wideY, std::vector<uint16_t>(wideY.size(), 0));
  // Memory kinds this back end cannot reach.
  EXPECT_EQ(oclBGR2YUV420sp(bgrDevice, frame.data(0), frame.data(1), width, width, height, kYuvCudaMemory), -1);
  EXPECT_EQ(oclBGR2YUV420sp(bgrDevice, frame.data(0), frame.data(1), width, width, height, 7), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(frame.planes[0], before);

  // A plain return keeps the results of the host checks above; GTEST_SKIP would report the whole
  // test as skipped.
  if (!HaveOpencl()) return;
  // OpenCL buffers too small for the geometry.
  auto context = static_cast<cl_context>(cv::ocl::Context::getDefault().ptr());
  cl_int error = 0;
  // Y gets 8 * 5 = 40 bytes, one row short of 48, while UV has exactly its 24, so the refusal must
  // come from the luma buffer.
  cl_mem y = zuv::clCreateBuffer(context, CL_MEM_READ_WRITE, width * (height - 1), nullptr, &error);
  cl_mem uv = zuv::clCreateBuffer(context, CL_MEM_READ_WRITE, width * height / 2, nullptr, &error);
  ASSERT_NE(y, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(oclBGR2YUV420sp(bgrDevice, y, uv, width, width, height, kYuvOpenclBuffer), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  zuv::clReleaseMemObject(y);
  zuv::clReleaseMemObject(uv);
  EXPECT_NE(err.find("buffer does not hold"), std::string::npos) << err;

  // Without OpenCL the entries say so, and callers take the CPU twin.
  cv::ocl::setUseOpenCL(false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(oclBGR2YUV420sp(bgrDevice, frame.data(0), frame.data(1), width, width, height, kYuvHostMemory),
            kYuvNoOpencl);
  testing::internal::GetCapturedStderr();
  // Nothing between the two setUseOpenCL calls may leave the test early, hence EXPECT and not
  // ASSERT: otherwise later tests would run with OpenCL switched off.
  cv::ocl::setUseOpenCL(true);
  EXPECT_EQ(frame.planes[0], before);
}

}  // namespace
}  // namespace zuv
