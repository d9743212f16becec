/*
 * Tests oclMem on a real device: images and buffers are created, filled from the host, run through
 * small kernels and read back, then compared with results computed on the CPU. Each test gets a
 * session holding the kernels and skips when there is none. Some tests overwrite the session's
 * pitch alignment or its fine-grain flag to steer oclMem down a chosen path. SVM memory is touched
 * by the host only between a map and an unmap, unless the session is marked fine grain.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "hpc/opencl/oclExec.h"
#include "hpc/opencl/oclMem.h"
#include "ocl_test_util.h"

namespace zuv {
namespace {

// For unorm images read_imagef yields values from 0 to 1, so gain and offset act on that scale;
// float images are read unscaled.
const char* kFloatImageSource = R"(
__kernel void xform_f(__read_only image2d_t src, __write_only image2d_t dst, float gain, float offset) {
  int2 p = (int2)(get_global_id(0), get_global_id(1));
  write_imagef(dst, p, read_imagef(src, p) * gain + offset);
}
)";
// The kernel adds without a limit of its own: the clamping happens when write_imageui stores the
// sum in the narrower channel type.
const char* kUintImageSource = R"(
__kernel void xform_ui(__read_only image2d_t src, __write_only image2d_t dst, uint add) {
  int2 p = (int2)(get_global_id(0), get_global_id(1));
  write_imageui(dst, p, read_imageui(src, p) + add);
}
)";
// Dimension 0 is the column and dimension 1 the row, so the global size must be width by height.
// The row number is added modulo 256.
const char* kBufferSource = R"(
__kernel void add_rows(__global const uchar* in, __global uchar* out, int width) {
  int i = get_global_id(1) * width + get_global_id(0);
  out[i] = in[i] + (uchar)get_global_id(1);
}
)";

std::shared_ptr<oclSession> ImageSession() {
  return test::MakeSession({{"xform_f", kFloatImageSource}, {"xform_ui", kUintImageSource}});
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test itself.
#define REQUIRE_SESSION(session) \
  if (!(session)) GTEST_SKIP() << "no OpenCL device of the configured type"

// Whether the device can hold images of this host channel count and type.
bool FormatSupported(const oclSession& session, int channels, int32_t channelType, cl_mem_flags flags) {
  // Three channels are looked up as CL_RGBA, because oclMem keeps them as four on the device.
  const cl_channel_order order = channels == 1 ? CL_R : channels == 2 ? CL_RG : CL_RGBA;
  cl_uint count = 0;
  // The first call asks only for the number of formats, the second fills a vector of that size.
  // count starts at 0, so a failed query reads as no format supported.
  clGetSupportedImageFormats(session.clContext, flags, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &count);
  std::vector<cl_image_format> formats(count);
  clGetSupportedImageFormats(session.clContext, flags, CL_MEM_OBJECT_IMAGE2D, count, formats.data(), nullptr);
  for (const cl_image_format& f : formats) {
    if (f.image_channel_order == order && f.image_channel_data_type == cl_channel_type(channelType)) return true;
  }
  return false;
}

// The upper bound of cv::randu is exclusive, so 256 and 65536 let the largest 8-bit and 16-bit
// values occur, which the saturation check relies on.
cv::Mat RandomImage(int rows, int cols, int type) {
  cv::Mat image(rows, cols, type);
  if (CV_MAT_DEPTH(type) == CV_32F) {
    cv::randu(image, -100.0, 100.0);
  } else {
    cv::randu(image, 0, CV_MAT_DEPTH(type) == CV_8U ? 256 : 65536);
  }
  return image;
}

// One pairing of an OpenCL channel type with the OpenCV depth of the same storage. unsignedInt
// picks the kernel, and maxValue is not used for float.
struct ImageCase {
  int32_t channelType;
  int depth;
  bool unsignedInt;
  double maxValue;  // unorm scale, or the saturation limit
};

// The CPU twin of the two kernels.
cv::Mat Expected(const cv::Mat& input, const ImageCase& c) {
  cv::Mat out(input.size(), input.type());
  // Counts channel values rather than pixels, as the same formula applies to each channel.
  const int n = input.cols * input.channels();
  for (int y = 0; y < input.rows; ++y) {
    for (int i = 0; i < n; ++i) {
      if (c.depth == CV_32F) {
        // The factors repeat the gain and offset that the test passes for float images, so both
        // places must change together.
        out.ptr<float>(y)[i] = input.ptr<float>(y)[i] * 2.0f + 1.0f;
      } else {
        double v = c.depth == CV_8U ? input.ptr<uint8_t>(y)[i] : input.ptr<uint16_t>(y)[i];
        // For 8 bits, an unsigned 254 gives min(257, 255) = 255. A unorm 200 gives 255 - 200 = 55,
        // which is the kernel's 1 - v on the scale from 0 to 1.
        double r = c.unsignedInt ? std::min(v + 3, c.maxValue) : c.maxValue - v;
        if (c.depth == CV_8U) out.ptr<uint8_t>(y)[i] = uint8_t(r);
        else out.ptr<uint16_t>(y)[i] = uint16_t(r);
      }
    }
  }
  return out;
}

TEST(OclMem, DeviceImageUploadKernelDownloadForEveryTypeAndChannelCount) {
  auto session = ImageSession();
  REQUIRE_SESSION(session);
  const ImageCase cases[] = {
      {CL_UNORM_INT8, CV_8U, false, 255},       {CL_UNSIGNED_INT8, CV_8U, true, 255},
      {CL_UNORM_INT16, CV_16U, false, 65535},   {CL_UNSIGNED_INT16, CV_16U, true, 65535},
      {CL_FLOAT, CV_32F, false, 0},
  };
  // Width and height differ, so mixing them up would show in the pitch, the size or the pixels.
  const int width = 29, height = 7;
  int tested = 0;
  for (const ImageCase& c : cases) {
    for (int channels = 1; channels <= 4; ++channels) {
      SCOPED_TRACE(testing::Message() << "channel type 0x" << std::hex << c.channelType << std::dec << " channels "
                                      << channels);
      if (!FormatSupported(*session, channels, c.channelType, CL_MEM_READ_WRITE)) {
        // The refusal is the runtime's, reported with its code.
        oclMem unsupported;
        std::string err = test::CaptureErr([&] {
          EXPECT_NE(unsupported.create(oclMem::kDeviceImage, width, height, channels, CL_MEM_READ_WRITE, c.channelType,
                                       session),
                    0);
        });
        EXPECT_NE(err.find("clCreateImage error!"), std::string::npos) << err;
        // After a refused creation the object must hold no image handle.
        EXPECT_EQ(unsupported.clImage, nullptr);
        continue;
      }
      ++tested;
      oclMem src, dst;
      ASSERT_EQ(src.create(oclMem::kDeviceImage, width, height, channels, CL_MEM_READ_ONLY, c.channelType, session), 0);
      ASSERT_EQ(dst.create(oclMem::kDeviceImage, width, height, channels, CL_MEM_WRITE_ONLY, c.channelType, session), 0);
      // Three channels take four on the device: a row of 29 such 8-bit pixels is 29 * 4 * 1 = 116
      // bytes, and 7 rows make 812.
      EXPECT_EQ(src.deviceChannels, channels == 3 ? 4 : channels);
      EXPECT_EQ(src.rowPitch, width * src.deviceChannels * src.bytesPerChannel);
      EXPECT_EQ(src.memSize, src.rowPitch * height);

      const cv::Mat input = RandomImage(height, width, CV_MAKETYPE(c.depth, channels));
      // The plain round trip comes before the kernel, so a copying error is told apart from a
      // kernel error.
      ASSERT_EQ(src.uploadImg(input), 0);
      cv::Mat back;
      ASSERT_EQ(src.downloadImg(back), 0);
      ASSERT_EQ(back.type(), input.type());
      EXPECT_EQ(cv::norm(back, input, cv::NORM_INF), 0.0);

      const size_t global[2] = {size_t(width), size_t(height)};
      if (c.unsignedInt) {
        cl_uint add = 3;
        // Each argument is a size and a pointer to the value: 8 bytes for a cl_mem handle, which
        // assumes 64-bit pointers, and 4 for the number.
        ASSERT_EQ(oclExec::AddTaskKernels(session, "xform_ui", {{8, &src.clImage}, {8, &dst.clImage}, {4, &add}}), 0);
        ASSERT_EQ(oclExec::ExecWithWait(session, "xform_ui", global, nullptr), 0);
      } else {
        // Unorm images use 1 - v, which stays between 0 and 1 and so is never clipped; float
        // images have no such limit and take 2v + 1.
        float gain = c.depth == CV_32F ? 2.0f : -1.0f, offset = 1.0f;
        ASSERT_EQ(oclExec::AddTaskKernels(session, "xform_f",
                                          {{8, &src.clImage}, {8, &dst.clImage}, {4, &gain}, {4, &offset}}),
                  0);
        ASSERT_EQ(oclExec::ExecWithWait(session, "xform_f", global, nullptr), 0);
      }
      cv::Mat result;
      ASSERT_EQ(dst.downloadImg(result), 0);
      // Integers must match exactly. Unorm values may be off by one step, as they are converted to
      // float and back, and floats get a small absolute margin.
      const double tolerance = c.depth == CV_32F ? 1e-4 : (c.unsignedInt ? 0 : 1);
      EXPECT_LE(cv::norm(result, Expected(input, c), cv::NORM_INF), tolerance);
    }
  }
  // Unsupported formats are passed over, so this makes sure that at least half of the 20
  // combinations really ran.
  EXPECT_GE(tested, 10);
}

// An upload must match the image in type and size, whereas the matrix may have any row step, on
// the way in as on the way out.
TEST(OclMem, UploadChecksTypeAndSizeAndHonoursTheRowStep) {
  auto session = ImageSession();
  REQUIRE_SESSION(session);
  oclMem image;
  ASSERT_EQ(image.create(oclMem::kDeviceImage, 16, 8, 1, CL_MEM_READ_WRITE, CL_UNSIGNED_INT16, session), 0);

  int32_t result = 0;
  std::string err = test::CaptureErr([&] { result = image.uploadImg(cv::Mat(8, 16, CV_8UC1, cv::Scalar(1))); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(err.find("Inconsistent types error:-1"), std::string::npos) << err;
  // The type is right this time and only the height differs, 4 rows instead of 8, so the refusal
  // comes from the size check.
  err = test::CaptureErr([&] { result = image.uploadImg(cv::Mat(4, 16, CV_16UC1, cv::Scalar(1))); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(err.find("Inconsistent size"), std::string::npos) << err;

  // A region of a larger matrix: rows are read at its step.
  const cv::Mat big = RandomImage(20, 40, CV_16UC1);
  const cv::Mat region = big(cv::Rect(5, 3, 16, 8));
  // Guards the point of the case: each row of the region has 32 bytes of pixels, but the next row
  // starts 80 bytes on.
  ASSERT_FALSE(region.isContinuous());
  ASSERT_EQ(image.uploadImg(region), 0);
  cv::Mat back;
  ASSERT_EQ(image.downloadImg(back), 0);
  EXPECT_EQ(cv::norm(back, region, cv::NORM_INF), 0.0);

  // A matrix of the right size and type is reused, a region included.
  const uint8_t* data = back.data;
  ASSERT_EQ(image.downloadImg(back), 0);
  // An unchanged data pointer shows that the download wrote into the existing matrix and did not
  // allocate a new one.
  EXPECT_EQ(back.data, data);
  cv::Mat target(20, 40, CV_16UC1, cv::Scalar(7));
  // The window covers columns 2 to 17 and rows 2 to 9, so (2, 18) and (10, 2), checked below, are
  // the first cells beyond its right and bottom edges.
  cv::Mat window = target(cv::Rect(2, 2, 16, 8));
  ASSERT_EQ(image.downloadImg(window), 0);
  EXPECT_EQ(cv::norm(window, region, cv::NORM_INF), 0.0);
  EXPECT_EQ(target.at<uint16_t>(2, 18), 7);  // right of the window: untouched
  EXPECT_EQ(target.at<uint16_t>(10, 2), 7);  // below the window: untouched
}

TEST(OclMem, RefusalsResetTheObject) {
  auto session = ImageSession();
  REQUIRE_SESSION(session);
  {
    oclMem mem;
    std::string err = test::CaptureErr([&] {
      // Each creating method refuses the kinds that belong to the other one. It does so without a
      // message, yet the object keeps the kind and the session of the last attempt.
      EXPECT_EQ(mem.create(oclMem::kDeviceBuffer, 8, 8, 1, 0, CL_FLOAT, session), -1);
      EXPECT_EQ(mem.createBuffer(oclMem::kDeviceImage, 64, 0, session), -1);
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(mem.allocType, oclMem::kDeviceImage);
    EXPECT_EQ(mem.session, session);
  }
  struct Case {
    int32_t allocType;
    int32_t channels;
    int32_t channelType;
    const char* line;
  } cases[] = {
      {oclMem::kDeviceImage, 5, CL_FLOAT, "img channel size is illegal!"},
      {oclMem::kDeviceImage, 1, CL_HALF_FLOAT, "dataType is illegal! dataType:4317"},
      {oclMem::kSvmImage, 1, CL_HALF_FLOAT, "dataType is illagal! dataType:4317"},
      {oclMem::kSvmImage, 5, CL_FLOAT, "img channel size is illegal! channel size:5"},
  };
  // Refused before any allocation, so any pitch alignment will do.
  const uint32_t reportedPitch = session->imagePitchAlignment;
  // Without a nonzero alignment the SVM cases could be refused for the pitch before reaching the
  // check they are meant for. The reported value is put back after the loop.
  session->imagePitchAlignment = 64;
  for (const Case& c : cases) {
    oclMem mem;
    int32_t result = 0;
    std::string err = test::CaptureErr([&] { result = mem.create(c.allocType, 10, 10, c.channels, 0, c.channelType, session); });
    EXPECT_EQ(result, -1);
    if (c.line) {
      EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
    // The refusal clears the dimensions and handles but leaves the session set.
    EXPECT_EQ(mem.imgWidth, 0);
    EXPECT_EQ(mem.channels, 0);
    EXPECT_EQ(mem.clImage, nullptr);
    EXPECT_EQ(mem.session, session);
  }
  session->imagePitchAlignment = reportedPitch;
  {
    // An object that was never created refuses every copy.
    oclMem empty;
    cv::Mat host;
    uint8_t block[16];
    std::string err = test::CaptureErr([&] {
      EXPECT_EQ(empty.uploadImg(cv::Mat(2, 2, CV_8UC1)), -1);
      EXPECT_EQ(empty.downloadImg(host), -1);
      EXPECT_EQ(empty.downloadTexture(host), -1);
      EXPECT_EQ(oclMem::downloadTexture(empty, empty, empty, host), -1);
      EXPECT_EQ(empty.writeBuffer(block), -1);
      EXPECT_EQ(empty.readBuffer(block), -1);
    });
    // A refused download must not have allocated the output matrix.
    EXPECT_TRUE(host.empty());
    EXPECT_NE(err.find("memory object has no session!"), std::string::npos) << err;
  }
  // Copies that do not fit the kind.
  oclMem buffer;
  // A valid buffer, so the refusals below come from its kind and not from a missing session.
  ASSERT_EQ(buffer.createBuffer(oclMem::kDeviceBuffer, 64, CL_MEM_READ_WRITE, session), 0);
  cv::Mat host;
  std::string err = test::CaptureErr([&] {
    EXPECT_EQ(buffer.downloadImg(host), -1);
    EXPECT_EQ(buffer.downloadTexture(host), -1);
  });
  EXPECT_NE(err.find("allocType error! error:-1"), std::string::npos) << err;
  oclMem image;
  ASSERT_EQ(image.create(oclMem::kDeviceImage, 4, 4, 1, CL_MEM_READ_WRITE, CL_FLOAT, session), 0);
  // Large enough for the whole 4 by 4 float image (64 bytes), so size is no reason to refuse.
  uint8_t block[64];
  err = test::CaptureErr([&] { EXPECT_EQ(image.writeBuffer(block), -1); });
  EXPECT_NE(err.find("allocType error! error:-1"), std::string::npos) << err;
}

TEST(OclMem, SvmImagesNeedAPitchAlignment) {
  auto session = ImageSession();
  REQUIRE_SESSION(session);
  const uint32_t reported = session->imagePitchAlignment;
  // Stands for a device that reports no alignment. Row padding cannot be worked out from 0, so
  // creation has to fail before it allocates memPtr.
  session->imagePitchAlignment = 0;
  oclMem mem;
  int32_t result = 0;
  std::string err = test::CaptureErr([&] { result = mem.create(oclMem::kSvmImage, 1000, 4, 2, 0, CL_FLOAT, session); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(err.find("pitch alignment is 0"), std::string::npos) << err;
  EXPECT_EQ(mem.memPtr, nullptr);
  session->imagePitchAlignment = reported;
}

TEST(OclMem, SvmImageRowsArePaddedToThePitchAlignment) {
  auto session = ImageSession();
  REQUIRE_SESSION(session);
  if (!session->svmCapabilities) GTEST_SKIP() << "no shared virtual memory";
  // Set by hand so that the padded sizes below are the same on every device.
  session->imagePitchAlignment = 64;
  oclMem mem;
  int32_t result = 0;
  std::string err = test::CaptureErr([&] { result = mem.create(oclMem::kSvmImage, 1000, 3, 2, CL_MEM_READ_WRITE, CL_FLOAT, session); });
  // The SVM block and the buffer over it come before the image, so a refusal at the image step has
  // to undo both.
  if (result != 0) {
    // A device without images over buffers refuses; nothing is left behind.
    EXPECT_NE(err.find("clCreateImage error!"), std::string::npos) << err;
    EXPECT_EQ(mem.memPtr, nullptr);
    EXPECT_EQ(mem.clBuffer, nullptr);
    GTEST_SKIP() << "device has no images over buffers";
  }
  // 1000 pixels round up to 1024, the next multiple of 64. With 2 channels of 4 bytes a row takes
  // 1024 * 2 * 4 = 8192 bytes.
  EXPECT_EQ(mem.pitchWidth, 1024);
  EXPECT_EQ(mem.rowPitch, 8192);
  EXPECT_EQ(mem.memSize, 8192 * 3);
  const cv::Mat input = RandomImage(3, 1000, CV_32FC2);
  ASSERT_EQ(mem.uploadImg(input), 0);
  cv::Mat back;
  ASSERT_EQ(mem.downloadImg(back), 0);
  EXPECT_EQ(cv::norm(back, input, cv::NORM_INF), 0.0);
}

// An SVM buffer presented as a padded SVM image. Devices without images over
// buffers (PoCL) cannot make the image object, but the host-side copies only
// see memPtr and the row layout, so they are checked this way.
void DressAsSvmImage(oclMem& mem, int width, int height, int pitchWidth, int channels, int32_t channelType,
                     int bytesPerChannel) {
  // Only the description changes. The memory and memSize stay those of the buffer, which must
  // already hold at least rowPitch * height bytes.
  mem.allocType = oclMem::kSvmImage;
  mem.imgWidth = width;
  mem.imgHeight = height;
  mem.pitchWidth = pitchWidth;
  mem.channels = channels;
  mem.deviceChannels = channels == 3 ? 4 : channels;
  mem.bytesPerChannel = bytesPerChannel;
  mem.channelType = channelType;
  // The pitch counts padded pixels and device channels: 16 pixels of three 8-bit channels give 16
  // * 4 * 1 = 64 bytes.
  mem.rowPitch = pitchWidth * mem.deviceChannels * bytesPerChannel;
}

// The host view of SVM memory, mapped unless the session reaches it directly.
std::vector<uint8_t> ReadSvm(const oclSession& session, const oclMem& mem) {
  std::vector<uint8_t> bytes(mem.memSize);
  // Copies still in the queue have to finish before the host looks at the memory.
  clFinish(session.commandQueue);
  // The map is blocking (CL_TRUE), so the bytes are valid as soon as the call returns; the copy
  // must stay between map and unmap.
  if (!session.svmFineGrainBuffer)
    clEnqueueSVMMap(session.commandQueue, CL_TRUE, CL_MAP_READ, mem.memPtr, mem.memSize, 0, nullptr, nullptr);
  std::memcpy(bytes.data(), mem.memPtr, bytes.size());
  if (!session.svmFineGrainBuffer) clEnqueueSVMUnmap(session.commandQueue, mem.memPtr, 0, nullptr, nullptr);
  clFinish(session.commandQueue);
  return bytes;
}

// Overwrites the whole block, padding included, so that any byte a later copy leaves alone can be
// recognised by its value.
void FillSvm(const oclSession& session, const oclMem& mem, uint8_t value) {
  if (!session.svmFineGrainBuffer)
    clEnqueueSVMMap(session.commandQueue, CL_TRUE, CL_MAP_WRITE, mem.memPtr, mem.memSize, 0, nullptr, nullptr);
  std::memset(mem.memPtr, value, mem.memSize);
  if (!session.svmFineGrainBuffer) clEnqueueSVMUnmap(session.commandQueue, mem.memPtr, 0, nullptr, nullptr);
  clFinish(session.commandQueue);
}

TEST(OclMem, SvmImageCopiesUsePaddedRowsAndLeaveTheFourthChannel) {
  auto session = ImageSession();
  REQUIRE_SESSION(session);
  if (!(session->svmCapabilities & CL_DEVICE_SVM_COARSE_GRAIN_BUFFER)) GTEST_SKIP() << "no shared virtual memory";
  // The loop overwrites this flag to choose the copy path, so the session's own value is kept and
  // put back at the end.
  const uint8_t reportedFine = session->svmFineGrainBuffer;
  const int width = 13, height = 5, pitchWidth = 16;
  const uint8_t sentinel = 0xCD;
  // 0: coarse grain, every copy maps and unmaps; 1: fine grain, direct access.
  for (uint8_t fine : {uint8_t(0), uint8_t(1)}) {
    // Direct access is valid only where the device really has fine-grain buffers; coarse-grain
    // handling works on both.
    if (fine && !(session->svmCapabilities & CL_DEVICE_SVM_FINE_GRAIN_BUFFER)) continue;
    SCOPED_TRACE(fine ? "fine grain" : "coarse grain");
    session->svmFineGrainBuffer = fine;
    {
      oclMem mem;
      // 16 * 4 * 5 = 320 bytes, at four bytes per padded pixel. The one-channel float planes
      // further down need the same size.
      ASSERT_EQ(mem.createBuffer(oclMem::kSvmBuffer, pitchWidth * 4 * height, CL_MEM_READ_WRITE, session), 0);
      DressAsSvmImage(mem, width, height, pitchWidth, 3, CL_UNSIGNED_INT8, 1);
      // Has to come before the upload, since the checks look for the sentinel in the places the
      // upload must skip.
      FillSvm(*session, mem, sentinel);

      // A region of a larger matrix: read at its step.
      const cv::Mat big = RandomImage(height + 4, width + 6, CV_8UC3);
      const cv::Mat input = big(cv::Rect(3, 2, width, height));
      ASSERT_EQ(mem.uploadImg(input), 0);
      const std::vector<uint8_t> bytes = ReadSvm(*session, mem);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < pitchWidth; ++x) {
          // Rows are found by the padded pitch and not by the image width: x = 3, y = 2 lies at 2
          // * 64 + 3 * 4 = 140.
          const uint8_t* pixel = &bytes[y * mem.rowPitch + x * 4];
          for (int c = 0; c < 4; ++c) {
            // Pixels from column 13 on are padding, and channel 3 has no host counterpart, so both
            // must still hold the sentinel.
            const int expected = (x < width && c < 3) ? input.at<cv::Vec3b>(y, x)[c] : sentinel;
            ASSERT_EQ(pixel[c], expected) << "x " << x << " y " << y << " c " << c;
          }
        }
      }

      cv::Mat back;
      ASSERT_EQ(mem.downloadImg(back), 0);
      ASSERT_EQ(back.type(), CV_8UC3);
      EXPECT_EQ(cv::norm(back, input, cv::NORM_INF), 0.0);

      cv::Mat texture;
      // Unlike downloadImg, this keeps the device's four channels, so the sentinel comes back as
      // the fourth.
      ASSERT_EQ(mem.downloadTexture(texture), 0);
      ASSERT_EQ(texture.type(), CV_8UC4);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const cv::Vec4b t = texture.at<cv::Vec4b>(y, x);
          const cv::Vec3b in = input.at<cv::Vec3b>(y, x);
          ASSERT_EQ(cv::Vec4b(in[0], in[1], in[2], sentinel), t) << "x " << x << " y " << y;
        }
      }

      // Three one-channel float planes joined into one three-channel matrix.
      oclMem planes[3];
      cv::Mat inputs[3];
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(planes[i].createBuffer(oclMem::kSvmBuffer, pitchWidth * 4 * height, CL_MEM_READ_WRITE, session), 0);
        DressAsSvmImage(planes[i], width, height, pitchWidth, 1, CL_FLOAT, 4);
        inputs[i] = RandomImage(height, width, CV_32FC1);
        ASSERT_EQ(planes[i].uploadImg(inputs[i]), 0);
      }
      cv::Mat joined, expected;
      ASSERT_EQ(oclMem::downloadTexture(planes[0], planes[1], planes[2], joined), 0);
      cv::merge(inputs, 3, expected);
      ASSERT_EQ(joined.type(), CV_32FC3);
      EXPECT_EQ(cv::norm(joined, expected, cv::NORM_INF), 0.0);
      // Waits for commands still queued on this memory before mem and planes go out of scope.
      clFinish(session->commandQueue);
    }
    clFinish(session->commandQueue);
  }
  session->svmFineGrainBuffer = reportedFine;
}

TEST(OclMem, BuffersRoundTripThroughAKernel) {
  auto session = test::MakeSession({{"add_rows", kBufferSource}});
  REQUIRE_SESSION(session);
  const int width = 32, height = 26;  // 832 bytes
  std::vector<uint8_t> input(width * height);
  // The product wraps at 256, for example 37 * 7 = 259 is stored as 3, so neighbouring bytes
  // differ and a shifted copy would show.
  for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t(i * 7);
  oclMem in, out;
  // CL_MEM_COPY_HOST_PTR fills the buffer during creation, so it can be read back before any
  // write. CL_MEM_READ_ONLY restricts kernels only, so the later writeBuffer is allowed.
  ASSERT_EQ(in.createBuffer(oclMem::kDeviceBuffer, input.size(), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, session,
                            input.data()),
            0);
  EXPECT_EQ(in.memSize, 832);
  std::vector<uint8_t> copy(input.size());
  ASSERT_EQ(in.readBuffer(copy.data()), 0);
  EXPECT_EQ(copy, input);
  // writeBuffer replaces every byte.
  for (auto& v : input) v = uint8_t(v ^ 0x5a);
  ASSERT_EQ(in.writeBuffer(input.data()), 0);

  ASSERT_EQ(out.createBuffer(oclMem::kSvmBuffer, input.size(), CL_MEM_READ_WRITE, session), 0);
  ASSERT_NE(out.memPtr, nullptr);
  int w = width;
  // The SVM block is handed to the kernel through the cl_mem in clBuffer, just like the device
  // buffer.
  ASSERT_EQ(oclExec::AddTaskKernels(session, "add_rows", {{8, &in.clBuffer}, {8, &out.clBuffer}, {4, &w}}), 0);
  const size_t global[2] = {size_t(width), size_t(height)};
  ASSERT_EQ(oclExec::ExecWithWait(session, "add_rows", global, nullptr), 0);
  EXPECT_EQ(out.readBuffer(nullptr), 0);  // SVM: the host reads memPtr directly
  std::vector<uint8_t> result(input.size());
  // Coarse-grain memory must be mapped before the host reads memPtr; readBuffer does not hand over
  // any bytes here.
  if (!session->svmFineGrainBuffer) {
    ASSERT_EQ(clEnqueueSVMMap(session->commandQueue, CL_TRUE, CL_MAP_READ, out.memPtr, out.memSize, 0, nullptr,
                              nullptr),
              0);
  }
  std::memcpy(result.data(), out.memPtr, result.size());
  if (!session->svmFineGrainBuffer) clEnqueueSVMUnmap(session->commandQueue, out.memPtr, 0, nullptr, nullptr);
  for (int y = 0; y < height; ++y) {
    // The cast back to uint8_t repeats the wrap-around of the kernel's uchar addition.
    for (int x = 0; x < width; ++x) ASSERT_EQ(result[y * width + x], uint8_t(input[y * width + x] + y));
  }
}

TEST(OclMem, TexturesKeepTheDeviceLayout) {
  auto session = ImageSession();
  REQUIRE_SESSION(session);
  oclMem rgb;
  ASSERT_EQ(rgb.create(oclMem::kDeviceImage, 9, 5, 3, CL_MEM_READ_WRITE, CL_UNORM_INT8, session), 0);
  const cv::Mat input = RandomImage(5, 9, CV_8UC3);
  ASSERT_EQ(rgb.uploadImg(input), 0);
  cv::Mat texture;
  ASSERT_EQ(rgb.downloadTexture(texture), 0);
  ASSERT_EQ(texture.type(), CV_8UC4);
  std::vector<cv::Mat> parts;
  cv::split(texture, parts);
  // The fourth channel has no source in the three-channel input, so it is dropped before
  // comparing.
  parts.pop_back();
  cv::Mat merged;
  cv::merge(parts, merged);
  EXPECT_EQ(cv::norm(merged, input, cv::NORM_INF), 0.0);

  oclMem planes[3];
  cv::Mat inputs[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(planes[i].create(oclMem::kDeviceImage, 9, 5, 1, CL_MEM_READ_WRITE, CL_FLOAT, session), 0);
    inputs[i] = RandomImage(5, 9, CV_32FC1);
    ASSERT_EQ(planes[i].uploadImg(inputs[i]), 0);
  }
  cv::Mat joined;
  // The planes are joined in argument order, which is the channel order cv::merge gives for the
  // same inputs.
  ASSERT_EQ(oclMem::downloadTexture(planes[0], planes[1], planes[2], joined), 0);
  ASSERT_EQ(joined.type(), CV_32FC3);
  cv::Mat expected;
  cv::merge(inputs, 3, expected);
  EXPECT_EQ(cv::norm(joined, expected, cv::NORM_INF), 0.0);

  oclMem other;
  // One column narrower than the planes: joining requires equal sizes, so the call must fail and
  // log a message.
  ASSERT_EQ(other.create(oclMem::kDeviceImage, 8, 5, 1, CL_MEM_READ_WRITE, CL_FLOAT, session), 0);
  std::string err = test::CaptureErr([&] { EXPECT_EQ(oclMem::downloadTexture(planes[0], other, planes[2], joined), -1); });
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace zuv
