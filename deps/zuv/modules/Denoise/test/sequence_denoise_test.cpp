// Temporal denoise: the stream's frame counts, the facade's refusals, the
// weights, and the quality gain on generator frames with seeded noise,
// beside OpenCV's non-local means.

#include "Denoise/sequenceDenoise/sequenceDenoise.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "Denoise/sequenceDenoise/private/sequenceDenoiseCpu.h"
#include "equirect_frames.h"

namespace {

using denoise_test::EquirectSource;
using denoise_test::Interior;
using denoise_test::Psnr;

// An I420 frame of `w` x `h` whose luma is `luma` plus a fixed texture
// (so the flow has something to hold on to); chroma 128.
cv::Mat TexturedI420(int w, int h, int luma) {
  cv::Mat yuv(h * 3 / 2, w, CV_8UC1, cv::Scalar(128));
  cv::Mat y = yuv.rowRange(0, h);
  y.setTo(luma);
  for (int r = 8; r < h; r += 16) cv::line(y, {0, r}, {w - 1, r}, cv::Scalar(luma + 4));
  return yuv;
}

struct Call {
  int status;
  int frames;
};

// Feeds `n` frames (luma 20, 40, ...) then empty frames; the statuses and frame counts of every call.
std::vector<Call> RunStream(zuv::sequenceDenoise& d, int n, int flushes, std::vector<cv::Mat>* all = nullptr) {
  std::vector<Call> calls;
  std::vector<cv::Mat> out;
  for (int i = 0; i < n + flushes; ++i) {
    const cv::Mat frame = i < n ? TexturedI420(64, 48, 20 + 20 * (i % 10)) : cv::Mat();
    const zuv::Status s = d.denoiseVideoFrame(frame, out);
    calls.push_back({s.code, int(out.size())});
    if (all) all->insert(all->end(), out.begin(), out.end());
  }
  return calls;
}

bool operator==(const Call& a, const Call& b) { return a.status == b.status && a.frames == b.frames; }
std::ostream& operator<<(std::ostream& o, const Call& c) { return o << "{" << c.status << ", " << c.frames << "}"; }

TEST(SequenceDenoise, StreamReturnsEveryFrameOnceInOrder) {
  struct Case {
    const char* name;
    int window, frames;
    std::vector<Call> want;  // one entry a call: n frames, then empty frames
  };
  const Case cases[] = {
      {"window 7, 10 frames", 7, 10,
       {{-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {0, 4}, {0, 1}, {0, 1}, {0, 1}, {0, 3}, {-21, 0}}},
      {"window 7, exactly 7 frames", 7, 7,
       {{-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {0, 4}, {0, 3}, {-21, 0}}},
      {"window 1", 1, 3, {{0, 1}, {0, 1}, {0, 1}, {0, 0}, {-21, 0}}},
      // Shorter than the window: the flush still returns every frame.
      {"window 7, 5 frames", 7, 5, {{-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {0, 5}, {-21, 0}}},
      // A count below 1 is ignored: the window stays 7.
      {"window 0 asked", 0, 2, {{-20, 0}, {-20, 0}, {0, 2}, {-21, 0}}},
      {"window -1 asked", -1, 2, {{-20, 0}, {-20, 0}, {0, 2}, {-21, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zuv::sequenceDenoise d;
    ASSERT_EQ(d.open(zuv::kComputeCpu).code, 0);
    d.setFrameCount(c.window);
    ASSERT_EQ(d.setPixelFormat(zuv::kPixelYUV420).code, 0);
    std::vector<cv::Mat> all;
    const std::vector<Call> calls = RunStream(d, c.frames, int(c.want.size()) - c.frames, &all);
    EXPECT_EQ(calls, c.want);
    // Neighbours 20 grey levels apart weigh 0 at level 6: each frame comes back as it went in.
    ASSERT_EQ(int(all.size()), c.frames);
    for (int i = 0; i < c.frames; ++i) {
      EXPECT_EQ(cv::norm(all[i], TexturedI420(64, 48, 20 + 20 * (i % 10)), cv::NORM_INF), 0.0) << "frame " << i;
    }
  }
}

TEST(SequenceDenoise, FacadeRefusals) {
  {
    setenv("ZUV_OPENCL_RUNTIME", "disabled", 1);
    zuv::sequenceDenoise d;
    testing::internal::CaptureStdout();
    EXPECT_EQ(d.open(zuv::kComputeAuto).code, 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("denoise compute type:simd"), std::string::npos);
    unsetenv("ZUV_OPENCL_RUNTIME");
  }
  for (int type : {int(zuv::kComputeCuda), int(zuv::kComputeOpencl), int(zuv::kComputeMetal), 9}) {
    zuv::sequenceDenoise d;
    EXPECT_EQ(d.open(type).code, zuv::kUnsupport) << type;
    EXPECT_EQ(d.setPixelFormat(zuv::kPixelBGR24).code, zuv::kUninited);
    std::vector<cv::Mat> out;
    const zuv::Status s = d.denoiseVideoFrame(cv::Mat(8, 8, CV_8UC3), out);
    EXPECT_EQ(s.code, zuv::kUninited);
    EXPECT_EQ(s.message, "not open");
  }
  zuv::sequenceDenoise d;
  ASSERT_EQ(d.open(zuv::kComputeSimd).code, 0);
  const zuv::Status rgb = d.setPixelFormat(zuv::kPixelRGB24);
  EXPECT_EQ(rgb.code, zuv::kInvalidParam);
  EXPECT_EQ(rgb.message, "unsupport pixel format");
  d.setFrameCount(1);
  std::vector<cv::Mat> out;
  EXPECT_EQ(d.denoiseVideoFrame(cv::Mat(), out).code, zuv::kEof) << "an empty first frame";
  const cv::Mat bgr(48, 64, CV_8UC3, cv::Scalar(30, 60, 90));
  ASSERT_EQ(d.denoiseVideoFrame(bgr, out).code, 0) << "still uninitialised after the empty frame";
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].type(), CV_8UC3) << "BGR24 stays in force";
  EXPECT_LE(cv::norm(out[0], bgr, cv::NORM_INF), 2.0);

  const zuv::Status resized = d.denoiseVideoFrame(cv::Mat(48, 62, CV_8UC3, cv::Scalar(1)), out);
  EXPECT_EQ(resized.code, zuv::kInvalidParam);
  EXPECT_EQ(resized.message, "frame size change");
  ASSERT_EQ(d.denoiseVideoFrame(bgr, out).code, 0);
  EXPECT_EQ(out.size(), 1u) << "the refused frame was not queued";

  std::vector<cv::Mat> images = {bgr.clone()};
  cv::Mat image;
  const zuv::Status mixed = d.denoiseImage(images, 0, image);
  EXPECT_EQ(mixed.code, zuv::kInvalidParam);
  EXPECT_EQ(mixed.message, "image media type change");
  EXPECT_EQ(zuv::sequenceDenoise().denoiseImage(images, 0, image).code, zuv::kUninited);
}

TEST(SequenceDenoise, PlanarFrameSizes) {
  // 1620 rows of I420 are a 1920 x 1080 picture: a frame of any other
  // height would be refused as a size change.
  zuv::sequenceDenoise d;
  ASSERT_EQ(d.open(zuv::kComputeCpu).code, 0);
  d.setFrameCount(1);
  ASSERT_EQ(d.setPixelFormat(zuv::kPixelYUV420).code, 0);
  std::vector<cv::Mat> out;
  ASSERT_EQ(d.denoiseVideoFrame(TexturedI420(1920, 1080, 100), out).code, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), cv::Size(1920, 1620));

  zuv::sequenceDenoiseCpu cpu;
  ASSERT_EQ(cpu.init(1920, 1080, zuv::kMediaVideo).code, 0);
  EXPECT_EQ(cpu.flowWidth, 480);
  EXPECT_EQ(cpu.flowHeight, 270);
  ASSERT_EQ(cpu.flows.size(), 7u);
  EXPECT_EQ(cpu.flows[6].size(), cv::Size(480, 270));
  EXPECT_EQ(cpu.warpedFrames[6].size(), cv::Size(1920, 1080));
}

TEST(SequenceDenoise, WeightTable) {
  struct Case {
    float level;
    std::vector<std::pair<int, float>> weights;  // difference, weight
  };
  const Case cases[] = {
      {6.f, {{0, 1.f}, {5, 1.f}, {-6, 1.f}, {6, 1.f}, {9, 0.5f}, {-9, 0.5f}, {12, 0.25f}, {18, 0.f}, {-40, 0.f},
             {255, 0.f}, {-256, 0.f}}},
      {0.f, {{0, 0.f}, {1, 0.f}}},  // level 0: the reference alone
      {-3.f, {{0, 0.f}, {2, 0.f}}},
  };
  for (const Case& c : cases) {
    zuv::sequenceDenoiseCpu cpu;
    cpu.noiseLevel = c.level;
    cpu.initWeightTable();
    ASSERT_EQ(cpu.weightTable.size(), 512u);
    for (const auto& [d, w] : c.weights) EXPECT_FLOAT_EQ(cpu.weightTable[d + 256], w) << "level " << c.level << " d " << d;
  }
}

TEST(SequenceDenoise, AverageCountsWarpedPixelsAtTheirWeight) {
  // One pixel a case: reference v, two neighbours' warped values (0 where
  // the flow left the frame), level 6.
  struct Case {
    int v, e1, e2, want;
  };
  const Case cases[] = {
      {100, 100, 100, 100},  // equal neighbours: the reference value
      {100, 104, 96, 100},   // inside the level: a plain mean
      {100, 109, 109, 105},  // weight 0.5 each: (100 + 109) / 2 = 104.5, rounded up
      {10, 0, 10, 8},        // outside the frame: 0 at weight 0.4 -> (10 + 0 + 10) / 2.4
      {30, 0, 30, 30},       // 30 >= 3 x level: the 0 weighs nothing
  };
  for (const Case& c : cases) {
    zuv::sequenceDenoiseCpu cpu;
    cpu.frameCount = 3;
    ASSERT_EQ(cpu.init(1, 1, zuv::kMediaVideo).code, 0);
    cpu.yuvFrames.assign(3, cv::Mat());
    cpu.yuvFrames[0] = cv::Mat(1, 1, CV_8U, cv::Scalar(c.e1));
    cpu.yuvFrames[1] = cv::Mat(1, 1, CV_8U, cv::Scalar(c.v));
    cpu.yuvFrames[2] = cv::Mat(1, 1, CV_8U, cv::Scalar(c.e2));
    cpu.warpedFrames[0].setTo(c.e1);
    cpu.warpedFrames[2].setTo(c.e2);
    cv::Mat luma(1, 1, CV_8U);
    cpu.weightAverage(1, 0, 1, luma);
    EXPECT_EQ(luma.at<uchar>(0), c.want) << c.v << " with " << c.e1 << ", " << c.e2;
  }
}

TEST(SequenceDenoise, ImageBursts) {
  cv::Mat bgr(48, 64, CV_8UC3);
  cv::randu(bgr, 0, 256);
  {
    // Reference index = count: refused, nothing taken in.
    zuv::sequenceDenoise d;
    ASSERT_EQ(d.open(zuv::kComputeCpu).code, 0);
    std::vector<cv::Mat> images = {bgr.clone(), bgr.clone()};
    cv::Mat out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(d.denoiseImage(images, 2, out).code, zuv::kInvalidParam);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("refindex:2 >= image count:2"), std::string::npos);
    EXPECT_FALSE(images[0].empty());
    EXPECT_FALSE(images[1].empty());
    std::vector<cv::Mat> none;
    zuv::sequenceDenoise fresh;
    fresh.open(zuv::kComputeCpu);
    const zuv::Status empty = fresh.denoiseImage(none, 0, out);
    EXPECT_EQ(empty.code, zuv::kInvalidParam);
    EXPECT_EQ(empty.message, "empty input noise images");
  }
  {
    // One image: no flow, the image through I420 and back.
    zuv::sequenceDenoise d;
    ASSERT_EQ(d.open(zuv::kComputeCpu).code, 0);
    std::vector<cv::Mat> images = {bgr.clone()};
    cv::Mat out;
    ASSERT_EQ(d.denoiseImage(images, 0, out).code, 0);
    cv::Mat yuv, back;
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
    cv::cvtColor(yuv, back, cv::COLOR_YUV2BGR_I420);
    EXPECT_EQ(cv::norm(out, back, cv::NORM_INF), 0.0);
    EXPECT_TRUE(images[0].empty()) << "taken in and released";
  }
  {
    // A burst with one image of another size: refused before any is taken in.
    zuv::sequenceDenoise d;
    ASSERT_EQ(d.open(zuv::kComputeCpu).code, 0);
    std::vector<cv::Mat> images = {bgr.clone(), bgr.clone(), cv::Mat(40, 64, CV_8UC3, cv::Scalar(0))};
    cv::Mat out;
    const zuv::Status s = d.denoiseImage(images, 0, out);
    EXPECT_EQ(s.code, zuv::kInvalidParam);
    EXPECT_EQ(s.message, "frame size change");
    EXPECT_FALSE(images[0].empty());
  }
}

TEST(SequenceDenoise, LateNoiseLevelChangesNothing) {
  auto run = [](bool late) {
    zuv::sequenceDenoise d;
    d.open(zuv::kComputeCpu);
    d.setFrameCount(3);
    d.setPixelFormat(zuv::kPixelYUV420);
    cv::RNG rng(3);
    std::vector<cv::Mat> all, out;
    for (int i = 0; i < 4; ++i) {
      cv::Mat frame = TexturedI420(64, 48, 100);
      cv::Mat noise(frame.size(), CV_8U);
      rng.fill(noise, cv::RNG::UNIFORM, 0, 8);
      frame += noise;
      d.denoiseVideoFrame(frame, out);
      if (late) d.setNoiseLevel(40.f);
      all.insert(all.end(), out.begin(), out.end());
    }
    d.denoiseVideoFrame(cv::Mat(), out);
    all.insert(all.end(), out.begin(), out.end());
    return all;
  };
  const std::vector<cv::Mat> plain = run(false), late = run(true);
  ASSERT_EQ(plain.size(), 4u);
  ASSERT_EQ(late.size(), 4u);
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(cv::norm(plain[i], late[i], cv::NORM_INF), 0.0) << i;
}

// Denoised luma PSNR of the middle frame of a 7-frame window, beside
// OpenCV's non-local means on the same noisy luma.
TEST(SequenceDenoise, GainsOnNoisyGeneratorFrames) {
  EquirectSource source;
  ASSERT_TRUE(source.Load());
  struct Case {
    const char* name;
    double sigma;
    float level;
    bool still;
    double minGain;
  };
  const Case cases[] = {
      {"moving, sigma 5", 5, 6.f, false, 4.0},
      {"moving, sigma 10", 10, 10.f, false, 4.5},
      {"still, sigma 5", 5, 6.f, true, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Camera-like noise, on every colour channel of the BGR frames; the
    // denoiser takes and gives I420, so its own luma is measured.
    cv::RNG rng(uint64_t(1000 + c.sigma));
    std::vector<cv::Mat> clean, noisy;
    for (int i = 0; i < 7; ++i) {
      const cv::Mat bgr = source.Frame(c.still ? 0 : i);
      clean.push_back(bgr);
      cv::Mat noise(bgr.size(), CV_32FC3), f;
      rng.fill(noise, cv::RNG::NORMAL, 0, c.sigma);
      bgr.convertTo(f, CV_32FC3);
      cv::Mat n, yuv;
      cv::Mat(f + noise).convertTo(n, CV_8UC3);
      cv::cvtColor(n, yuv, cv::COLOR_BGR2YUV_I420);
      noisy.push_back(yuv);
    }
    zuv::sequenceDenoise d;
    ASSERT_EQ(d.open(zuv::kComputeCpu).code, 0);
    ASSERT_EQ(d.setPixelFormat(zuv::kPixelYUV420).code, 0);
    d.setNoiseLevel(c.level);
    std::vector<cv::Mat> out, all;
    for (const cv::Mat& f : noisy) {
      d.denoiseVideoFrame(f, out);
      all.insert(all.end(), out.begin(), out.end());
    }
    d.denoiseVideoFrame(cv::Mat(), out);
    all.insert(all.end(), out.begin(), out.end());
    ASSERT_EQ(all.size(), 7u);

    const int h = clean[3].rows;
    auto luma = [h](const cv::Mat& m) { return m.rows == h ? denoise_test::Luma(m) : m.rowRange(0, h).clone(); };
    const cv::Rect interior = Interior(clean[3].size());
    const double before = Psnr(luma(noisy[3]), luma(clean[3]), interior);
    const double ours = Psnr(luma(all[3]), luma(clean[3]), interior);
    double nlm = 0;
    for (double hFactor : {1.0, 1.5}) {
      cv::Mat dst;
      cv::fastNlMeansDenoising(luma(noisy[3]), dst, float(hFactor * c.sigma));
      nlm = std::max(nlm, Psnr(dst, luma(clean[3]), interior));
    }
    std::vector<cv::Mat> lumas;
    for (const cv::Mat& f : noisy) lumas.push_back(luma(f));
    cv::Mat multi;
    cv::fastNlMeansDenoisingMulti(lumas, multi, 3, 7, float(c.sigma));
    const double nlmMulti = Psnr(multi, luma(clean[3]), interior);
    std::printf("%s: noisy %.2f dB, ours %+.2f dB, fastNlMeansDenoising %+.2f dB, fastNlMeansDenoisingMulti %+.2f dB\n",
                c.name, before, ours - before, nlm - before, nlmMulti - before);
    EXPECT_GE(ours - before, c.minGain);
    EXPECT_GE(ours, nlm - 4.0);
  }
}

}  // namespace
