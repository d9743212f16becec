// Texture frames without GL: colour formats of every FFmpeg format and
// range, the colour matrix and chroma offset per code checked on known
// colours, converter choice and reuse, and the GPU sync event's waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/pixfmt.h>
}
#include <glm/vec4.hpp>

#include "ColorConvert/ColorConverter.h"
#include "Media/TextureFrame.h"
#include "Util/GPUSyncEvent.h"

namespace zetrender {
namespace {

// A frame whose handles own no GL texture (so none is deleted).
std::shared_ptr<TextureFrame> FrameOf(int colorFormat, bool highBitDepth, int needGpuSync = 0, int type = 0) {
  std::vector<std::unique_ptr<STex>> handles;
  const int planes = 1 + ColorFormatSubPlaneCount(colorFormat);
  for (int i = 0; i < planes; i++) handles.emplace_back(new STex(0, type, 0));
  return std::make_shared<TextureFrame>(std::move(handles), 64, 32, colorFormat, 2, needGpuSync, highBitDepth, true);
}

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(ColorFormatTest, EveryPixelFormatAndRange) {
  const int tv = AVCOL_RANGE_MPEG, pc = AVCOL_RANGE_JPEG, unset = AVCOL_RANGE_UNSPECIFIED;
  struct Case {
    AVPixelFormat format;
    int limited, full, unsetRange;
  };
  const Case cases[] = {
      {AV_PIX_FMT_NV12, NV12, NV12_FULL, NV12},
      {AV_PIX_FMT_YUV420P, YUV420P, YUV420P_FULL, YUV420P},
      {AV_PIX_FMT_YUVJ420P, YUV420P_FULL, YUV420P_FULL, YUV420P_FULL},
      {AV_PIX_FMT_P010LE, P010, P010_FULL, P010},
      {AV_PIX_FMT_YUV420P10LE, YUV420P10, YUV420P10_FULL, YUV420P10},
      {AV_PIX_FMT_YUV422P, YUV422P, YUV422P_FULL, YUV422P},
      {AV_PIX_FMT_YUVJ422P, YUV422P_FULL, YUV422P_FULL, YUV422P_FULL},
      {AV_PIX_FMT_YUV422P10LE, YUV422P10, YUV422P10_FULL, YUV422P10},
      {AV_PIX_FMT_YUV444P, YUV444P, YUV444P_FULL, YUV444P},
      {AV_PIX_FMT_YUVJ444P, YUV444P_FULL, YUV444P_FULL, YUV444P_FULL},
      {AV_PIX_FMT_YUV444P10LE, YUV444P10, YUV444P10_FULL, YUV444P10},
      {AV_PIX_FMT_RGB24, RGB24, RGB24, RGB24},
      {AV_PIX_FMT_RGBA, RGBA, RGBA, RGBA},
      {AV_PIX_FMT_RGB48LE, RGB48, RGB48, RGB48},
      {AV_PIX_FMT_RGBA64LE, RGBA64, RGBA64, RGBA64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(MakeColorFormat(c.format, tv), c.limited);
    EXPECT_EQ(MakeColorFormat(c.format, pc), c.full);
    EXPECT_EQ(MakeColorFormat(c.format, unset), c.unsetRange);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(MakeColorFormat(AV_PIX_FMT_BGRA, pc), RGBA);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("pixel format: bgra, color range: pc"), std::string::npos);

  // planes and storage of the codes that the loaders and wraps rely on
  EXPECT_EQ(ColorFormatSubPlaneCount(P010_FULL), 1);
  EXPECT_EQ(ColorFormatSubPlaneCount(YUV422P), 2);
  EXPECT_EQ(ColorFormatSubPlaneCount(YUV444P10_FULL), 2);
  EXPECT_EQ(ColorFormatSubPlaneCount(RGBA64), 0);
  EXPECT_TRUE(Is16BitColorFormat(P010));
  EXPECT_TRUE(Is16BitColorFormat(YUV422P10_FULL));
  EXPECT_FALSE(Is16BitColorFormat(YUV444P));
  EXPECT_FALSE(IsLsbAligned10BitColorFormat(P010));
  int cw = 0, ch = 0;
  ColorFormatChromaSize(YUV422P10, 3840, 1920, &cw, &ch);
  EXPECT_EQ(cw, 1920);
  EXPECT_EQ(ch, 1920);
  ColorFormatChromaSize(NV12, 1919, 1079, &cw, &ch);
  EXPECT_EQ(cw, 959);
  EXPECT_EQ(ch, 539);
}

// (Y, U, V) in the codes of the frame's storage, as the shader sees them.
glm::vec4 Shade(const TextureFrame& frame, double y, double u, double v, double maxSample) {
  const float c = frame.GetFormatParam();
  const glm::vec4 yuv(float(y / maxSample), float(u / maxSample) - c, float(v / maxSample) - c, 1.0f);
  return frame.GetTextureMatrix() * yuv;
}

TEST(TextureFrameTest, ColourMatrixTurnsKnownColoursIntoRgb) {
  struct Case {
    int code;
    bool highBitDepth;
    double maxSample;  // 255, or 65535 for 16-bit words
    double y, u, v;
    float r, g, b;
  };
  const double w16 = 65535.0;
  const Case cases[] = {
      // 8-bit limited: black, white, BT.601 red
      {NV12, false, 255, 16, 128, 128, 0, 0, 0},
      {NV12, false, 255, 235, 128, 128, 1, 1, 1},
      {YUV420P, false, 255, 81, 90, 240, 1, 0, 0},
      {YUV422P, false, 255, 16, 128, 128, 0, 0, 0},
      {YUV444P, false, 255, 235, 128, 128, 1, 1, 1},
      // 8-bit full: no range expansion, 4:2:2 and 4:4:4 included
      {NV12_FULL, false, 255, 0, 128, 128, 0, 0, 0},
      {YUV420P_FULL, false, 255, 76.245, 84.972, 255, 1, 0, 0},
      {YUV422P_FULL, false, 255, 255, 128, 128, 1, 1, 1},
      {YUV444P_FULL, false, 255, 255, 128, 128, 1, 1, 1},
      // P010: 10-bit codes in the high bits sample like 16-bit values
      {P010, true, w16, 64 << 6, 512 << 6, 512 << 6, 0, 0, 0},
      {P010, true, w16, 940 << 6, 512 << 6, 512 << 6, 1, 1, 1},
      {P010_FULL, true, w16, 1023 << 6, 512 << 6, 512 << 6, 1, 1, 1},
      // 10-bit codes in the low bits
      {YUV420P10, true, w16, 64, 512, 512, 0, 0, 0},
      {YUV422P10, true, w16, 940, 512, 512, 1, 1, 1},
      {YUV444P10, true, w16, 324, 360, 960, 1, 0, 0},
      {YUV420P10_FULL, true, w16, 1023, 512, 512, 1, 1, 1},
      {YUV422P10_FULL, true, w16, 0, 512, 512, 0, 0, 0},
      {YUV444P10_FULL, true, w16, 1023, 512, 512, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " Y " << c.y);
    auto frame = FrameOf(c.code, c.highBitDepth);
    const glm::vec4 rgb = Shade(*frame, c.y, c.u, c.v, c.maxSample);
    EXPECT_NEAR(rgb.r, c.r, 0.006);
    EXPECT_NEAR(rgb.g, c.g, 0.006);
    EXPECT_NEAR(rgb.b, c.b, 0.006);
    EXPECT_FLOAT_EQ(rgb.a, 1.0f);
  }
  // 8-bit chroma offset and range constants, bit for bit
  auto nv12 = FrameOf(NV12, false);
  EXPECT_EQ(Bits(nv12->GetFormatParam()), 0x3F008073u);
  const glm::mat4 m = nv12->GetTextureMatrix();
  EXPECT_EQ(Bits(m[0][0]), Bits(1.1643835f));
  EXPECT_EQ(Bits(m[1][2] / 1.772f), Bits(1.1383928f));
  // RGB: identity and no offset
  auto rgb = FrameOf(RGB24, false);
  EXPECT_EQ(rgb->GetTextureMatrix(), glm::mat4(1.0f));
  EXPECT_EQ(rgb->GetFormatParam(), 0.0f);
}

TEST(TextureFrameTest, ConverterChoiceAndReuse) {
  auto rgb = FrameOf(RGBA, false);
  EXPECT_EQ(rgb->CreateConverterFactory(), nullptr);
  EXPECT_TRUE(rgb->IsConverterCompatible(nullptr));

  auto nv12 = FrameOf(NV12, false);
  auto converter = nv12->CreateConverterFactory()->Create();
  EXPECT_NE(dynamic_cast<YuvToRgbConverter*>(converter.get()), nullptr);
  EXPECT_TRUE(converter->IsSemiPlanar());
  EXPECT_EQ(converter->GetOutputFormat(), RGBA);
  EXPECT_FALSE(rgb->IsConverterCompatible(converter.get()));
  EXPECT_FALSE(nv12->IsConverterCompatible(nullptr));
  EXPECT_TRUE(nv12->IsConverterCompatible(converter.get()));
  EXPECT_TRUE(FrameOf(NV12, false)->IsConverterCompatible(converter.get()));
  // another range, another layout: a new converter
  EXPECT_FALSE(FrameOf(NV12_FULL, false)->IsConverterCompatible(converter.get()));
  EXPECT_FALSE(FrameOf(YUV420P, false)->IsConverterCompatible(converter.get()));
  auto planar = FrameOf(YUV444P, false)->CreateConverterFactory()->Create();
  EXPECT_FALSE(planar->IsSemiPlanar());

  auto rect = FrameOf(NV12, false, 0, 5);
  auto rectConverter = rect->CreateConverterFactory()->Create();
  EXPECT_NE(dynamic_cast<OpenGLTextureRectNV12ToRgbConverter*>(rectConverter.get()), nullptr);
  EXPECT_EQ(rectConverter->GetTextureType(), 5);
  EXPECT_TRUE(rect->IsConverterCompatible(rectConverter.get()));
  EXPECT_FALSE(nv12->IsConverterCompatible(rectConverter.get()));
}

TEST(TextureFrameTest, MovedHandlesAndMisuse) {
  STex a(0, 5, 0);
  STex b(std::move(a));
  EXPECT_EQ(b.GetType(), 5);
  EXPECT_EQ(a.GetType(), 0);
  EXPECT_FALSE(b.IsValid());
  EXPECT_DEATH(b = std::move(b), "&o != this");
  EXPECT_DEATH(TextureFrame({}, 4, 4, NV12, 2, 0, false, true), "nativeTexures_.size\\(\\) > 0");
}

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(GPUSyncEventTest, WaitsTimeOutPollAndWake) {
  GPUSyncEvent event(false);
  auto start = Clock::now();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(event.Wait(100));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("wait finish false"), std::string::npos);
  EXPECT_GE(MsSince(start), 99);

  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));  // consumed

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    event.Set();
  });
  EXPECT_TRUE(event.Wait(-1));
  setter.join();

  // the first signalling thread is recorded
  EXPECT_FALSE(event.IsSignalThread());
  std::thread signaller([&] { event.Signal(); });
  signaller.join();
  EXPECT_FALSE(event.IsSignalThread());
  event.Signal();
  EXPECT_FALSE(event.IsSignalThread());
}

TEST(GPUSyncEventTest, ConsumerWaitsForTheDrawingSideAtMost200Ms) {
  // a frame shared with a loader thread starts consumed-ready, then needs
  // a signal before every further upload
  auto frame = FrameOf(NV12, false, 1);
  EXPECT_TRUE(frame->WaitForConsumer());

  // never drawn: the upload goes on after 200 ms
  auto start = Clock::now();
  EXPECT_FALSE(frame->WaitForConsumer());
  const int64_t waited = MsSince(start);
  EXPECT_GE(waited, 199);
  EXPECT_LT(waited, 2000);

  // drawn 40 ms later: the wait ends then
  std::thread drawer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    frame->GetGpuSyncEvent().Signal();
  });
  EXPECT_TRUE(frame->WaitForConsumer());
  drawer.join();

  // a frame drawn where it is uploaded never waits
  auto local = FrameOf(NV12, false, 0);
  EXPECT_TRUE(local->WaitForConsumer());
  EXPECT_TRUE(local->WaitForConsumer());
}

}  // namespace
}  // namespace zetrender
