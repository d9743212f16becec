// Temporal denoise on OpenCL (PoCL here), run on the counting runtime: the
// kernel against a CPU evaluation of its formula and against the CPU class,
// the stream's frame counts, the device objects it makes and leaves, and the
// failures of set-up and of every device step.

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "Denoise/sequenceDenoise/private/sequenceDenoiseCl.h"
#include "Denoise/sequenceDenoise/private/sequenceDenoiseClImpl.h"
#include "Denoise/sequenceDenoise/private/sequenceDenoiseCpu.h"
#include "Denoise/sequenceDenoise/sequenceDenoise.h"
#include "counting_opencl_fixture.h"
#include "equirect_frames.h"
#include "hpc/opencl/oclPlanes.h"
#include "hpc/opencl/oclUtils.h"

namespace {

using denoise_test::EquirectSource;
using denoise_test::Interior;

// Drives the OpenCL denoiser at three depths: the facade with whole streams, the class behind it
// with one burst, and the implementation object with single uploads and releases. Synthetic I420
// frames go in, and pixels, luma levels or status codes come back to be compared with a table or
// with a host-side evaluation. The tests share the counting runtime: Fail arms a failure that
// stays until a second call disarms it, Count starts a tally of one entry point, and the live
// counts include whatever objects in scope still hold. Through the facade, window and pixel format
// are set after open and before the first frame, because that frame triggers the device set-up.
class SequenceDenoiseCl : public counting_opencl::Opencl2Test {};

// The result has height x 3 / 2 rows with the luma in the first `height` of them, which is why
// callers cut rowRange(0, height). The conversion needs an even width and height.
cv::Mat I420(const cv::Mat& bgr) {
  cv::Mat yuv;
  cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
  return yuv;
}

// A flat I420 frame: luma `y`, chroma 128.
cv::Mat Flat(int w, int h, int y) {
  // The extra half height holds both quarter-size chroma planes: 64 x 48 luma gives 72 rows.
  cv::Mat yuv(h * 3 / 2, w, CV_8UC1, cv::Scalar(128));
  yuv.rowRange(0, h).setTo(y);
  return yuv;
}

// Luma `y` with faint lines for the flow to hold on to.
cv::Mat Lined(int w, int h, int y) {
  cv::Mat yuv = Flat(w, h, y);
  // rowRange keeps the lines out of the chroma rows. The first line is at row 8, so pixel (0, 0)
  // keeps the plain level that the stream tests read back.
  for (int r = 8; r < h; r += 16) cv::line(yuv.rowRange(0, h), {0, r}, {w - 1, r}, cv::Scalar(y + 4));
  return yuv;
}

// What "step1" computes at every pixel: flow read bilinearly at (x / W,
// y / H) with wrapping, the neighbour's pixel nearest to the displaced
// position (0 outside), weighed by the table, the mean truncated.
cv::Mat EvaluateFormula(const std::vector<cv::Mat>& lumas, unsigned reference, const std::vector<cv::Mat>& flows,
                        const std::vector<float>& table) {
  const int w = lumas[0].cols, h = lumas[0].rows;
  cv::Mat out(h, w, CV_8UC1);
  std::vector<unsigned> neighbours;
  // Ascending order with the reference left out. The entries stay image numbers, so they index
  // `flows` and `lumas` directly and the reference's own flow slot is not read.
  for (unsigned i = 0; i < lumas.size(); ++i) {
    if (i != reference) neighbours.push_back(i);
  }
  // Mirrors a linear sampler with normalised, repeating coordinates: texel centres lie at half
  // positions, hence the - 0.5. At s = 0 with 480 columns, u = -0.5, so columns 479 and 0 are
  // mixed half and half.
  auto bilinear = [](const cv::Mat& flow, float s, float t) {
    const int fw = flow.cols, fh = flow.rows;
    const float u = (s - std::floor(s)) * float(fw) - 0.5f, v = (t - std::floor(t)) * float(fh) - 0.5f;
    int i0 = int(std::floor(u)), j0 = int(std::floor(v));
    const float a = u - std::floor(u), b = v - std::floor(v);
    // Taken before the wrap below. In the example above i0 is still -1 here, so i1 becomes 0.
    int i1 = i0 + 1, j1 = j0 + 1;
    // i0 and j0 can be -1, and % keeps the sign in C++, so the size is added first.
    i0 = (i0 + fw) % fw, i1 %= fw, j0 = (j0 + fh) % fh, j1 %= fh;
    const cv::Vec2f p00 = flow.at<cv::Vec2f>(j0, i0), p10 = flow.at<cv::Vec2f>(j0, i1);
    const cv::Vec2f p01 = flow.at<cv::Vec2f>(j1, i0), p11 = flow.at<cv::Vec2f>(j1, i1);
    return (1 - a) * (1 - b) * p00 + a * (1 - b) * p10 + (1 - a) * b * p01 + a * b * p11;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int r = lumas[reference].at<uchar>(y, x);
      // The reference enters with weight 1, so the total is at least 1 as long as the table holds
      // no negative weight, and the division below has no zero case.
      float sum = float(r), total = 1.f;
      for (unsigned i : neighbours) {
        const cv::Vec2f d = bilinear(flows[i], float(x) / float(w), float(y) / float(h));
        // Adding 0.5 before floor picks the nearest pixel, and floor rather than a plain cast
        // keeps small negative positions outside: -0.3 becomes -1, not 0.
        const int sx = int(std::floor(float(x) + 0.5f + d[0])), sy = int(std::floor(float(y) + 0.5f + d[1]));
        // An outside pixel is not skipped. Its 0 goes through the table like any other value, so
        // it still darkens a reference that is itself close to black.
        const int s = sx < 0 || sy < 0 || sx >= w || sy >= h ? 0 : lumas[i].at<uchar>(sy, sx);
        // r - s lies in -255..255, so the index lies in 1..511 and fits the 512 entries. A table
        // of another size would break this offset.
        const float wk = table[size_t(r - s + 256)];
        total += wk;
        sum += wk * float(s);
      }
      out.at<uchar>(y, x) = uchar(int(sum / total));
    }
  }
  return out;
}

// The fraction of pixels whose absolute difference is at most `tolerance`. The bound is inclusive,
// so 0.0 asks for equal pixels. Both inputs need the same size and type.
double ShareWithin(const cv::Mat& a, const cv::Mat& b, double tolerance) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  return double(cv::countNonZero(diff <= tolerance)) / double(a.total());
}

TEST_F(SequenceDenoiseCl, KernelMatchesItsFormulaOnGeneratorFrames) {
  EquirectSource source;
  ASSERT_TRUE(source.Load());
  // 1920 is 30 x 64, while 1918 is no multiple of 64, so the second width also covers rows that
  // may need padding on the device.
  for (const cv::Size size : {cv::Size(1920, 960), cv::Size(1918, 960)}) {
    for (unsigned window : {5u, 7u, 8u, 9u}) {
      SCOPED_TRACE(std::to_string(size.width) + " wide, window " + std::to_string(window));
      std::vector<cv::Mat> images, lumas;
      for (unsigned i = 0; i < window; ++i) {
        const cv::Mat yuv = I420(source.At(i * source.FrameSeconds(), 40.0, size));
        images.push_back(yuv);
        // A deep copy, so the expected values do not depend on what denoiseImage does with the
        // pixels in `images`.
        lumas.push_back(yuv.rowRange(0, size.height).clone());
      }
      zuv::sequenceDenoiseCl cl;
      cl.frameCount = window;
      ASSERT_EQ(cl.setPixelFormat(zuv::kPixelYUV420).code, 0);
      ASSERT_EQ(cl.init(size.width, size.height, zuv::kMediaImage).code, 0);
      const unsigned reference = window / 2;
      cv::Mat out;
      ASSERT_EQ(cl.denoiseImage(images, reference, out).code, 0);
      ASSERT_EQ(out.size(), cv::Size(size.width, size.height * 3 / 2)) << "exactly the input size";
      // Evaluated after the call, with the flows and weights that the object itself holds. Errors
      // in the flow estimate therefore cancel out, and the comparison judges the kernel's
      // sampling, weighing and rounding.
      const cv::Mat want = EvaluateFormula(lumas, reference, cl.flows, cl.weightTable);
      // One pixel in a thousand may differ, about 1843 at 1920 x 960: a tiny rounding difference
      // in the flow can select another pixel, and one in the mean can cross an integer before
      // truncation.
      EXPECT_GE(ShareWithin(out.rowRange(0, size.height), want, 0.0), 0.999);
      // If all weights were zero, the formula and the kernel would both return the reference and
      // the check above would still hold. This one rules that out.
      EXPECT_GT(cv::norm(out.rowRange(0, size.height), lumas[reference], cv::NORM_L1), 0.0) << "it averaged";
    }
  }
}

TEST_F(SequenceDenoiseCl, SlowPanMatchesTheCpuClass) {
  EquirectSource source;
  ASSERT_TRUE(source.Load());
  const cv::Size size(1920, 960);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 10; ++i) frames.push_back(I420(source.At(i * source.FrameSeconds(), 5.0, size)));
  auto run = [&](int type) {
    zuv::sequenceDenoise d;
    EXPECT_EQ(d.open(type).code, 0);
    d.setPixelFormat(zuv::kPixelYUV420);
    std::vector<cv::Mat> all, out;
    for (const cv::Mat& f : frames) {
      // The status is not looked at: the filling calls return a non-zero code with no frames. A
      // stream that stops early shows up as a wrong frame count in the size checks below.
      d.denoiseVideoFrame(f, out);
      all.insert(all.end(), out.begin(), out.end());
    }
    while (d.denoiseVideoFrame(cv::Mat(), out).code == 0) all.insert(all.end(), out.begin(), out.end());
    return all;
  };
  const std::vector<cv::Mat> cl = run(zuv::kComputeOpencl), cpu = run(zuv::kComputeCpu);
  ASSERT_EQ(cl.size(), 10u);
  ASSERT_EQ(cpu.size(), 10u);
  // Both pick the neighbour's pixel nearest to the displaced position; the
  // kernel truncates the mean where the CPU class rounds it (at most 1), and
  // upsamples the flow in its sampler where the CPU class resizes it.
  const cv::Rect inner = Interior(size);
  for (size_t i = 0; i < cl.size(); ++i) {
    SCOPED_TRACE(i);
    // The tolerance of 1 absorbs truncating against rounding: a mean of 104.5 is 104 from the
    // kernel and 105 from the CPU class.
    EXPECT_GE(ShareWithin(cl[i].rowRange(0, size.height)(inner), cpu[i].rowRange(0, size.height)(inner), 1.0), 0.99);
  }
}

// The outcome of one denoiseVideoFrame call. In the tables below -20 means that more frames are
// needed and -21 that the stream has ended.
struct Call {
  int status;
  std::vector<int> frames;  // the luma level of each frame returned
};

// Feeds frames of luma 20, 40, ... (levels 20 apart: the neighbours weigh
// nothing, so each frame comes back with its own level), then `flushes`
// empty frames.
std::vector<Call> RunStream(zuv::sequenceDenoise& d, int n, int flushes) {
  std::vector<Call> calls;
  std::vector<cv::Mat> out;
  for (int i = 0; i < n + flushes; ++i) {
    // Levels stay distinct up to 12 frames (240); a 13th would ask for 260 and saturate at 255.
    // The darkest level, 20, is also far enough from the 0 read outside the frame for that to
    // weigh nothing.
    const cv::Mat frame = i < n ? Lined(64, 48, 20 * (i + 1)) : cv::Mat();
    Call call{d.denoiseVideoFrame(frame, out).code, {}};
    for (const cv::Mat& f : out) call.frames.push_back(f.at<uchar>(0, 0));
    calls.push_back(call);
  }
  return calls;
}

TEST_F(SequenceDenoiseCl, StreamGivesEveryFrameOnceInOrder) {
  struct Case {
    unsigned window;
    int frames;
    std::vector<Call> want;
  };
  // Window 7 with 10 frames: six calls only fill, the seventh returns the first 7 / 2 = 3 frames,
  // the next three return one each, and the first flush returns the remaining four, 3 + 3 + 4 =
  // 10. A further flush reports the end.
  const Case cases[] = {
      {7, 10, {{-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {0, {20, 40, 60}}, {0, {80}},
               {0, {100}}, {0, {120}}, {0, {140, 160, 180, 200}}, {-21, {}}}},
      {5, 6, {{-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {0, {20, 40}}, {0, {60}}, {0, {80, 100, 120}}, {-21, {}}}},
      // Shorter than the window: the flush still gives every frame.
      {7, 4, {{-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {0, {20, 40, 60, 80}}, {-21, {}}}},
      {9, 0, {{-21, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("window " + std::to_string(c.window) + ", " + std::to_string(c.frames) + " frames");
    zuv::sequenceDenoise d;
    ASSERT_EQ(d.open(zuv::kComputeOpencl).code, 0);
    d.setFrameCount(int(c.window));
    ASSERT_EQ(d.setPixelFormat(zuv::kPixelYUV420).code, 0);
    // `want` has one entry a call, so the number of flushes is what remains after the real frames:
    // 12 - 10 = 2 in the first case.
    const std::vector<Call> got = RunStream(d, c.frames, int(c.want.size()) - c.frames);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].status, c.want[i].status) << "call " << i + 1;
      EXPECT_EQ(got[i].frames, c.want[i].frames) << "call " << i + 1;
    }
  }
}

TEST_F(SequenceDenoiseCl, RefusesOtherWindowsAndSizeChanges) {
  zuv::sequenceDenoise d;
  ASSERT_EQ(d.open(zuv::kComputeOpencl).code, 0);
  d.setFrameCount(6);
  d.setPixelFormat(zuv::kPixelYUV420);
  std::vector<cv::Mat> out;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const zuv::Status six = d.denoiseVideoFrame(Flat(64, 48, 50), out);
  const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ(six.code, zuv::kInvalidParam);
  // The status carries no text here; the reason appears only in the log, which is why both output
  // streams are captured.
  EXPECT_EQ(six.message, "");
  EXPECT_NE(log.find("no support refcount:6"), std::string::npos) << log;
  EXPECT_EQ(counting_opencl::LiveObjects(), 0) << "nothing was made";

  zuv::sequenceDenoise s;
  ASSERT_EQ(s.open(zuv::kComputeOpencl).code, 0);
  s.setFrameCount(5);
  s.setPixelFormat(zuv::kPixelYUV420);
  ASSERT_EQ(s.denoiseVideoFrame(Flat(64, 48, 50), out).code, zuv::kEagain);
  // Width and height change one at a time, so a comparison that looks at only one of them fails.
  // The second round also shows that a refusal leaves the object answering in the same way.
  for (const cv::Mat& other : {Flat(66, 48, 50), Flat(64, 40, 50)}) {
    const zuv::Status changed = s.denoiseVideoFrame(other, out);
    EXPECT_EQ(changed.code, zuv::kInvalidParam);
    EXPECT_EQ(changed.message, "frame size change");
  }
}

TEST_F(SequenceDenoiseCl, ReferenceAmongEqualNeighbours) {
  // Level 6: a neighbour 10 above weighs 3 x 6 / 20 - 0.5 = 0.4, so
  // (100 + 4 x 0.4 x 110) / 2.6 = 106.15 -> 106; equal neighbours leave the
  // reference. The device keeps its copy of the table.
  struct Case {
    int neighbour, want;
  };
  // At 140 the difference is 40 and 18 / 80 - 0.5 is negative; the weight is cut off at 0, which
  // leaves 100.
  for (const Case& c : {Case{110, 106}, Case{100, 100}, Case{140, 100}}) {
    zuv::sequenceDenoiseCl cl;
    cl.frameCount = 5;
    cl.setPixelFormat(zuv::kPixelYUV420);
    ASSERT_EQ(cl.init(64, 48, zuv::kMediaImage).code, 0);
    // Cleared after init has handed the table over. A kernel still reading the host's copy would
    // give 100 instead of 106 in the first case.
    cl.weightTable.assign(512, 0.f);
    std::vector<cv::Mat> images = {Flat(64, 48, c.neighbour), Flat(64, 48, c.neighbour), Flat(64, 48, 100),
                                   Flat(64, 48, c.neighbour), Flat(64, 48, c.neighbour)};
    cv::Mat out;
    ASSERT_EQ(cl.denoiseImage(images, 2, out).code, 0);
    double low = 0, high = 0;
    cv::minMaxLoc(out.rowRange(0, 48), &low, &high);
    // Low and high together pin the whole luma plane, borders included. If one neighbour's flow
    // left the frame, its 0 would weigh nothing and the mean would be (100 + 3 x 0.4 x 110) / 2.2
    // = 105.45, so 105.
    EXPECT_EQ(low, c.want) << c.neighbour;
    EXPECT_EQ(high, c.want) << c.neighbour;
  }
}

TEST_F(SequenceDenoiseCl, ImageBurstIsOneLaunch) {
  cv::RNG rng(2);
  std::vector<cv::Mat> images;
  for (int i = 0; i < 8; ++i) images.push_back(Lined(96, 64, 60 + i));
  zuv::sequenceDenoise d;
  ASSERT_EQ(d.open(zuv::kComputeOpencl).code, 0);
  d.setPixelFormat(zuv::kPixelYUV420);
  counting_opencl::Count("clEnqueueNDRangeKernel");
  cv::Mat out;
  // No frame count is set: the eight images of the burst serve as the window.
  ASSERT_EQ(d.denoiseImage(images, 0, out).code, 0);
  EXPECT_EQ(counting_opencl::Calls(), 1);
  EXPECT_EQ(out.size(), cv::Size(96, 96));
  for (const cv::Mat& image : images) EXPECT_TRUE(image.empty()) << "taken in and released";

  struct Case {
    unsigned window;
    cl_uint arguments;  // 2 x neighbours + 5
  };
  // The neighbours are the window less one, so window 8 gives 2 x 7 + 5 = 19. The count is read
  // from the built kernel, which shows that each window gets a program of its own shape.
  for (const Case& c : {Case{5, 13}, Case{7, 17}, Case{8, 19}, Case{9, 21}}) {
    zuv::sequenceDenoiseCl cl;
    cl.frameCount = c.window;
    ASSERT_EQ(cl.init(64, 48, zuv::kMediaVideo).code, 0);
    cl_uint count = 0;
    ASSERT_EQ(zuv::clGetKernelInfo(cl.clImpl->getKernel("step1"), CL_KERNEL_NUM_ARGS, sizeof(count), &count, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(count, c.arguments) << "window " << c.window;
  }
}

TEST_F(SequenceDenoiseCl, DeviceLayout) {
  EXPECT_EQ(zuv::oclUtils::alignedPitch(1918, 64), 1920u);
  EXPECT_EQ(zuv::oclUtils::alignedPitch(1920, 64), 1920u);
  EXPECT_EQ(zuv::oclUtils::alignedPitch(1, 64), 64u);
  EXPECT_EQ(zuv::oclUtils::alignedPitch(1918, 0), 1918u) << "no images over buffers: packed rows";

  zuv::sequenceDenoiseClImpl impl;
  testing::internal::CaptureStdout();
  // The flow planes are a quarter of the frame each way: 1918 / 4 = 479 and 40 / 4 = 10. The
  // table's 512 floats make the 2048 bytes checked below.
  ASSERT_EQ(impl.init(1918, 40, 479, 10, std::vector<float>(512, 0.f), 5), 0);
  const std::string log = testing::internal::GetCapturedStdout();
  if (impl.fineGrainedSvm) {
    EXPECT_NE(log.find("CL_DEVICE_SVM_FINE_GRAIN_BUFFER is enabled![deviceCap:"), std::string::npos);
    EXPECT_NE(log.find("svmFlags:1028"), std::string::npos);
  } else {
    EXPECT_NE(log.find("svmFlags:4"), std::string::npos);
  }
  EXPECT_EQ(impl.scaleFlowTextures.size(), 4u);
  EXPECT_EQ(impl.noiseTextures.size(), 5u);
  size_t bytes = 0;
  ASSERT_EQ(zuv::clGetMemObjectInfo(impl.weightDicBuffer, CL_MEM_SIZE, sizeof(bytes), &bytes, nullptr), CL_SUCCESS);
  EXPECT_EQ(bytes, 2048u);
  if (impl.imagePitchAlignment == 0) EXPECT_EQ(impl.pitch, 1918);

  // The ring fills slot by slot, then the oldest slot takes the newest frame.
  std::vector<cl_mem> slots;
  // Plain copies of the handles, without a reference of their own; they serve to tell the images
  // apart after the ring has moved.
  for (const auto& t : impl.noiseTextures) slots.push_back(t.clImage);
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(impl.uploadNoiseTexture(Flat(1918, 40, 10 + i)), 0);
    // The index runs 1, 2, 3, 4, 5 and then stays at 5, which marks the ring as full. From there
    // each upload rotates the vector instead of advancing.
    EXPECT_EQ(impl.nextNoiseSlot, std::min(i + 1, 5));
  }
  ASSERT_EQ(impl.noiseTextures.size(), 5u);
  // After one rotation position k holds what was in k + 1, and the last position holds the former
  // first image. The images are reused, not made again.
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(impl.noiseTextures[k].clImage, slots[(k + 1) % 5]) << k;
  cv::Mat newest(40, 1918, CV_8UC1);
  ASSERT_EQ(zuv::oclUtils::readPlane(impl, impl.noiseTextures.back(), newest.data, newest.step[0], 1918), 0);
  EXPECT_EQ(cv::countNonZero(newest != 15), 0) << "the sixth frame";
  cv::Mat second(40, 1918, CV_8UC1);
  ASSERT_EQ(zuv::oclUtils::readPlane(impl, impl.noiseTextures.front(), second.data, second.step[0], 1918), 0);
  EXPECT_EQ(cv::countNonZero(second != 11), 0) << "the oldest left is the second frame";

  const long before = counting_opencl::Live("mem");
  impl.releaseResources();
  // Four flow images, five luma images, the weight buffer and one more object. The difference is
  // taken against `before`, while the sampler check below is absolute.
  EXPECT_EQ(before - counting_opencl::Live("mem"), 4 + 5 + 1 + 1);
  EXPECT_EQ(counting_opencl::Live("sampler"), 0);
  // Releasing again must find the handles cleared; otherwise the same objects would be released
  // twice.
  impl.releaseResources();
  EXPECT_EQ(before - counting_opencl::Live("mem"), 11) << "a second release does nothing";
}

TEST_F(SequenceDenoiseCl, EachInitMakesAFreshDeviceContext) {
  {
    zuv::sequenceDenoiseCl cl;
    cl.frameCount = 5;
    ASSERT_EQ(cl.init(64, 48, zuv::kMediaVideo).code, 0);
    // Borrowed, not retained: the second init releases this context, so the value may only be
    // compared afterwards.
    const cl_context first = cl.clImpl->clContext;
    ASSERT_EQ(cl.init(64, 48, zuv::kMediaVideo).code, 0);
    EXPECT_NE(cl.clImpl->clContext, nullptr);
    EXPECT_NE(cl.clImpl->clContext, first);
    EXPECT_EQ(counting_opencl::Live("context"), 1) << "the first context went with its object";
    EXPECT_EQ(counting_opencl::Live("queue"), 1);
  }
  // Checked outside the block, once the destructor has run.
  EXPECT_EQ(counting_opencl::LiveObjects(), 0);
}

TEST_F(SequenceDenoiseCl, FailedSetUpLeavesNoDeviceObject) {
  struct Case {
    const char* entry;
    long nth;
  };
  // For window 5 set-up makes ten images, 4 + 5 + 1, so calls 1, 7 and 10 fail at the start,
  // midway and at the last one, with different amounts to undo.
  const Case cases[] = {
      {"clCreateContext", 1},     {"clCreateCommandQueueWithProperties", 1},
      {"clBuildProgram", 1},      {"clCreateKernel", 1},
      {"clCreateImage", 1},       {"clCreateImage", 7},
      {"clCreateImage", 10},      {"clCreateBuffer", 1},
      {"clCreateSamplerWithProperties", 1}, {"clCreateSamplerWithProperties", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " #" + std::to_string(c.nth));
    zuv::sequenceDenoiseCl cl;
    cl.frameCount = 5;
    counting_opencl::Fail(c.entry, c.nth);
    const zuv::Status s = cl.init(64, 48, zuv::kMediaVideo);
    counting_opencl::Fail("", 0);
    EXPECT_EQ(s.code, -1);
    EXPECT_EQ(s.message, "opecl error");
    // `cl` is still alive here, so the failed init itself must have released everything; the
    // destructor cannot be what brings the count to 0.
    EXPECT_EQ(counting_opencl::LiveObjects(), 0);
  }
  {
    // The road over SVM storage, forced where the device makes no images over buffers.
    zuv::sequenceDenoiseCl cl;
    cl.frameCount = 7;
    zuv::sequenceDenoiseClImpl probe;
    ASSERT_EQ(probe.create({{"step1", zuv::sequenceDenoiseClImpl::programFor(7)}}), 0);
    // `probe` exists to learn this property of the device. With a non-zero alignment the forced
    // road is not a failure case, so it is not tried.
    if (probe.imagePitchAlignment == 0) {
      zuv::oclUtils::forceSvmImagesForTesting(true);
      const zuv::Status s = cl.init(64, 48, zuv::kMediaVideo);
      EXPECT_EQ(s.code, -1);
      EXPECT_EQ(s.message, "opecl error");
      // The switch outlives `cl` and would affect later tests. The checks above are EXPECT, not
      // ASSERT, so a mismatch still reaches this reset.
      zuv::oclUtils::forceSvmImagesForTesting(false);
    }
  }
  EXPECT_EQ(counting_opencl::LiveObjects(), 0);
}

TEST_F(SequenceDenoiseCl, FailedDeviceStepGivesNoFrame) {
  // Window 5: calls 1 to 4 fill, call 5 launches twice, call 6 once.
  struct Case {
    const char* entry;
    long nth;
    int failingCall;
  };
  const Case cases[] = {
      {"clEnqueueWriteImage", 1, 3},    // a luma upload while filling
      {"clEnqueueNDRangeKernel", 2, 5}, // the second launch of the filling call
      {"clFinish", 1, 5},
      {"clEnqueueReadImage", 1, 6},     // the steady call's download
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    zuv::sequenceDenoise d;
    ASSERT_EQ(d.open(zuv::kComputeOpencl).code, 0);
    d.setFrameCount(5);
    d.setPixelFormat(zuv::kPixelYUV420);
    std::vector<cv::Mat> out;
    for (int call = 1; call <= c.failingCall; ++call) {
      // Armed just before the call under test, so `nth` counts from here and not from the start of
      // the stream: the first upload of call 3 fails although calls 1 and 2 have uploaded already.
      if (call == c.failingCall) counting_opencl::Fail(c.entry, c.nth);
      const zuv::Status s = d.denoiseVideoFrame(Lined(64, 48, 20 * call), out);
      if (call < c.failingCall) continue;
      EXPECT_EQ(s.code, -1);
      EXPECT_EQ(s.message, "opecl error");
      // Also holds for the failing second launch of call 5, where the first of the two frames was
      // already launched: a call hands over its frames together or not at all.
      EXPECT_TRUE(out.empty());
    }
    counting_opencl::Fail("", 0);
  }
}

TEST_F(SequenceDenoiseCl, AutoCarriesTheStreamOverToTheCpuAfterADeviceFailure) {
  // Window 5, 8 frames then flushes: every frame once, in order, whichever call fails.
  struct Case {
    const char* entry;
    int failingCall;
  };
  // The failures fall while filling (2), at the first output (5), in steady running (6 and 8) and
  // at the first flush (9).
  const Case cases[] = {{"clEnqueueWriteImage", 2}, {"clEnqueueNDRangeKernel", 5}, {"clFinish", 6},
                        {"clEnqueueReadImage", 8},  {"clFinish", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " at call " + std::to_string(c.failingCall));
    zuv::sequenceDenoise d;
    ASSERT_EQ(d.open(zuv::kComputeAuto).code, 0);
    d.setFrameCount(5);
    d.setPixelFormat(zuv::kPixelYUV420);
    std::vector<int> levels;
    std::vector<cv::Mat> out;
    for (int call = 1; call <= 11; ++call) {
      if (call == c.failingCall) counting_opencl::Fail(c.entry, 1);
      const cv::Mat frame = call <= 8 ? Lined(64, 48, 20 * call) : cv::Mat();
      const int status = d.denoiseVideoFrame(frame, out).code;
      counting_opencl::Fail("", 0);
      // The device's -1 must stay hidden; filling, success and end of stream are the accepted
      // outcomes.
      EXPECT_NE(status, -1) << "call " << call;
      for (const cv::Mat& f : out) levels.push_back(f.at<uchar>(0, 0));
      if (status == zuv::kEof) break;
    }
    // With the failure at call 6, 20 and 40 have already left in call 5, so the CPU class must
    // continue at 60. A restart would repeat levels, and a lost queue would drop some.
    EXPECT_EQ(levels, (std::vector<int>{20, 40, 60, 80, 100, 120, 140, 160}));
  }
}

TEST_F(SequenceDenoiseCl, AutoTakesTheCpuWhenTheDeviceCannotBeSetUp) {
  const std::vector<int> types = zuv::sequenceDenoise().supportedComputeTypes();
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), zuv::kComputeOpencl);
  for (int type : {int(zuv::kComputeAuto), int(zuv::kComputeOpencl)}) {
    SCOPED_TRACE(type);
    zuv::sequenceDenoise d;
    ASSERT_EQ(d.open(type).code, 0);
    d.setPixelFormat(zuv::kPixelYUV420);
    // Armed after open: the device objects are made on the first frame, so open succeeds for both
    // types.
    counting_opencl::Fail("clCreateImage", 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::vector<Call> got = RunStream(d, 7, 0);
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    counting_opencl::Fail("", 0);
    if (type == zuv::kComputeAuto) {
      // The CPU class: the filling call gives four frames.
      EXPECT_EQ(got.back().status, 0);
      // The frame count tells the classes apart: at window 7 the OpenCL class returns three frames
      // from the filling call, the CPU class four.
      EXPECT_EQ(got.back().frames, (std::vector<int>{20, 40, 60, 80}));
      EXPECT_NE(log.find("denoise switches to cpu"), std::string::npos);
    } else {
      EXPECT_EQ(got.front().status, -1) << "explicit opencl keeps the failure";
    }
  }
  EXPECT_EQ(counting_opencl::LiveObjects(), 0);
}

}  // namespace
