// Generated raw brackets through the stacker: the stack's highlights and
// shadow noise against the generator's truth, the raw export road through
// a DNG file read back by LibRaw, exiftool and raw-identify, and the 8-bit
// photograph of the raw bracket merger.

#include <gtest/gtest.h>
#include <libraw/libraw.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "dng/dng/Dng.h"
#include "generator/generator.h"
#include "generator/raw_file.h"
#include "generator/raw_shot.h"
#include "isp/defect_pixel_correction/defect_pixel_correction.h"
#include "isp/white_balance/white_balance.h"
#include "kor_test/shell.h"
#include "raw_HDR/raw_stacking.h"

namespace {

using zuv::rawStacking::Raw_hdr;

// Exposures in EV, in frame order: the tests below take index 0 as the base exposure and index 1
// as the dark frame, so reordering this list breaks their truth lookups.
const std::vector<double> kBracket = {0, -2, 2};

zuv::DngParams ParamsOf(const korv::RawShot& shot) {
  zuv::DngParams p;
  p.rawType = shot.raw_type;
  p.blackLevel = static_cast<float>(shot.black);
  p.whiteLevel = static_cast<float>(shot.white);
  for (int c = 0; c < 3; ++c) p.wbGains[c] = static_cast<float>(shot.camera_model_matrix.neutral[c]);
  for (int i = 0; i < 9; ++i) p.colorMatrix[i] = static_cast<float>(shot.camera_model_matrix.color_matrix1.val[i]);
  return p;
}

struct Bracket {
  std::vector<korv::RawShot> shots;
  std::vector<zuv::DngParams> params;
  // Deep copies, because StackRaw balances and corrects the frames it is given in place; without
  // them a second stack of the same bracket would start from altered mosaics.
  std::vector<cv::Mat> Frames() const {
    std::vector<cv::Mat> frames;
    for (const auto& s : shots) frames.push_back(s.mosaic.clone());
    return frames;
  }
};

Bracket MakeBracket(double sigma) {
  Bracket b;
  for (size_t i = 0; i < kBracket.size(); ++i) {
    korv::RawShotOptions o;
    o.rig = false;
    o.height = 192;
    o.ev = kBracket[i];
    o.noise_sigma = sigma;
    // Each frame gets its own seed (5, 6, 7), so the noise differs between frames and stacking can
    // reduce it.
    o.noise_seed = 5 + i;  // as the generator's bracket files draw it
    b.shots.push_back(korv::MakeRawShot(o));
    b.params.push_back(ParamsOf(b.shots.back()));
  }
  return b;
}

// Stacks fresh copies of the mosaics. With balanced false the stacker applies white balance and
// defect correction itself; invert true would undo the balance in the result and bring back the
// file's levels.
cv::Mat Stack(const Bracket& b, bool invert) {
  std::vector<cv::Mat> frames = b.Frames();
  Raw_hdr stacker;
  stacker.SetDngParams(b.params);
  bool balanced = false;
  cv::Mat out;
  stacker.StackRaw(frames, out, balanced, invert);
  return out;
}

// The camera truth of the mosaic site (r, c): the channel of its colour in
// the balanced, noise-free camera image (B, G, R).
float CameraAt(const korv::RawShot& shot, int r, int c) {
  uint8_t colours[4];
  korv::RawPatternColours(static_cast<korv::RawPattern>(shot.raw_type), colours);
  // The four colours are the 2 x 2 pattern row by row, so the parities of r and c pick the entry:
  // site (3, 4) gives 1 * 2 + 0 = 2, the lower left one.
  const int colour = colours[(r & 1) * 2 + (c & 1)];  // 0 red, 1 green, 2 blue
  return shot.camera.at<cv::Vec3w>(r, c)[2 - colour];
}

// Zero-based ranks in which equal values share the mean of their positions: {5, 7, 5} gives {0.5,
// 2, 0.5}. Saturated or quantised samples tie often, and without sharing their ranks would depend
// on the sort.
std::vector<double> Ranks(const std::vector<double>& v) {
  std::vector<size_t> order(v.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
  std::vector<double> rank(v.size());
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) ++j;
    for (size_t k = i; k <= j; ++k) rank[order[k]] = 0.5 * static_cast<double>(i + j);
    i = j + 1;
  }
  return rank;
}

// Pearson correlation of the ranks, so only the order of the values counts; a monotonic exposure
// change or tone curve does not lower it. Both vectors need the same length, and a constant one
// gives 0 / 0, a NaN that fails the comparison in the test.
double Spearman(const std::vector<double>& a, const std::vector<double>& b) {
  const std::vector<double> ra = Ranks(a), rb = Ranks(b);
  const double ma = std::accumulate(ra.begin(), ra.end(), 0.0) / ra.size();
  const double mb = std::accumulate(rb.begin(), rb.end(), 0.0) / rb.size();
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < ra.size(); ++i) {
    sab += (ra[i] - ma) * (rb[i] - mb);
    saa += (ra[i] - ma) * (ra[i] - ma);
    sbb += (rb[i] - mb) * (rb[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

double StdDev(const std::vector<double>& v) {
  const double m = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
  double s = 0;
  for (double x : v) s += (x - m) * (x - m);
  return std::sqrt(s / v.size());
}

TEST(RawBracket, StackKeepsHighlightsAndQuietsShadows) {
  const double sigma = 6;
  const Bracket noisy = MakeBracket(sigma), clean = MakeBracket(0);
  const cv::Mat stack = Stack(noisy, false);
  ASSERT_EQ(stack.type(), CV_16UC1);
  ASSERT_EQ(stack.size(), noisy.shots[0].mosaic.size());
  EXPECT_EQ(cv::norm(stack, Stack(noisy, false), cv::NORM_INF), 0.0) << "bit-identical between runs";

  // The same bracket stacked without noise. Subtracting it from the noisy stack leaves only the
  // noise, not the scene's own variation or the tone rendering.
  const cv::Mat quiet = Stack(clean, false);
  // Frame 0's own noise: balanced and corrected as the stacker does, against its noise-free twin.
  auto balanced = [](const korv::RawShot& shot, const zuv::DngParams& p) {
    cv::Mat m = shot.mosaic.clone();
    zuv::isp::RawWhiteBalancingByParams(m, m, p);
    zuv::isp::DefectPixelCorrection(m, 0.5f, 5, 0.4f);
    return m;
  };
  const cv::Mat frame0 = balanced(noisy.shots[0], noisy.params[0]);
  const cv::Mat frame0Clean = balanced(clean.shots[0], clean.params[0]);
  // Balanced samples have the black level subtracted, so they run from 0 to white minus black;
  // with white 4095 and black 256 that is 3839.
  const int range = static_cast<int>(noisy.params[0].whiteLevel - noisy.params[0].blackLevel);

  std::vector<double> stackHigh, truthHigh, stackNoise, frameNoise;
  const korv::RawShot& base = clean.shots[0];
  const korv::RawShot& dark = clean.shots[1];  // ev -2
  for (int r = 0; r < stack.rows; ++r) {
    for (int c = 0; c < stack.cols; ++c) {
      const float truth0 = CameraAt(base, r, c);
      const float truthDark = CameraAt(dark, r, c);
      // Sites clipped in the base exposure but below 90 % of the range two stops down, so their
      // detail has to come from the dark frame.
      if (truth0 >= range && truthDark < 0.9f * range) {
        stackHigh.push_back(stack.at<uint16_t>(r, c));
        truthHigh.push_back(truthDark);
      }
      // The shadows: frame 0's noise-free balanced value above 10 and below 2 % of the range.
      const float shadow = frame0Clean.at<uint16_t>(r, c);
      if (shadow > 10 && shadow < 0.02f * range) {
        stackNoise.push_back(static_cast<double>(stack.at<uint16_t>(r, c)) - quiet.at<uint16_t>(r, c));
        frameNoise.push_back(static_cast<double>(frame0.at<uint16_t>(r, c)) - shadow);
      }
    }
  }
  // Enough sites in both groups, so that the statistics mean something and max_element never sees
  // an empty vector.
  ASSERT_GT(stackHigh.size(), 500u);
  ASSERT_GT(stackNoise.size(), 500u);
  EXPECT_LT(*std::max_element(stackHigh.begin(), stackHigh.end()), range);
  EXPECT_GE(Spearman(stackHigh, truthHigh), 0.9);
  // An equal average of three equally noisy frames would still keep 1 / sqrt(3), about 0.58, of
  // one frame's deviation, so this bound is stricter than plain averaging.
  EXPECT_LE(StdDev(stackNoise), 0.5 * StdDev(frameNoise))
      << "stack " << StdDev(stackNoise) << ", frame 0 " << StdDev(frameNoise);
}

std::string ScratchDir() {
  // The static initialiser runs once, so later calls return the same directory. mkdtemp writes the
  // final name over the X's, hence a writable array and not a literal.
  static const std::string dir = [] {
    char name[] = "/tmp/zuv_raw_hdr_test_XXXXXX";
    return std::string(mkdtemp(name));
  }();
  return dir;
}

TEST(RawBracket, RawExportRoadWritesTheStackIntoFrameZerosDng) {
  korv::GeneratorOptions o;
  o.out = ScratchDir() + "/bracket.dng";
  o.kind = korv::FileKind::kRawDng;
  o.height = 64;
  o.seed = 3;
  o.truth = false;
  o.raw.bracket = kBracket;
  o.raw.shot.noise_sigma = 4;
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(o, &result)) << result.error;

  std::vector<zuv::Dng> dngs(kBracket.size());
  std::vector<cv::Mat> frames;
  std::vector<zuv::DngParams> params;
  for (size_t i = 0; i < kBracket.size(); ++i) {
    ASSERT_EQ(dngs[i].Read(korv::BracketPath(o.out, static_cast<int>(i))), 0) << i;
    // Cloned so that the in-place balancing in StackRaw cannot reach the image held by the Dng
    // object.
    frames.push_back(dngs[i].GetImage().clone());
    params.push_back(dngs[i].GetRawParams());
  }
  Raw_hdr stacker;
  stacker.SetDngParams(params);
  // The balance must be undone here: the stack is written under frame 0's record, whose black and
  // white levels describe unbalanced samples.
  bool balanced = false, invert = true;
  cv::Mat stack;
  stacker.StackRaw(frames, stack, balanced, invert);
  ASSERT_EQ(stack.type(), CV_16UC1);
  ASSERT_EQ(stack.size(), frames[0].size());
  double lo, hi;
  cv::minMaxLoc(stack, &lo, &hi);
  EXPECT_GE(lo, params[0].blackLevel);
  EXPECT_LE(hi, params[0].whiteLevel);

  // Only the samples are replaced; frame 0's object is then written out, so the export rests on
  // the metadata read from that file.
  dngs[0].SetImage(stack);
  const std::string out = ScratchDir() + "/stacked.dng";
  ASSERT_EQ(dngs[0].Write(out), 0);

  LibRaw raw;
  ASSERT_EQ(raw.open_file(out.c_str()), LIBRAW_SUCCESS);
  ASSERT_EQ(raw.unpack(), LIBRAW_SUCCESS);
  ASSERT_NE(raw.imgdata.rawdata.raw_image, nullptr);
  const auto& s = raw.imgdata.sizes;
  // A view on LibRaw's own buffer, not a copy, so it is valid only while raw lives. raw_pitch is
  // the row step in bytes, as cv::Mat expects.
  const cv::Mat back(s.raw_height, s.raw_width, CV_16UC1, raw.imgdata.rawdata.raw_image, s.raw_pitch);
  ASSERT_EQ(back.size(), stack.size());
  EXPECT_EQ(cv::norm(back, stack, cv::NORM_INF), 0.0) << "LibRaw reads the stack back bit-exact";

  const std::string validate = kor_test::Shell("exiftool -validate -warning -a '" + out + "' 2>&1");
  EXPECT_NE(validate.find("Validate                        : OK"), std::string::npos) << validate;
  const std::string id = kor_test::Shell("raw-identify -v '" + out + "' 2>&1");
  EXPECT_NE(id.find("Camera: Korvani KESTRA"), std::string::npos) << id;
}

TEST(RawBracket, RunRendersAColourPhotographOfTheFrameSize) {
  const Bracket b = MakeBracket(4);
  std::vector<cv::Mat> frames = b.Frames();
  Raw_hdr stacker;
  stacker.SetDngParams(b.params);
  cv::Mat photo;
  stacker.Run(frames, photo, false);
  ASSERT_EQ(photo.type(), CV_8UC3);
  EXPECT_EQ(photo.size(), b.shots[0].mosaic.size());
  // A picture, not a flat field: the scene's bright sky above its dark band.
  cv::Scalar mean, dev;
  cv::meanStdDev(photo, mean, dev);
  // Channel 1 is green. The deviation rules out a flat image such as a uniform grey, and the mean
  // bounds rule out one that is nearly black or nearly white.
  EXPECT_GT(dev[1], 20.0);
  EXPECT_GT(mean[1], 30.0);
  EXPECT_LT(mean[1], 225.0);
}

}  // namespace
