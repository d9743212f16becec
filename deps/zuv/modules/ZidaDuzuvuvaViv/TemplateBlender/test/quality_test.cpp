// Stitch quality on a generated camera file: frame 0 (decoded by the ffmpeg
// program) through the YUV 4:2:0, NV12 and BGR blenders, scored against the
// generator's truth scene at the blender's own view directions, and against
// FFmpeg's v360 filter on the same frame.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBGR/TemplateBlenderBGR.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderNV12/TemplateBlenderNV12.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderYUV420P/TemplateBlenderYUV420P.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/test/stitch_score.h"
#include "ZidaDuzuvuvaViv/ColorAdjustment/ColorAdjustment.h"
#include "ZidaDuzuvuvaViv/ColorAdjustment/SeamFinder.h"
#include "generator/truth.h"

namespace {

// Stitches one decoded camera frame into panoramas and scores them by PSNR against truth images
// evaluated at the directions the blenders report for their own pixels. The truth, its scene and
// the frame are loaded once into static members, and each test builds its own blenders around
// them. A blender is given its type, size and options first, then init, and only after that is its
// sphere map read or a frame blended. Scores near the seam are kept apart from those away from it,
// so that a blending error and a sampling error show up separately.
constexpr int kW = 1920, kH = 960;

using namespace stitchscore;

class StitchQuality : public testing::Test {
 protected:
  // Runs once for the suite. Without ffmpeg it returns early and leaves i420_ empty, which is the
  // sign SetUp uses to skip each test.
  static void SetUpTestSuite() {
    const char* path = std::getenv("KOR_BLEND_FIXTURE");
    ASSERT_NE(path, nullptr);
    path_ = path;
    std::string error;
    ASSERT_TRUE(korv::LoadTruth(path_ + ".truth.json", &truth_, &error)) << error;
    scene_ = cv::imread(truth_.scene_path);
    ASSERT_FALSE(scene_.empty());
    if (!haveFfmpeg()) return;
    // A 4:2:0 frame has one full plane and two quarter planes, so 3840 x 1920 gives 7372800 * 3 /
    // 2 = 11059200 bytes. The cast comes first so that the product is formed in size_t.
    const size_t bytes = static_cast<size_t>(truth_.width) * truth_.height * 3 / 2;
    const auto raw = readCommand("ffmpeg -nostdin -v error -i '" + path_ +
                                     "' -frames:v 1 -f rawvideo -pix_fmt yuv420p -",
                                 bytes);
    ASSERT_EQ(raw.size(), bytes);
    // One matrix holds all three planes, with the chroma packed below the luma rows. This is also
    // the layout that COLOR_YUV2BGR_I420 expects in the later tests.
    i420_ = cv::Mat(truth_.height * 3 / 2, truth_.width, CV_8UC1);
    std::copy(raw.begin(), raw.end(), i420_.data);
  }
  void SetUp() override {
    if (i420_.empty()) GTEST_SKIP() << "ffmpeg not installed";
  }
  // This is a view into the shared frame, not a copy, so writing to it would change the input of
  // the tests that follow.
  cv::Mat y() const { return i420_.rowRange(0, truth_.height); }
  // Planes of the frame: Y, U, V.
  std::vector<cv::Mat> planes() const {
    const int h = truth_.height / 2, w = truth_.width / 2;
    // Chroma rows are half as wide as the matrix rows, so two of them share one. For 3840 x 1920,
    // U starts at row 1920 and V follows 1920 * 960 = 1843200 bytes later, which is 480 matrix
    // rows.
    const uint8_t* u = i420_.ptr<uint8_t>(truth_.height);
    cv::Mat U(h, w, CV_8UC1, const_cast<uint8_t*>(u));
    cv::Mat V(h, w, CV_8UC1, const_cast<uint8_t*>(u) + static_cast<size_t>(w) * h);
    return {y(), U.clone(), V.clone()};
  }
  template <class B>
  std::unique_ptr<B> blender(int code) const {
    auto b = std::make_unique<B>();
    b->setBlenderType(code);
    b->setOutputSize(kW, kH);
    // A fatal assertion can only be used in a function returning void, so a failed init is
    // recorded here and the test goes on.
    EXPECT_TRUE(b->init(truth_.offset));
    return b;
  }
  std::vector<cv::Mat> stitchYuv(kor::TemplateBlenderYUV420P& b) const {
    std::vector<cv::Mat> out = {cv::Mat(kH, kW, CV_8UC1), cv::Mat(kH / 2, kW / 2, CV_8UC1),
                                cv::Mat(kH / 2, kW / 2, CV_8UC1)};
    EXPECT_EQ(b.blendImage(planes(), out), 0);
    return out;
  }
  // The result lines up pixel for pixel with the panorama whose sphere map is passed in, so no
  // projection has to be assumed here.
  cv::Mat truthLuma(const cv::Mat& dirs) const {
    return lumaOf(korv::ExpectedAtDirections(truth_, scene_, 0, dirs, false));
  }

  static std::string path_;
  static korv::Truth truth_;
  static cv::Mat scene_;
  static cv::Mat i420_;
};

std::string StitchQuality::path_;
korv::Truth StitchQuality::truth_;
cv::Mat StitchQuality::scene_;
cv::Mat StitchQuality::i420_;

TEST_F(StitchQuality, LumaAgainstTheTruthAndEitherLensAlone) {
  auto b = blender<kor::TemplateBlenderYUV420P>(9);
  const cv::Mat dirs = b->getSphereMap();
  const cv::Mat want = truthLuma(dirs);
  const cv::Mat pano = stitchYuv(*b)[0];
  const double away = psnr(pano, want, awayFromSeam(dirs));
  // For 8-bit values with a peak of 255, 30 dB is a root mean square error of about 8 levels.
  EXPECT_GE(away, 30.0);

  const cv::Mat band = seamBand(dirs);
  const double blended = psnr(pano, want, band);
  cv::Mat left, right;
  // Only the size of this alpha is used, to shape the constant weights below.
  b->getLeftAlpha(left);
  const cv::Mat one(left.size(), CV_32F, cv::Scalar(1.0f)), none(left.size(), CV_32F, cv::Scalar(0.0f));
  double alone[2];
  for (int lens = 0; lens < 2; ++lens) {
    // This replaces the blender's own weights, so the blended score has to be taken before the
    // loop. Lens 0 alone is {one, none} and lens 1 alone is {none, one}.
    b->setAlpha(std::vector<cv::Mat>{lens == 0 ? one : none, lens == 0 ? none : one});
    alone[lens] = psnr(stitchYuv(*b)[0], want, band);
    EXPECT_GE(blended, alone[lens] - 0.05) << "lens " << lens;
  }
  std::printf("luma PSNR: %.2f dB away from the seam; band %.2f dB (lens 0 alone %.2f, lens 1 alone %.2f)\n", away,
              blended, alone[0], alone[1]);
}

TEST_F(StitchQuality, BeatsFfmpegV360) {
  auto b = blender<kor::TemplateBlenderYUV420P>(9);
  const cv::Mat dirs = b->getSphereMap();
  const double ours = psnr(stitchYuv(*b)[0], truthLuma(dirs), awayFromSeam(dirs));

  // v360 scored at its own pixel centres, after the best column shift.
  const cv::Mat centres = gridDirections(kW, kH, true);
  const cv::Mat want = truthLuma(centres), mask = awayFromSeam(centres);
  // Keeping the best score over both fields of view and the column shifts gives v360 its most
  // favourable result.
  double best = 0;
  for (int fov : {190, 210}) {
    const auto raw = readCommand("ffmpeg -nostdin -v error -i '" + path_ + "' -frames:v 1 -vf " +
                                     v360Filter(fov, kW, kH) + " -f rawvideo -pix_fmt gray -",
                                 static_cast<size_t>(kW) * kH);
    ASSERT_FALSE(raw.empty()) << "v360 failed";
    // The matrix only wraps the bytes of raw, so it must not be used after this turn of the loop.
    const cv::Mat v360(kH, kW, CV_8UC1, const_cast<uint8_t*>(raw.data()));
    best = std::max(best, bestShiftedPsnr(v360, want, mask));
  }
  std::printf("luma PSNR away from the seam: blender %.2f dB, v360 %.2f dB\n", ours, best);
  // A lead of 6 dB means about a quarter of the mean squared error, or half the typical error.
  EXPECT_GE(ours, best + 6.0);
}

TEST_F(StitchQuality, NV12AndBGRAgreeWithYuv420) {
  auto yuv = blender<kor::TemplateBlenderYUV420P>(9);
  const std::vector<cv::Mat> p = planes();
  const std::vector<cv::Mat> ref = stitchYuv(*yuv);

  auto nv12 = blender<kor::TemplateBlenderNV12>(4);
  cv::Mat uv;
  // NV12 stores chroma as interleaved pairs with U first, so the order of the two planes matters.
  cv::merge(std::vector<cv::Mat>{p[1], p[2]}, uv);
  std::vector<cv::Mat> out = {cv::Mat(kH, kW, CV_8UC1), cv::Mat(kH / 2, kW / 2, CV_8UC2)};
  ASSERT_EQ(nv12->blendImage(std::vector<cv::Mat>{p[0], uv}, out), 0);
  std::vector<cv::Mat> outUV;
  cv::split(out[1], outUV);
  // Luma must match exactly, while chroma may differ by one level.
  EXPECT_EQ(cv::norm(out[0], ref[0], cv::NORM_INF), 0);
  EXPECT_LE(cv::norm(outUV[0], ref[1], cv::NORM_INF), 1);
  EXPECT_LE(cv::norm(outUV[1], ref[2], cv::NORM_INF), 1);

  auto bgr = blender<kor::TemplateBlenderBGR>(0);
  cv::Mat frame;
  cv::cvtColor(i420_, frame, cv::COLOR_YUV2BGR_I420);
  cv::Mat pano(kH, kW, CV_8UC3);
  ASSERT_EQ(bgr->blendImage(frame, pano), 0);
  const cv::Mat dirs = yuv->getSphereMap();
  const cv::Mat want = truthLuma(dirs), mask = awayFromSeam(dirs);
  const double fromYuv = psnr(ref[0], want, mask), fromBgr = psnr(lumaOf(pano), want, mask);
  std::printf("luma PSNR away from the seam: code 9 %.2f dB, code 0 %.2f dB\n", fromYuv, fromBgr);
  // The trip through BGR rounds values, so the two are compared by their distance from the truth
  // and not pixel by pixel.
  EXPECT_NEAR(fromBgr, fromYuv, 0.5);
}

// Mean over the columns of the turned panorama (seam on the middle row) of
// rows [from, to), per channel.
cv::Scalar rowBandMean(const cv::Mat& turned, int from, int to) { return cv::mean(turned.rowRange(from, to)); }

TEST_F(StitchQuality, ColourAdjustmentEvensOutAScaledLens) {
  cv::ocl::setUseOpenCL(false);
  const int W = 1024, H = 512;
  cv::Mat frame;
  cv::cvtColor(i420_, frame, cv::COLOR_YUV2BGR_I420);
  cv::Mat scaled = frame.clone();
  // This is a view of the right half of scaled, so the copy at the end of the block changes scaled
  // itself.
  cv::Mat right = scaled.colRange(frame.cols / 2, frame.cols);
  {
    std::vector<cv::Mat> ch;
    cv::split(right, ch);
    // Blue falls to 85 % and green to 90 %, so a level of 200 becomes 170 and 180. Red stays as it
    // is, which is why only channels 0 and 1 are checked.
    ch[0].convertTo(ch[0], -1, 0.85);
    ch[1].convertTo(ch[1], -1, 0.9);
    cv::Mat merged;
    cv::merge(ch, merged);
    merged.copyTo(right);
  }
  kor::TemplateBlenderBGR plain, adjusted;
  for (kor::TemplateBlenderBGR* b : {&plain, &adjusted}) {
    b->setBlenderType(0);
    b->setOutputSize(W, H);
  }
  adjusted.setUseColorAdjustment(true);
  ASSERT_TRUE(plain.init(truth_.offset));
  ASSERT_TRUE(adjusted.init(truth_.offset));
  ASSERT_NE(adjusted.colorAdjustment(), nullptr);
  auto stitched = [&](kor::TemplateBlenderBGR& b, const cv::Mat& f) {
    cv::Mat out(H, W, CV_8UC3);
    EXPECT_EQ(b.blendImage(f, out), 0);
    return out;
  };
  // The step across the seam in the turned frame, of the scaled frame's
  // stitch against the unscaled frame's plain stitch.
  kor::SeamFinder turn;
  // The finder serves here only for its map, which turns the panorama so that the seam becomes a
  // straight row and the two sides can be compared as bands of rows.
  turn.setDirectionImage(plain.getSphereMap());
  cv::Mat parts[2];
  cv::split(turn.forwardMap(), parts);
  const cv::Mat reference = stitched(plain, frame);
  // Subtracting the reference cancels the scene, leaving only what the scaling and the adjustment
  // changed. The difference is kept in float because 8-bit subtraction would cut negative values
  // to 0.
  auto step = [&](const cv::Mat& pano, int ch) {
    cv::Mat diff, turned;
    cv::subtract(pano, reference, diff, cv::noArray(), CV_32FC3);
    cv::remap(diff, turned, parts[0], parts[1], cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    // With H = 512 the bands are rows 244 to 251 and 260 to 267, leaving out the eight rows around
    // the seam. Band means of -30 and 0 give a step of 30, and -16 and -14 give 2.
    return std::fabs(rowBandMean(turned, H / 2 - 12, H / 2 - 4)[ch] - rowBandMean(turned, H / 2 + 4, H / 2 + 12)[ch]);
  };
  const cv::Mat p = stitched(plain, scaled), a = stitched(adjusted, scaled);
  for (int ch : {0, 1}) {
    std::printf("channel %d: step across the seam %.2f plain, %.2f adjusted\n", ch, step(p, ch), step(a, ch));
    // The adjustment has to at least halve the step, so 20 levels may leave 10 at most.
    EXPECT_LE(step(a, ch), 0.5 * step(p, ch)) << ch;
  }
  // An unscaled frame stays close to the plain blend away from the seam.
  const cv::Mat dirs = plain.getSphereMap(), mask = awayFromSeam(dirs), want = truthLuma(dirs);
  const double before = psnr(lumaOf(reference), want, mask), after = psnr(lumaOf(stitched(adjusted, frame)), want, mask);
  std::printf("unscaled frame, luma PSNR away from the seam: plain %.2f dB, adjusted %.2f dB\n", before, after);
  EXPECT_NEAR(after, before, 0.5);
}

TEST_F(StitchQuality, SeamFinderStaysWithinTheTemplate) {
  cv::ocl::setUseOpenCL(false);
  const int W = 1024, H = 512;
  cv::Mat frame;
  cv::cvtColor(i420_, frame, cv::COLOR_YUV2BGR_I420);
  kor::TemplateBlenderBGR plain, cut;
  for (kor::TemplateBlenderBGR* b : {&plain, &cut}) {
    b->setBlenderType(0);
    b->setOutputSize(W, H);
  }
  // Set before init, like the other options; the check below confirms that a finder exists
  // afterwards.
  cut.setUseSeamFinder(true);
  ASSERT_TRUE(plain.init(truth_.offset));
  ASSERT_TRUE(cut.init(truth_.offset));
  ASSERT_NE(cut.seamFinder(), nullptr);
  cv::Mat a(H, W, CV_8UC3), b(H, W, CV_8UC3);
  ASSERT_EQ(plain.blendImage(frame, a), 0);
  ASSERT_EQ(cut.blendImage(frame, b), 0);
  // This reference points into the finder owned by cut, so it is valid only while cut lives.
  const std::vector<cv::Mat>& bounds = cut.seamFinder()->templateAlphas();
  const std::vector<cv::Mat> alphas = cut.alphaViews();
  ASSERT_EQ(bounds.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    cv::Mat over;
    // A pixel is positive here where a weight exceeds its template, so a maximum of 0 or less
    // proves the bound for the whole image. A weight of 0.6 under a bound of 0.5 leaves 0.1 and
    // fails.
    cv::subtract(alphas[static_cast<size_t>(k)], bounds[static_cast<size_t>(k)], over);
    double most = 0;
    cv::minMaxLoc(over, nullptr, &most);
    EXPECT_LE(most, 0.0) << "lens " << k;
  }
  const cv::Mat dirs = cut.getSphereMap(), mask = awayFromSeam(dirs), want = truthLuma(dirs);
  const double template_ = psnr(lumaOf(a), want, mask), seams = psnr(lumaOf(b), want, mask);
  std::printf("luma PSNR away from the seam at %d x %d: template %.2f dB, seam finder %.2f dB\n", W, H, template_,
              seams);
  // Moving the seam should hardly matter away from it, so a loss of only 0.1 dB is allowed.
  EXPECT_GE(seams, template_ - 0.1);
}

}  // namespace
