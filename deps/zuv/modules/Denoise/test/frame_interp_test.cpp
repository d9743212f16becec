// In-between frames against the true in-between pictures of a pan, drawn
// from the generator's scene along its rotation path.

#include "Denoise/frameInterp/FrameInterp.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "equirect_frames.h"

namespace {

using denoise_test::EquirectSource;
using denoise_test::Interior;
using denoise_test::Psnr;

enum class Method { kPair, kForward };

struct AccuracyCase {
  double rate;  // degrees a second
  Method method;
  int type;     // 0 BGR, 2 I420
  int count;
};

std::string Name(const AccuracyCase& c) {
  return std::string(c.method == Method::kPair ? "pair" : "forward") + " type " + std::to_string(c.type) +
         " count " + std::to_string(c.count) + " at " + std::to_string(int(c.rate)) + " deg/s";
}

cv::Mat ToType(const cv::Mat& bgr, int type) {
  if (type != 2) return bgr;
  cv::Mat yuv;
  cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
  return yuv;
}

cv::Mat ToBgr(const cv::Mat& frame, int type) {
  if (type != 2) return frame;
  cv::Mat bgr;
  cv::cvtColor(frame, bgr, cv::COLOR_YUV2BGR_I420);
  return bgr;
}

TEST(FrameInterp, InBetweenFramesMatchTheTruePictures) {
  EquirectSource source;
  ASSERT_TRUE(source.Load());
  const AccuracyCase cases[] = {
      {30, Method::kPair, 0, 1},    {30, Method::kPair, 0, 3},    {90, Method::kPair, 0, 1},
      {90, Method::kPair, 0, 3},    {30, Method::kPair, 2, 1},    {90, Method::kPair, 2, 3},
      {30, Method::kForward, 0, 1}, {30, Method::kForward, 0, 3}, {90, Method::kForward, 0, 1},
      {90, Method::kForward, 0, 3}, {90, Method::kForward, 2, 3},
  };
  const double dt = source.FrameSeconds();
  const double t0 = 3 * dt;
  for (const AccuracyCase& c : cases) {
    SCOPED_TRACE(Name(c));
    const cv::Mat a = source.At(t0, c.rate), b = source.At(t0 + dt, c.rate);
    const cv::Rect interior = Interior(a.size());
    FrameInterp interp;
    std::vector<cv::Mat> frames(c.count);
    if (c.method == Method::kPair) {
      interp.setFrame(ToType(a, c.type), ToType(b, c.type), c.type);
      for (int i = 0; i < c.count; ++i) interp.getInterpolatedFrame(c.count, i, frames[i]);
    } else {
      interp.frameInterpolation(ToType(a, c.type), ToType(b, c.type), 1.f, c.count, frames, c.type);
    }
    ASSERT_EQ(frames.size(), size_t(c.count));
    for (int i = 0; i < c.count; ++i) {
      const double t = double(i + 1) / (c.count + 1);
      // The truth as the frame's format carries it (I420 halves the chroma).
      const cv::Mat truth = ToBgr(ToType(source.At(t0 + t * dt, c.rate), c.type), c.type);
      ASSERT_EQ(frames[i].size(), ToType(a, c.type).size());
      const double got = Psnr(ToBgr(frames[i], c.type), truth, interior);
      cv::Mat blend;
      cv::addWeighted(a, 0.5, b, 0.5, 0.0, blend);
      const double blendPsnr = Psnr(blend, truth, interior);
      const double nearestPsnr = Psnr(t <= 0.5 ? a : b, truth, interior);
      std::printf("%s, t %.2f: %.1f dB (50/50 blend %.1f, nearest %.1f)\n", Name(c).c_str(), t, got, blendPsnr,
                  nearestPsnr);
      EXPECT_GE(got, 28.0) << "t " << t;
      // The forward method resamples A alone: off the middle, where the
      // nearest frame is closest, its bilinear blur leaves a smaller lead.
      const double lead = c.method == Method::kForward && t != 0.5 ? 7.0 : 8.0;
      EXPECT_GE(got, blendPsnr + lead) << "t " << t;
      EXPECT_GE(got, nearestPsnr + lead) << "t " << t;
    }
  }
}

// A pan carries the picture across the left/right seam: the wrap margins
// make the columns around it as good as the interior. (At 2 s the scene's
// own left/right edge, a hard step, lies 320 columns off the seam.)
TEST(FrameInterp, PanoramaInterpolatesAcrossTheSeam) {
  EquirectSource source;
  ASSERT_TRUE(source.Load());
  const double dt = source.FrameSeconds(), rate = 30, t0 = 2.0;
  for (int type : {0, 2}) {
    SCOPED_TRACE("type " + std::to_string(type));
    const cv::Mat a = source.At(t0, rate), b = source.At(t0 + dt, rate);
    FrameInterp interp;
    std::vector<cv::Mat> frames;
    interp.panoImageInterp(ToType(a, type), ToType(b, type), 3, frames, type);
    ASSERT_EQ(frames.size(), 3u);
    const int w = a.cols, rows0 = int(a.rows * 0.1), rows = a.rows - 2 * rows0;
    for (int i = 0; i < 3; ++i) {
      const cv::Mat truth = ToBgr(ToType(source.At(t0 + (i + 1) * 0.25 * dt, rate), type), type);
      const cv::Mat got = ToBgr(frames[i], type);
      ASSERT_EQ(got.size(), a.size());
      const double interior = Psnr(got, truth, cv::Rect(w / 4, rows0, w / 2, rows));
      const double seamLeft = Psnr(got, truth, cv::Rect(0, rows0, 50, rows));
      const double seamRight = Psnr(got, truth, cv::Rect(w - 50, rows0, 50, rows));
      std::printf("panorama type %d, t %.2f: interior %.1f dB, seam %.1f / %.1f dB\n", type, (i + 1) * 0.25,
                  interior, seamLeft, seamRight);
      EXPECT_GE(interior, 25.0);
      EXPECT_GE(seamLeft, interior - 2.0);
      EXPECT_GE(seamRight, interior - 2.0);
    }
  }
}

TEST(FrameInterp, IdenticalFramesComeBackUnchanged) {
  EquirectSource source;
  ASSERT_TRUE(source.Load());
  const cv::Mat bgr = source.At(0.0, 30, {960, 480});
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  for (const cv::Mat& frame : {bgr, bgra}) {
    const int type = frame.channels() == 4 ? 4 : 0;
    SCOPED_TRACE("type " + std::to_string(type));
    FrameInterp interp;
    interp.setFrame(frame, frame, type);
    cv::Mat mid;
    interp.getInterpolatedFrame(1, 0, mid);
    EXPECT_LE(cv::norm(mid, frame, cv::NORM_INF), 1.0) << "pair method";
    std::vector<cv::Mat> frames;
    interp.frameInterpolation(frame, frame, 1.f, 3, frames, type);
    ASSERT_EQ(frames.size(), 3u);
    for (const cv::Mat& f : frames) EXPECT_LE(cv::norm(f, frame, cv::NORM_INF), 1.0) << "forward method";
    interp.panoImageInterp(frame, frame, 1, frames, type);
    ASSERT_EQ(frames.size(), 1u);
    const cv::Rect middle(0, int(frame.rows * 0.15), frame.cols, int(frame.rows * 0.7));
    EXPECT_LE(cv::norm(frames[0](middle), frame(middle), cv::NORM_INF), 1.0) << "panorama";
  }
}

// Forward splatting: which source pixel each target takes, holes included.
TEST(FrameInterp, InvertedFlowTakesTheSplattedSourcePixels) {
  struct Case {
    const char* name;
    cv::Size size;
    cv::Vec2f flow;  // the same at every pixel
    std::vector<float> mapX, mapY;  // row after row
  };
  const Case cases[] = {
      // -0.7 + 0.5 truncates toward zero: pixel 1 lands in column 0, after
      // pixel 0, and the hole at the right end is filled from its left.
      {"targets in (-1, 0) land in column 0", {4, 1}, {-0.7f, 0.f}, {1, 2, 3, 3}, {0, 0, 0, 0}},
      {"targets in (-1, 0) land in row 0", {1, 4}, {0.f, -0.7f}, {0, 0, 0, 0}, {1, 2, 3, 3}},
      // Row 0 and column 0 are holes; (0, 0) has no valid neighbour and keeps its own place.
      {"a shift by one", {3, 3}, {1.f, 1.f}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 1, 1, 1}},
      {"no motion", {3, 2}, {0.f, 0.f}, {0, 1, 2, 0, 1, 2}, {0, 0, 0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat flow(c.size, CV_32FC2, cv::Scalar(c.flow[0], c.flow[1]));
    cv::Mat mapX, mapY;
    FrameInterp::invertFlow(flow, mapX, mapY);
    ASSERT_EQ(mapX.size(), c.size);
    EXPECT_EQ(std::vector<float>(mapX.begin<float>(), mapX.end<float>()), c.mapX);
    EXPECT_EQ(std::vector<float>(mapY.begin<float>(), mapY.end<float>()), c.mapY);
  }
}

TEST(FrameInterp, RefusedTypeEmptiesTheOutput) {
  const cv::Mat a(48, 64, CV_8UC3, cv::Scalar(40, 90, 200)), b(48, 64, CV_8UC3, cv::Scalar(50, 80, 210));
  FrameInterp interp;
  interp.setFrame(a, b, 0);
  cv::Mat out;
  interp.getInterpolatedFrame(1, 0, out);
  ASSERT_FALSE(out.empty());

  testing::internal::CaptureStdout();
  interp.setFrame(a, b, 3);
  interp.getInterpolatedFrame(1, 0, out);
  std::vector<cv::Mat> frames(2, a);
  interp.frameInterpolation(a, b, 1.f, 2, frames, 7);
  const bool forwardEmpty = frames.empty();
  frames.assign(2, a);
  interp.panoImageInterp(a, b, 2, frames, 5);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.empty()) << "a stale picture would be written as a frame";
  EXPECT_TRUE(forwardEmpty);
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(printed,
            "FrameInterp::setFrame() : invalid image format\n"
            "FrameInterp::frameInterpolation(): unsupported format.\n"
            "FrameInterp::panoImageInterp(): imageType is unsupported.\n");
}

// Polar bands go to discs (pole at the centre) and back: content that
// varies with latitude, or slowly with longitude, survives the round trip;
// a wrong angle or radius would move it.
TEST(FrameInterp, PolarBandsRoundTripThroughDiscs) {
  const int w = 720, h = 108;
  cv::Mat bands(h, w, CV_8UC3), longitude(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bands.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(2 * y), uchar(200 - y), 90);
      const double phase = 2 * CV_PI * x / w;
      longitude.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(128 + 100 * std::sin(phase)), uchar(128 + 100 * std::cos(phase)), 60);
    }
  }
  for (bool poleAtTop : {true, false}) {
    SCOPED_TRACE(poleAtTop ? "pole at row 0" : "pole at the last row");
    FrameInterp interp;
    cv::Mat disc, strip;
    interp.stripToDisc(bands, disc, poleAtTop);
    ASSERT_EQ(disc.size(), cv::Size(2 * h, 2 * h));
    interp.discToStrip(disc, w, strip, poleAtTop);
    ASSERT_EQ(strip.size(), bands.size());
    // The outermost ring of the disc is sampled at its clamped edge.
    const cv::Rect inner(0, poleAtTop ? 0 : 2, w, h - 2);
    EXPECT_LE(cv::norm(strip(inner), bands(inner), cv::NORM_INF), 2.0);
    interp.stripToDisc(longitude, disc, poleAtTop);
    interp.discToStrip(disc, w, strip, poleAtTop);
    // Away from the pole, where a ring has room for the wave.
    const cv::Rect away(0, poleAtTop ? 20 : 2, w, h - 22);
    EXPECT_LE(cv::norm(strip(away), longitude(away), cv::NORM_INF), 6.0);
  }
}

// The plane-list form of the forward method: identical frames come back,
// in both plane layouts; a list that does not fit its type gives nothing.
TEST(FrameInterp, PlaneListsOfIdenticalFrames) {
  EquirectSource source;
  ASSERT_TRUE(source.Load());
  cv::Mat yuv;
  cv::cvtColor(source.At(0.0, 30, {640, 320}), yuv, cv::COLOR_BGR2YUV_I420);
  const int w = 640, h = 320;
  const cv::Mat y = yuv.rowRange(0, h).clone();
  const cv::Mat u = cv::Mat(h / 2, w / 2, CV_8U, yuv.ptr(h)).clone();
  const cv::Mat v = cv::Mat(h / 2, w / 2, CV_8U, yuv.ptr(h) + (w / 2) * (h / 2)).clone();
  cv::Mat uv;
  cv::merge(std::vector<cv::Mat>{u, v}, uv);
  struct Case {
    int type;
    std::vector<cv::Mat> planes;
  };
  const Case cases[] = {{2, {y, u, v}}, {3, {y, uv}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    FrameInterp interp;
    std::vector<std::vector<cv::Mat>> out;
    interp.frameInterpolationYuv(c.planes, c.planes, 0.5, 3, out, c.type);
    ASSERT_EQ(out.size(), 3u);
    for (const std::vector<cv::Mat>& planes : out) {
      ASSERT_EQ(planes.size(), c.planes.size());
      for (size_t p = 0; p < planes.size(); ++p) {
        ASSERT_EQ(planes[p].size(), c.planes[p].size());
        ASSERT_EQ(planes[p].type(), c.planes[p].type());
        EXPECT_LE(cv::norm(planes[p], c.planes[p], cv::NORM_INF), 1.0) << "plane " << p;
      }
    }
  }
  FrameInterp interp;
  std::vector<std::vector<cv::Mat>> out(2);
  interp.frameInterpolationYuv({y, uv}, {y, uv}, 1.0, 2, out, 2);
  EXPECT_TRUE(out.empty()) << "two planes are no I420 frame";
}

}  // namespace
