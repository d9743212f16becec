/*
 * Checks conversions between AVFrame pixel formats and BGR matrices against independent
 * references: cvtColor, the BT.601 formula, planes interleaved by hand, the plain row code and the
 * ffmpeg program. Synthetic frames or pictures go through FrameConversion and the result is
 * compared plane by plane, with no tolerance where bytes are only rearranged and one or two levels
 * where rounding may differ. The scaler tests use pools of their own to pin down the eviction
 * order, then drive the process-wide pool from several threads. That last test computes its
 * expected planes before the threads start.
 */
#include "utilities/frame_conversion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>

#include "av_toolbox/scaler.h"
#include "kor_test/shell.h"
#include "utilities/private/i420_bgr.h"
#include "utilities/test/frame_test_support.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

using atelier::ScalerPool;
using atelier::util::FrameConversion;
using atelier::util::I420ToBgrPlain;
using namespace atelier::test;

// The I420 planes of a frame stacked as cv::cvtColor wants them (even sizes).
cv::Mat StackedI420(const AVFrame& f) {
  const int w = f.width, h = f.height;
  // Luma takes h rows and the two quarter-size chroma planes h / 4 rows each. A 96 x 40 frame
  // gives 60 rows: U is 960 bytes from row 40, V 960 bytes from row 50.
  cv::Mat m(h * 3 / 2, w, CV_8UC1);
  PlaneView(f, 0, h, w).copyTo(m.rowRange(0, h));
  // The clones drop the line padding, so total() bytes can be copied in one go. The copies run
  // across row ends of m, which works because a newly allocated matrix is continuous.
  cv::Mat u = PlaneView(f, 1, h / 2, w / 2).clone(), v = PlaneView(f, 2, h / 2, w / 2).clone();
  std::memcpy(m.ptr(h), u.data, u.total());
  std::memcpy(m.ptr(h) + u.total(), v.data, v.total());
  return m;
}

// NV12 planes of an I420 frame, interleaved by hand.
std::vector<uint8_t> Interleaved(const AVFrame& f) {
  std::vector<uint8_t> uv;
  // Chroma sizes round up, so a 37 x 21 frame has 19 x 11 pairs and the last column and row keep
  // their own sample.
  for (int y = 0; y < (f.height + 1) / 2; ++y) {
    for (int x = 0; x < (f.width + 1) / 2; ++x) {
      uv.push_back(f.data[1][y * f.linesize[1] + x]);
      uv.push_back(f.data[2][y * f.linesize[2] + x]);
    }
  }
  return uv;
}

TEST(FrameConversion, SameFormatIsTheVeryFrameAndFormatsWithoutPathGiveNothing) {
  auto f = PatternFrame(64, 32, AV_PIX_FMT_YUV420P);
  // Pointers are compared, not contents: the caller gets the same frame back and shares it with
  // the source.
  EXPECT_EQ(FrameConversion::ConvertFrameToFormat(f, AV_PIX_FMT_YUV420P).get(), f.get());
  EXPECT_EQ(FrameConversion::ConvertFrameToFormat(nullptr, AV_PIX_FMT_NV12), nullptr);

  auto toolbox = PatternFrame(64, 32, AV_PIX_FMT_YUV420P);
  // Only the format tag changes; the planes stay those of the I420 pattern, so the refusal can be
  // tested without a hardware frame.
  toolbox->format = AV_PIX_FMT_VIDEOTOOLBOX;
  EXPECT_EQ(FrameConversion::ConvertFrameToFormat(toolbox, AV_PIX_FMT_NV12), nullptr);
  // A CUDA frame without its frames context cannot be downloaded.
  auto cuda = PatternFrame(64, 32, AV_PIX_FMT_YUV420P);
  cuda->format = AV_PIX_FMT_CUDA;
  EXPECT_EQ(FrameConversion::ConvertFrameToFormat(cuda, AV_PIX_FMT_NV12), nullptr);
  // The same unusable CUDA frame passes when its own format is asked for, because nothing has to
  // be downloaded then.
  EXPECT_EQ(FrameConversion::ConvertFrameToFormat(cuda, AV_PIX_FMT_CUDA).get(), cuda.get());

  // No BGR picture of other formats; no frame of other targets (CUDA needs
  // a frames context) or from matrices that are not 8-bit BGR.
  EXPECT_EQ(FrameConversion::FrameToMat(PatternFrame(16, 16, AV_PIX_FMT_RGB24)), nullptr);
  EXPECT_EQ(FrameConversion::MatToFrame(BlockPicture(16, 16), AV_PIX_FMT_CUDA), nullptr);
  EXPECT_EQ(FrameConversion::MatToFrame(BlockPicture(16, 16), AV_PIX_FMT_GRAY8), nullptr);
  // 24-bit frames hold the picture's bytes, red first for RGB24.
  const cv::Mat blue(2, 2, CV_8UC3, cv::Scalar(200, 10, 20));
  const auto rgb = FrameConversion::MatToFrame(blue, AV_PIX_FMT_RGB24);
  ASSERT_TRUE(rgb);
  // The scalar is in B, G, R order, so the red value 20 comes first in the frame and the blue
  // value 200 third.
  EXPECT_EQ(rgb->data[0][0], 20);
  EXPECT_EQ(rgb->data[0][2], 200);
  EXPECT_EQ(FrameConversion::MatToFrame(cv::Mat(16, 16, CV_8UC4, cv::Scalar::all(9)), AV_PIX_FMT_NV12), nullptr);
  EXPECT_EQ(FrameConversion::MatToFrame(cv::Mat(), AV_PIX_FMT_NV12), nullptr);
}

TEST(FrameConversion, Nv12AndI420RearrangePlanesByteForByte) {
  // 37 columns and 21 rows exercise the rounding up of chroma sizes in both directions; 64 is the
  // plain even width.
  for (const int width : {64, 37}) {
    auto i420 = PatternFrame(width, 21, AV_PIX_FMT_YUV420P);
    // An arbitrary timestamp, set to show that the new frame takes over more than the samples.
    i420->pts = 1234;
    auto nv12 = FrameConversion::ConvertFrameToFormat(i420, AV_PIX_FMT_NV12);
    ASSERT_TRUE(nv12);
    EXPECT_EQ(nv12->format, AV_PIX_FMT_NV12);
    EXPECT_EQ(nv12->pts, 1234);
    EXPECT_EQ(MaxDifference(PlaneView(*nv12, 0, 21, width), PlaneView(*i420, 0, 21, width)), 0);
    const std::vector<uint8_t> uv = Interleaved(*i420);
    // Bytes in one interleaved chroma row: 38 for width 37. It is also the row step of uv, which
    // has no padding, while the frame's rows are linesize apart and so must be compared one by
    // one.
    const int cw = (width + 1) / 2 * 2;
    for (int y = 0; y < 11; ++y) {
      ASSERT_EQ(0, std::memcmp(nv12->data[1] + y * nv12->linesize[1], uv.data() + y * cw, cw)) << "row " << y;
    }
    // Back, also into the full-range 4:2:0 format: samples unchanged.
    for (const int back : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}) {
      // Each round starts from the NV12 frame, so comparing with the first I420 frame covers both
      // directions at once.
      auto again = FrameConversion::ConvertFrameToFormat(nv12, back);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->format, back);
      for (int p = 0; p < 3; ++p) {
        const int rows = p ? 11 : 21, cols = p ? (width + 1) / 2 : width;
        EXPECT_EQ(MaxDifference(PlaneView(*again, p, rows, cols), PlaneView(*i420, p, rows, cols)), 0) << p;
      }
    }
  }
}

// Odd widths: the frame is the even frame with one column fewer, planes and
// (padded) line sizes unchanged; the reference is cvtColor's picture cut.
TEST(FrameConversion, FrameToMatMatchesOpenCvAtOddWidthsAndPaddedLines) {
  for (const int width : {96, 95}) {
    auto even = PatternFrame(96, 40, AV_PIX_FMT_YUV420P, 64);
    cv::Mat reference;
    cv::cvtColor(StackedI420(*even), reference, cv::COLOR_YUV2BGR_I420);
    // Cut after the conversion, because cvtColor takes I420 only in even sizes. At width 95 the
    // last column still has the chroma sample it shared with column 95.
    reference = reference.colRange(0, width);
    for (const int format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12}) {
      auto f = format == AV_PIX_FMT_NV12 ? FrameConversion::ConvertFrameToFormat(even, AV_PIX_FMT_NV12)
                                         : kor::CloneAVFrame(even);
      // For YUVJ420P this relabels the same samples without rescaling them, which is why one
      // reference serves all three formats.
      f->format = format;
      f->width = width;
      auto bgr = FrameConversion::FrameToMat(f);
      ASSERT_TRUE(bgr) << av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
      // The full-range 4:2:0 format is read with the limited-range matrix.
      EXPECT_LE(MaxDifference(*bgr, reference), 2) << av_get_pix_fmt_name(static_cast<AVPixelFormat>(format))
                                                   << " " << width;
    }
  }
}

// Every byte value in every plane, past the nominal range too: luma
// above 235 with strong chroma still lands where the BT.601 formula puts
// it (cvtColor's own fixed point strays there, by up to 20).
TEST(FrameConversion, FrameToMatTakesEveryI420ByteValue) {
  const int w = 70, h = 6;  // two 32-pixel runs and a tail
  auto f = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
  ASSERT_TRUE(f);
  // The fixed seed gives the same samples in each run, so a failure can be repeated.
  cv::RNG rng(7);
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < (p ? h / 2 : h); ++y) {
      for (int x = 0; x < (p ? w / 2 : w); ++x) f->data[p][y * f->linesize[p] + x] = uint8_t(rng.uniform(0, 256));
    }
  }
  // The blue of pixel (0, 0) is then 1.164383 * 238 + 2.017232 * 127, about 533, which must clamp
  // to 255 and not wrap around.
  f->data[0][0] = 254;  // with the strongest blue chroma
  f->data[1][0] = 255;
  auto bgr = FrameConversion::FrameToMat(f);
  ASSERT_TRUE(bgr);
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Limited range: luma 16 maps to 0 and 235 to 255. Chroma is centred on 128, and x / 2 and y
      // / 2 give all four pixels of a block the same sample, with no interpolation between blocks.
      const double l = 1.164383 * (f->data[0][y * f->linesize[0] + x] - 16);
      const double u = f->data[1][(y / 2) * f->linesize[1] + x / 2] - 128.0;
      const double v = f->data[2][(y / 2) * f->linesize[2] + x / 2] - 128.0;
      const double want[3] = {l + 2.017232 * u, l - 0.391762 * u - 0.812968 * v, l + 1.596027 * v};
      for (int c = 0; c < 3; ++c) {
        // The cast rounds and clamps the exact value as a byte must be, so the difference left is
        // the rounding of the conversion under test.
        worst = std::max(worst, std::abs(cv::saturate_cast<uint8_t>(want[c]) - bgr->at<cv::Vec3b>(y, x)[c]));
      }
    }
  }
  EXPECT_LE(worst, 1);
}

// Every (Y, U, V) triple, one 2 x 2 block per chroma pair and four luma
// values: the conversion gives the plain rows' bytes whichever rows the
// processor takes, at an odd width and padded lines too.
TEST(FrameConversion, FrameToMatGivesThePlainRowsBytesOnEveryProcessor) {
  // 4096 x 1024 blocks are 65536 chroma pairs times 64 blocks, and 64 blocks of four pixels hold
  // the 256 luma values. Changing one of the sizes breaks this full coverage.
  const int blocksAcross = 4096, w = 2 * blocksAcross, h = 2 * 1024;
  auto f = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
  ASSERT_TRUE(f);
  for (int by = 0; by < h / 2; ++by) {
    for (int bx = 0; bx < blocksAcross; ++bx) {
      // Each run of 64 blocks shares one chroma pair while luma steps by 4. The last block, b =
      // 4194303, gets chroma 65535, so U = V = 255, and luma 252 to 255.
      const int b = by * blocksAcross + bx, chroma = b / 64, luma = 4 * (b % 64);
      f->data[1][by * f->linesize[1] + bx] = uint8_t(chroma & 255);
      f->data[2][by * f->linesize[2] + bx] = uint8_t(chroma >> 8);
      for (int k = 0; k < 4; ++k) f->data[0][(2 * by + k / 2) * f->linesize[0] + 2 * bx + k % 2] = uint8_t(luma + k);
    }
  }
  for (const int width : {w, w - 33}) {
    // Only the width shrinks, to 8159 in the second round. The line sizes stay, so the cut columns
    // act as padding, and the odd width leaves a last chroma sample with a single column.
    f->width = width;
    auto bgr = FrameConversion::FrameToMat(f);
    ASSERT_TRUE(bgr);
    cv::Mat plain(h, width, CV_8UC3);
    // The reference is written with the matrix's own row step, and no tolerance is allowed: a
    // faster set of rows must agree with these to the byte.
    I420ToBgrPlain(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], plain.data,
                   static_cast<int>(plain.step), width, h);
    EXPECT_EQ(MaxDifference(*bgr, plain), 0) << width;
  }
}

TEST(FrameConversion, FullRange422IsReadWithTheJpegMatrix) {
  auto f = PatternFrame(57, 30, AV_PIX_FMT_YUVJ422P);
  cv::Mat ycrcb(30, 57, CV_8UC3);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 57; ++x) {
      // 4:2:2 halves chroma across but not down, hence x / 2 with the full y. OpenCV's order is Y,
      // Cr, Cb, so plane 2 goes before plane 1.
      ycrcb.at<cv::Vec3b>(y, x) = cv::Vec3b(f->data[0][y * f->linesize[0] + x],
                                            f->data[2][y * f->linesize[2] + x / 2],
                                            f->data[1][y * f->linesize[1] + x / 2]);
    }
  }
  cv::Mat reference;
  // This OpenCV conversion is full range: luma is used as it is, without the offset of 16 that the
  // 4:2:0 references have.
  cv::cvtColor(ycrcb, reference, cv::COLOR_YCrCb2BGR);
  auto bgr = FrameConversion::FrameToMat(f);
  ASSERT_TRUE(bgr);
  EXPECT_LE(MaxDifference(*bgr, reference), 2);
}

TEST(FrameConversion, MatToFrameMatchesOpenCvInEachTarget) {
  const cv::Mat big = BlockPicture(200, 64, 3);
  for (const int width : {96, 95}) {
    // A view into a wider picture: rows are not adjacent.
    const cv::Mat bgr = big(cv::Rect(4, 2, width, 40));
    // The reference comes from the even 96 columns even when 95 are tested, since the I420
    // conversion needs even sizes. The even offset (4, 2) keeps the picture's 2 x 2 blocks aligned
    // with the chroma samples.
    const cv::Mat even = big(cv::Rect(4, 2, 96, 40)).clone();
    cv::Mat limited, full;
    cv::cvtColor(even, limited, cv::COLOR_BGR2YUV_I420);
    cv::cvtColor(even, full, cv::COLOR_BGR2YCrCb);
    const int cw = (width + 1) / 2;
    const cv::Mat ly = limited.rowRange(0, 40).colRange(0, width);
    // U and V lie packed behind the 40 luma rows, 20 rows of 48 bytes each, so V starts 960 bytes
    // after U. Both widths give cw = 48.
    const cv::Mat lu = cv::Mat(20, 48, CV_8UC1, limited.ptr(40)).colRange(0, cw);
    const cv::Mat lv = cv::Mat(20, 48, CV_8UC1, limited.ptr(40) + 20 * 48).colRange(0, cw);

    auto i420 = FrameConversion::MatToFrame(bgr, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(i420);
    EXPECT_EQ(i420->width, width);
    EXPECT_EQ(i420->height, 40);
    EXPECT_LE(MaxDifference(PlaneView(*i420, 0, 40, width), ly), 2);
    EXPECT_LE(MaxDifference(PlaneView(*i420, 1, 20, cw), lu), 2);
    EXPECT_LE(MaxDifference(PlaneView(*i420, 2, 20, cw), lv), 2);

    auto nv12 = FrameConversion::MatToFrame(bgr, AV_PIX_FMT_NV12);
    ASSERT_TRUE(nv12);
    EXPECT_LE(MaxDifference(PlaneView(*nv12, 0, 40, width), ly), 2);
    std::vector<cv::Mat> uv;
    // The two-channel type makes each U, V pair one element, so cw counts pairs and split returns
    // U first.
    cv::split(PlaneView(*nv12, 1, 20, cw, CV_8UC2), uv);
    EXPECT_LE(MaxDifference(uv[0], lu), 2);
    EXPECT_LE(MaxDifference(uv[1], lv), 2);

    auto j420 = FrameConversion::MatToFrame(bgr, AV_PIX_FMT_YUVJ420P);
    ASSERT_TRUE(j420);
    std::vector<cv::Mat> ycrcb;
    cv::split(full.colRange(0, width), ycrcb);
    // Every 2 x 2 block is one colour: its top-left sample is its chroma.
    cv::Mat cb(20, cw, CV_8UC1), cr(20, cw, CV_8UC1);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < cw; ++x) {
        // Channel 2 is Cb and channel 1 is Cr, the reverse of the frame's plane order.
        cb.at<uint8_t>(y, x) = ycrcb[2].at<uint8_t>(2 * y, 2 * x);
        cr.at<uint8_t>(y, x) = ycrcb[1].at<uint8_t>(2 * y, 2 * x);
      }
    }
    EXPECT_LE(MaxDifference(PlaneView(*j420, 0, 40, width), ycrcb[0]), 2);
    EXPECT_LE(MaxDifference(PlaneView(*j420, 1, 20, cw), cb), 2);
    EXPECT_LE(MaxDifference(PlaneView(*j420, 2, 20, cw), cr), 2);
  }
}

// The ProRes format through the pooled scaler, against the ffmpeg program
// scaling the same BGR bytes bilinearly.
TEST(FrameConversion, Yuv422P10MatchesTheFfmpegProgram) {
  const int w = 98, h = 36;
  const cv::Mat big = BlockPicture(128, 48, 5);
  // The odd offset 3 makes the two columns that share a chroma sample come from different blocks,
  // so the result depends on how the scaler filters and not just on its matrix.
  const cv::Mat bgr = big(cv::Rect(3, 5, w, h));
  const std::string dir = testing::TempDir();
  const std::string in = dir + "/bgr_in.raw", out = dir + "/p10_out.raw";
  {
    // The enclosing block closes the stream before the shell command runs; otherwise ffmpeg could
    // read a file whose last bytes are still buffered.
    std::ofstream file(in, std::ios::binary);
    // bgr is a view into a wider picture, so its rows are not adjacent and are written one at a
    // time.
    for (int r = 0; r < h; ++r) file.write(reinterpret_cast<const char*>(bgr.ptr(r)), w * 3);
  }
  int status = -1;
  kor_test::Shell("ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s " + std::to_string(w) + "x" + std::to_string(h) +
                      " -i '" + in + "' -sws_flags bilinear -pix_fmt yuv422p10le -f rawvideo '" + out + "' 2>&1",
                  &status);
  ASSERT_EQ(status, 0);
  std::ifstream file(out, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // 98 * 36 luma and 2 * 49 * 36 chroma samples of two bytes make 14112 bytes. The loop below
  // walks ref without a bound of its own, so this check keeps it inside the buffer.
  ASSERT_EQ(bytes.size(), static_cast<size_t>((w * h + 2 * (w / 2) * h) * 2));

  auto frame = FrameConversion::MatToFrame(bgr, AV_PIX_FMT_YUV422P10LE);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->format, AV_PIX_FMT_YUV422P10LE);
  // The samples are read as native 16-bit integers, which suits the little-endian format only on a
  // little-endian host.
  const uint16_t* ref = reinterpret_cast<const uint16_t*>(bytes.data());
  const int widths[3] = {w, w / 2, w / 2};
  int worst = 0;
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < h; ++y) {
      // linesize counts bytes, so it is applied before the cast to 16-bit samples. ffmpeg's output
      // has no padding and advances by the plane width alone.
      const auto* row = reinterpret_cast<const uint16_t*>(frame->data[p] + y * frame->linesize[p]);
      for (int x = 0; x < widths[p]; ++x) worst = std::max(worst, std::abs(row[x] - ref[x]));
      ref += widths[p];
    }
  }
  EXPECT_LE(worst, 2);
}

// The depth is the number of significant bits, not the storage size: P010 keeps its samples in 16
// bits and still gives 10. An unknown format or a null frame gives 0.
TEST(FrameConversion, PixelFormatDepths) {
  const struct {
    int format;
    int depth;
  } cases[] = {{AV_PIX_FMT_YUV420P, 8}, {AV_PIX_FMT_NV12, 8},    {AV_PIX_FMT_P010LE, 10},
               {AV_PIX_FMT_P016LE, 16}, {AV_PIX_FMT_YUV422P10LE, 10}, {AV_PIX_FMT_NONE, 0}};
  for (const auto& c : cases) EXPECT_EQ(FrameConversion::GetPixelFormatDepth(c.format), c.depth) << c.format;
  EXPECT_EQ(FrameConversion::GetFrameDepth(PatternFrame(8, 8, AV_PIX_FMT_NV12)), 8);
  EXPECT_EQ(FrameConversion::GetFrameDepth(nullptr), 0);
}

TEST(FrameConversion, GpuImagesAreRefusedWithoutCuda) {
  auto slot = PatternFrame(32, 16, AV_PIX_FMT_NV12);
  AVFrame* before = slot.get();
  // An empty GpuMat allocates nothing, so it can be built without a device. The address check then
  // shows that a refused conversion leaves the caller's frame in place.
  EXPECT_FALSE(FrameConversion::GpuMatToFrame(cv::cuda::GpuMat(), slot));
  EXPECT_EQ(slot.get(), before);
  // This OpenCV cannot allocate device images at all.
  EXPECT_ANY_THROW(cv::cuda::GpuMat(16, 32, CV_8UC3));
}

// Sets a size and a format and no planes; the pool calls below use the frame just to say what the
// scaler should produce.
std::shared_ptr<AVFrame> Target(int w, int h, int format) {
  auto f = kor::NewAVFrame();
  f->width = w;
  f->height = h;
  f->format = format;
  return f;
}

// Eviction goes by age of creation, not by last use. The targets differ in width, 16 to 26, so the
// six requests are six different pairs for a pool of five.
TEST(ScalerPool, SixthPairEvictsTheFirstEvenJustAfterUse) {
  ScalerPool pool(5);
  auto src = PatternFrame(32, 16, AV_PIX_FMT_YUV420P);
  std::vector<std::shared_ptr<AVFrame>> targets;
  for (int i = 0; i < 6; ++i) targets.push_back(Target(16 + 2 * i, 8, AV_PIX_FMT_RGB24));
  std::vector<std::shared_ptr<kor::Scaler>> made;
  // The vector keeps its own reference to each scaler, which is what lets made[0] be used after
  // the pool has dropped it.
  for (int i = 0; i < 5; ++i) made.push_back(pool.GetScaler(src, *targets[i]));
  EXPECT_EQ(pool.Size(), 5);
  // A hit is the same scaler and sets nothing up.
  EXPECT_EQ(pool.GetScaler(src, *targets[0]), made[0]);
  EXPECT_EQ(pool.CreatedCount(), 5);
  EXPECT_EQ(pool.FindScaler(*src, *targets[0]), made[0]);

  pool.GetScaler(src, *targets[5]);
  EXPECT_EQ(pool.Size(), 5);
  // Target 0 was asked for twice just before, so a pool that drops the least recently used pair
  // would have kept it and lost target 1. FindScaler only looks and makes no scaler on a miss.
  EXPECT_EQ(pool.FindScaler(*src, *targets[0]), nullptr);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(pool.FindScaler(*src, *targets[i]), made[i]) << i;
  // The holder of an evicted scaler can still scale with it.
  std::shared_ptr<AVFrame> out;
  EXPECT_GT(made[0]->ScaleFrame(src, out), 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 16);

  // Another source size or format is another pair.
  EXPECT_EQ(pool.FindScaler(*PatternFrame(32, 18, AV_PIX_FMT_YUV420P), *targets[1]), nullptr);
  EXPECT_EQ(pool.FindScaler(*PatternFrame(32, 16, AV_PIX_FMT_NV12), *targets[1]), nullptr);
  // Pair 0 is already gone, so the oldest is now pair 1.
  pool.EvictOldest();
  EXPECT_EQ(pool.FindScaler(*src, *targets[1]), nullptr);
  EXPECT_EQ(pool.Size(), 4);
}

TEST(ScalerPool, ScalerThatCannotSetUpIsNotPooled) {
  ScalerPool pool;
  auto src = PatternFrame(32, 16, AV_PIX_FMT_YUV420P);
  // VAAPI frames are hardware surfaces that the software scaler cannot write. The size check after
  // it shows that the failure leaves no entry for a later request to find.
  EXPECT_EQ(pool.GetScaler(src, *Target(32, 16, AV_PIX_FMT_VAAPI)), nullptr);
  EXPECT_EQ(pool.Size(), 0);
  EXPECT_EQ(FrameConversion::ConvertFrameToFormat(src, AV_PIX_FMT_VAAPI), nullptr);
}

// Threads share the process-wide pool with more pairs than it holds, so
// scalers are evicted while others use them; every result stays exact.
TEST(ScalerPool, ThreadsThroughTheSharedPoolStayExact) {
  struct Job {
    std::shared_ptr<AVFrame> src;
    int format;
    std::shared_ptr<cv::Mat> expected;
  };
  std::vector<Job> jobs;
  const int formats[] = {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV444P};
  for (int i = 0; i < 7; ++i) {
    // Widths run from 40 to 52, so the seven jobs need seven different scalers although the four
    // formats repeat.
    auto src = FrameConversion::MatToFrame(BlockPicture(40 + 2 * i, 24, i), AV_PIX_FMT_YUV420P);
    const int format = formats[i % 4];
    auto once = FrameConversion::ConvertFrameToFormat(src, format);
    ASSERT_TRUE(once);
    // Compare whole first planes.
    auto plane = std::make_shared<cv::Mat>(
        PlaneView(*once, 0, once->height, once->linesize[0]).colRange(0, av_image_get_linesize(
            static_cast<AVPixelFormat>(format), once->width, 0)).clone());
    // The expected matrix is measured in bytes: at width 44 an RGB24 row has 132 columns. Padding
    // is left out because its contents are not part of the picture.
    jobs.push_back({src, format, plane});
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while earlier threads run. The jobs are
    // shared by reference and only read.
    threads.emplace_back([&, t] {
      for (int n = 0; n < 40; ++n) {
        // Threads start at different jobs, so different pairs compete for the pool at once;
        // threads 0 and 7 both start at job 0 and can meet on one scaler.
        const Job& job = jobs[(t + n) % jobs.size()];
        auto out = FrameConversion::ConvertFrameToFormat(job.src, job.format);
        if (!out || MaxDifference(PlaneView(*out, 0, out->height, job.expected->cols), *job.expected) != 0) {
          ++failures;
        }
      }
    });
  }
  // Joined before the counter is read and before jobs, which the threads refer to, goes out of
  // scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(ScalerPool::Shared().Size(), ScalerPool::kDefaultCapacity);
}

}  // namespace
