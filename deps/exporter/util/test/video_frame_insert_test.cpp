/*
 * Exercises the step that crops decoded frames, blends an overlay onto them and adds frames in
 * between or twins for a higher frame rate. Expected pictures are computed independently, with a
 * double-precision blend or by calling the interpolator directly, and compared pixel by pixel.
 * Positions and timestamps of the returned frames are checked next to the pictures. The last test
 * needs an environment variable naming a 25 frame clip and the ffmpeg program.
 */
#include "util/video_frame_insert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <opencv2/imgproc.hpp>

#include "Denoise/frameInterp/FrameInterp.h"
#include "generator/scene.h"
#include "kor_test/shell.h"
#include "util/pts_rebuild.h"

namespace {

using kor::FrameRenderInfo;
using kor::MediaPosition;
using kor::VideoFrameInsert;

cv::Mat Random(int rows, int cols, int type, uint64_t seed) {
  cv::Mat m(rows, cols, type);
  // A fixed seed gives the same picture on every run, and the upper bound is exclusive, so bytes
  // cover 0 to 255.
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

std::shared_ptr<MediaPosition> At(int64_t exportTime) {
  // Clip 0, with one value for all three times, so a test can steer by a single number.
  return std::make_shared<MediaPosition>(0, exportTime, exportTime, exportTime);
}

FrameRenderInfo Overlay(int x, int y, int width, int height, const cv::Mat& image) {
  FrameRenderInfo info;
  info.overlayRect = {x, y, width, height};
  // Copying a cv::Mat shares its pixels; only the header is new.
  info.overlayImage = std::make_shared<cv::Mat>(image);
  return info;
}

// The double-precision blend of `overlay` (resized to the rectangle, with
// its alpha) into channel planes of `expected`.
void BlendExpected(cv::Mat& plane, const cv::Mat& overlayPlane, const cv::Mat& alpha, cv::Rect rect) {
  for (int r = 0; r < rect.height; ++r) {
    for (int c = 0; c < rect.width; ++c) {
      const int py = rect.y + r, px = rect.x + c;
      // Pixels outside the plane are skipped while r and c go on counting, so a rectangle at -30
      // shows the overlay from its column 30 onwards.
      if (py < 0 || px < 0 || py >= plane.rows || px >= plane.cols) continue;
      const double a = alpha.at<uint8_t>(r, c);
      // Alpha 255 replaces the pixel and 0 keeps it. Plane 100, overlay 200 and alpha 51 give (100
      // x 204 + 200 x 51) / 255 = 120.
      double v = (plane.at<uint8_t>(py, px) * (255.0 - a) + overlayPlane.at<uint8_t>(r, c) * a) / 255.0;
      plane.at<uint8_t>(py, px) = static_cast<uint8_t>(std::lround(v));
    }
  }
}

double MaxDifference(const cv::Mat& a, const cv::Mat& b) {
  // A wrong size or type returns a value beyond every tolerance, where cv::norm would throw
  // instead of failing the comparison.
  if (a.size() != b.size() || a.type() != b.type()) return 1e9;
  return cv::norm(a, b, cv::NORM_INF);
}

// Runs packed four-channel and planar I420 frames through cropping and blending, with rectangles
// inside, partly outside and fully outside the frame. A difference of 1 per byte is allowed for
// integer rounding in the blend.
TEST(VideoFrameInsert, CropAndOverlayMatchADoubleBlend) {
  struct Case {
    const char* name;
    int format;
    int width, height;
    int left, right, bottom, top;
    int x, y, w, h;  // overlay rectangle in the cropped frame
  };
  const Case cases[] = {
      {"packed, no crop", 0, 256, 128, 0, 0, 0, 0, 10, 20, 64, 32},
      {"packed 1936x1096 crop", 0, 1936, 1096, 8, 8, 4, 4, 100, 50, 300, 200},
      {"packed, half outside", 0, 256, 128, 3, 5, 1, 7, 220, 100, 80, 60},
      {"packed, left of the frame", 0, 256, 128, 0, 0, 0, 0, -30, -10, 60, 40},
      {"packed, outside", 0, 256, 128, 0, 0, 0, 0, 300, 10, 20, 20},
      {"planar, no crop", 1, 256, 128, 0, 0, 0, 0, 10, 20, 64, 32},
      {"planar, odd margins", 1, 256, 128, 3, 5, 1, 7, 21, 11, 33, 17},
      {"planar, half outside", 1, 256, 128, 4, 4, 2, 2, 220, 100, 80, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The overlay is 53 x 37 with random alpha, which matches none of the rectangles, so every
    // case also covers the resize.
    const cv::Mat overlay = Random(37, 53, CV_8UC4, 7);
    VideoFrameInsert insert(c.left, c.right, c.bottom, c.top, c.format, false);
    insert.SetOverlay(Overlay(c.x, c.y, c.w, c.h, overlay), nullptr);
    // Planar margins are rounded down to even numbers because chroma has half the resolution.
    // Margins 3, 5, 1 and 7 become 2, 4, 0 and 6, so 256 x 128 leaves 250 x 122; packed frames
    // keep odd margins.
    const int el = c.format ? c.left & ~1 : c.left, er = c.format ? c.right & ~1 : c.right;
    const int eb = c.format ? c.bottom & ~1 : c.bottom, et = c.format ? c.top & ~1 : c.top;
    const int outW = c.width - el - er, outH = c.height - eb - et;
    if (c.format == 0) {
      const cv::Mat frame = Random(c.height, c.width, CV_8UC4, 3);
      const auto out = insert.ProcessFrame(std::make_shared<cv::Mat>(frame), At(0));
      // Cut from frame after the call, and the input shares frame's pixels. If ProcessFrame
      // blended into its input, the overlay would be in here twice and the comparison would fail.
      cv::Mat expected = frame(cv::Rect(el, et, outW, outH)).clone();
      cv::Mat resized;
      cv::resize(overlay, resized, cv::Size(c.w, c.h), 0, 0, cv::INTER_LINEAR);
      std::vector<cv::Mat> o, e;
      cv::split(resized, o);
      cv::split(expected, e);
      // Only the three colour channels are blended; the frame's own alpha is expected to come
      // through unchanged.
      for (int ch = 0; ch < 3; ++ch) BlendExpected(e[ch], o[ch], o[3], cv::Rect(c.x, c.y, c.w, c.h));
      cv::merge(e, expected);
      EXPECT_LE(MaxDifference(expected, *out), 1.0);
      EXPECT_EQ(outW, out->cols);
      EXPECT_EQ(outH, out->rows);
    } else {
      // I420 in a single-channel Mat: full-size luma followed by two quarter-size planes, so 128
      // picture rows need 192 Mat rows.
      const cv::Mat frame = Random(c.height * 3 / 2, c.width, CV_8UC1, 5);
      const auto out = insert.ProcessFrame(std::make_shared<cv::Mat>(frame), At(0));
      ASSERT_EQ(outH * 3 / 2, out->rows);
      ASSERT_EQ(outW, out->cols);
      // Planes of the input, cropped.
      const size_t luma = static_cast<size_t>(c.width) * c.height;
      cv::Mat y(c.height, c.width, CV_8UC1, const_cast<uint8_t*>(frame.data));
      cv::Mat u(c.height / 2, c.width / 2, CV_8UC1, const_cast<uint8_t*>(frame.data) + luma);
      // V follows luma and the quarter-size U plane: for 256 x 128, U starts at byte 32768 and V
      // at 40960.
      cv::Mat v(c.height / 2, c.width / 2, CV_8UC1, const_cast<uint8_t*>(frame.data) + luma * 5 / 4);
      cv::Mat ey = y(cv::Rect(el, et, outW, outH)).clone();
      cv::Mat eu = u(cv::Rect(el / 2, et / 2, outW / 2, outH / 2)).clone();
      cv::Mat ev = v(cv::Rect(el / 2, et / 2, outW / 2, outH / 2)).clone();
      // The overlay at the even rectangle, through OpenCV's RGBA to I420.
      const int x = c.x & ~1, yy = c.y & ~1, w = c.w & ~1, h = c.h & ~1;
      cv::Mat resized, yuv, alpha, alphaHalf;
      cv::resize(overlay, resized, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
      cv::cvtColor(resized, yuv, cv::COLOR_RGBA2YUV_I420);
      cv::extractChannel(resized, alpha, 3);
      // Chroma needs one alpha value for each 2 x 2 block of pixels, so the mask is halved in both
      // directions.
      cv::resize(alpha, alphaHalf, cv::Size(w / 2, h / 2), 0, 0, cv::INTER_LINEAR);
      cv::Mat oy(h, w, CV_8UC1, yuv.data);
      cv::Mat ou(h / 2, w / 2, CV_8UC1, yuv.data + w * h);
      cv::Mat ov(h / 2, w / 2, CV_8UC1, yuv.data + w * h * 5 / 4);
      BlendExpected(ey, oy, alpha, cv::Rect(x, yy, w, h));
      // Position and size are halved for chroma. They were made even before, so 21, 11, 33, 17 is
      // blended at 20, 10, 32, 16 in luma and at 10, 5, 16, 8 here without a remainder.
      BlendExpected(eu, ou, alphaHalf, cv::Rect(x / 2, yy / 2, w / 2, h / 2));
      BlendExpected(ev, ov, alphaHalf, cv::Rect(x / 2, yy / 2, w / 2, h / 2));
      const size_t outLuma = static_cast<size_t>(outW) * outH;
      EXPECT_LE(MaxDifference(ey, cv::Mat(outH, outW, CV_8UC1, out->data)), 1.0);
      EXPECT_LE(MaxDifference(eu, cv::Mat(outH / 2, outW / 2, CV_8UC1, out->data + outLuma)), 1.0);
      EXPECT_LE(MaxDifference(ev, cv::Mat(outH / 2, outW / 2, CV_8UC1, out->data + outLuma * 5 / 4)), 1.0);
    }
  }
}

TEST(VideoFrameInsert, OverlayEndFilterAndCallback) {
  const cv::Mat frame(64, 64, CV_8UC4, cv::Scalar(10, 10, 10, 255));
  const cv::Mat opaque(8, 8, CV_8UC4, cv::Scalar(200, 200, 200, 255));
  VideoFrameInsert insert(0, 0, 0, 0, kor::kRenderFormatBgra, false);
  // The end time is exclusive: the overlay is still drawn at 4999 and gone at 5000.
  insert.SetOverlay(Overlay(0, 0, 8, 8, opaque), std::make_shared<int64_t>(5000));
  int callbacks = 0;
  insert.SetFrameCallback([&](cv::Mat&, const std::shared_ptr<MediaPosition>&) { ++callbacks; });
  insert.SetOverlayFilter([](const MediaPosition& p) { return p.exportTime != 100; });
  auto pixel = [&](int64_t exportTime) {
    // Every call wraps the same pixels of frame. Reading 10 after a call that returned 200
    // therefore also shows that the overlay was not drawn into the input.
    return insert.ProcessFrame(std::make_shared<cv::Mat>(frame), At(exportTime))->at<cv::Vec4b>(0, 0)[0];
  };
  EXPECT_EQ(200, pixel(4999));
  EXPECT_EQ(10, pixel(5000));
  EXPECT_EQ(10, pixel(100));  // the filter says no
  EXPECT_EQ(3, callbacks);    // called on every image all the same

  // A rectangle with zero width or negative height draws nothing and still returns the frame.
  for (const auto& rect : {cv::Rect(0, 0, 0, 8), cv::Rect(0, 0, 8, -1)}) {
    VideoFrameInsert none(0, 0, 0, 0, kor::kRenderFormatBgra, false);
    none.SetOverlay(Overlay(rect.x, rect.y, rect.width, rect.height, opaque), nullptr);
    EXPECT_EQ(10, none.ProcessFrame(std::make_shared<cv::Mat>(frame), At(0))->at<cv::Vec4b>(0, 0)[0]);
  }
}

// Two BGRA frames of a moving square.
std::pair<cv::Mat, cv::Mat> MovingPair(int width, int height) {
  cv::Mat a(height, width, CV_8UC4, cv::Scalar(40, 80, 120, 255)), b = a.clone();
  cv::rectangle(a, cv::Rect(40, 40, 40, 30), cv::Scalar(250, 220, 30, 255), cv::FILLED);
  // The square moves 12 pixels right and 4 down. b is a clone, so drawing here leaves a alone.
  cv::rectangle(b, cv::Rect(52, 44, 40, 30), cv::Scalar(250, 220, 30, 255), cv::FILLED);
  return {a, b};
}

// Compares inserted frames with those the interpolator gives when called directly, for both the
// panorama and the ordinary path. The difference must be exactly 0, so the interpolator arguments
// here have to stay the same as the ones the class uses.
TEST(VideoFrameInsert, InBetweenFramesAreTheInterpolatorsAtTheirTimes) {
  const auto [a, b] = MovingPair(256, 128);
  for (bool panorama : {false, true}) {
    SCOPED_TRACE(panorama ? "panorama" : "pair");
    VideoFrameInsert insert(0, 0, 0, 0, kor::kRenderFormatBgra, panorama);
    insert.SetClipInfo(2, 10000, AVRational{1, 30000});
    const auto first = insert.InsertFrame(std::make_shared<cv::Mat>(a), 2, 0, {0});
    ASSERT_EQ(1u, first.size());  // no previous frame yet
    // Two frames in between are asked for, and the third timestamp belongs to b itself, which
    // comes last.
    const auto out = insert.InsertFrame(std::make_shared<cv::Mat>(b), 2, 100, {1000, 2000, 3000});
    ASSERT_EQ(3u, out.size());
    std::vector<cv::Mat> direct;
    FrameInterp interp;
    if (panorama) {
      interp.panoImageInterp(a, b, 2, direct, 4);
    } else {
      interp.setFrame(a, b, 4);
      for (int i = 0; i < 2; ++i) {
        cv::Mat m;
        interp.getInterpolatedFrame(2, i, m);
        direct.push_back(m);
      }
    }
    ASSERT_EQ(2u, direct.size());
    EXPECT_EQ(0.0, MaxDifference(direct[0], *out[0]->mat));
    EXPECT_EQ(0.0, MaxDifference(direct[1], *out[1]->mat));
    EXPECT_EQ(0.0, MaxDifference(b, *out[2]->mat));
    // Source times divide the 100 ms between the two inputs into three parts and drop the
    // fraction: 33, 66, 100.
    EXPECT_EQ(33, out[0]->position->sourceTime);
    EXPECT_EQ(66, out[1]->position->sourceTime);
    EXPECT_EQ(100, out[2]->position->sourceTime);
    for (const auto& m : out) {
      EXPECT_EQ(3000, m->pts);  // the writer restamps: only count and order matter
      EXPECT_EQ(2, m->position->clipIndex);
      EXPECT_EQ(100, m->position->outputTime);
      // The clip's start of 10000 plus the output time of 100, the same for the frames in between
      // and for b.
      EXPECT_EQ(10100, m->position->exportTime);
    }
  }

  // Fewer timestamps than asked-for frames: the smaller count.
  VideoFrameInsert insert(0, 0, 0, 0, kor::kRenderFormatBgra, false);
  insert.InsertFrame(std::make_shared<cv::Mat>(a), 0, 0, {0});
  EXPECT_EQ(2u, insert.InsertFrame(std::make_shared<cv::Mat>(b), 2, 100, {1000, 2000}).size());
  // Reset forgets the previous frame, so there is nothing to interpolate from and one frame comes
  // out despite four timestamps.
  insert.Reset();
  EXPECT_EQ(1u, insert.InsertFrame(std::make_shared<cv::Mat>(b), 3, 133, {3000, 4000, 5000, 6000}).size());
}

// Attaches a lift with interval 5 and a source frame length of 40 ms. Timestamps then come from
// the lift's own grid and not from the {0} passed in, which is why they run on from 0 to 11000.
TEST(VideoFrameInsert, TwentyFiveToThirtyTwins) {
  const auto [a, b] = MovingPair(128, 96);
  VideoFrameInsert insert(0, 0, 0, 0, kor::kRenderFormatBgra, false);
  auto lift = std::make_shared<kor::Fps25To30>(5);
  insert.SetFps25To30(lift, 40);
  std::vector<int64_t> pts;
  std::vector<int64_t> renderTimes;
  for (int i = 0; i < 10; ++i) {
    // Resetting before every frame must not disturb the lift: its input count goes on, and the 5th
    // and 10th frames are still doubled.
    insert.Reset();
    for (const auto& m : insert.InsertFrame(std::make_shared<cv::Mat>(i % 2 ? b : a), 0, i * 40, {0})) {
      pts.push_back(m->pts);
      // The offset between render and source time is 0 for a frame and 20, half of the 40 ms, for
      // its twin.
      renderTimes.push_back(m->position->renderTime - m->position->sourceTime);
    }
  }
  ASSERT_EQ(12u, pts.size());
  for (size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(static_cast<int64_t>(i) * 1000, pts[i]);
  // The 5th and 10th frames' twins: half a source frame later.
  EXPECT_EQ((std::vector<int64_t>{0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 20}), renderTimes);
}

TEST(VideoFrameInsert, GeneratedClipLiftedTo30) {
  const char* path = std::getenv("KOR_INSERT_25");
  ASSERT_NE(nullptr, path);
  const int width = 320, height = 160;
  const std::string raw = kor_test::Shell(std::string("ffmpeg -v error -i '") + path +
                                          "' -f rawvideo -pix_fmt bgra - 2>/dev/null");
  const size_t size = static_cast<size_t>(width) * height * 4;
  // Guards the pointer arithmetic below: 25 frames of 320 x 160 x 4 bytes, 204800 each, must have
  // arrived.
  ASSERT_EQ(25 * size, raw.size());
  VideoFrameInsert insert(0, 0, 0, 0, kor::kRenderFormatBgra, false);
  insert.SetFps25To30(std::make_shared<kor::Fps25To30>(5), 40);
  std::vector<int> codes;
  for (int i = 0; i < 25; ++i) {
    // The Mat only wraps bytes inside raw; clone gives the frame pixels of its own that it can
    // keep and change.
    auto frame = std::make_shared<cv::Mat>(
        cv::Mat(height, width, CV_8UC4, const_cast<char*>(raw.data() + i * size)).clone());
    for (const auto& m : insert.InsertFrame(frame, 0, i * 40, {0})) {
      cv::Mat bgr;
      cv::cvtColor(*m->mat, bgr, cv::COLOR_BGRA2BGR);
      // The number is read back from the picture itself, so a swapped, lost or wrongly repeated
      // frame shows up even when the count is right.
      codes.push_back(korv::ReadFrameCode(bgr, korv::FrameCodeCell(height)));
    }
  }
  std::vector<int> expected;
  for (int i = 0; i < 25; ++i) {
    expected.push_back(i);
    // Index 4 is the fifth frame, so the codes run 0, 1, 2, 3, 4, 4, 5 and so on, 30 in total from
    // 25 frames.
    if (i % 5 == 4) expected.push_back(i);
  }
  EXPECT_EQ(expected, codes);
}

}  // namespace
