// The DFT matcher against OpenCV's own matchTemplate.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/DynamicStitcher/mytemplmatch.h"

namespace {

// Uniform noise fixed by its seed, so a failure repeats exactly. Giving image and template
// different seeds keeps them uncorrelated.
cv::Mat noise(cv::Size size, int type, uint64_t seed) {
  cv::Mat m(size, type);
  cv::RNG rng(seed);
  // The depth macro drops the channel count, so CV_8UC3 takes this branch as well. The upper bound
  // 256 is exclusive, which makes 255 the largest value.
  if (CV_MAT_DEPTH(type) == CV_8U)
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  else
    rng.fill(m, cv::RNG::UNIFORM, 0.0, 1.0);
  return m;
}

// Normalised scores to 1e-4, raw ones to 1e-5 of the largest magnitude.
void expectSameScores(const cv::Mat& got, const cv::Mat& want, int method) {
  // A fatal assertion leaves only this helper, and the calling test carries on. It is needed here
  // because cv::norm throws on matrices of different size or type.
  ASSERT_EQ(got.size(), want.size());
  ASSERT_EQ(got.type(), CV_32F);
  const bool normed = method == cv::TM_SQDIFF_NORMED || method == cv::TM_CCORR_NORMED || method == cv::TM_CCOEFF_NORMED;
  double lo, hi;
  cv::minMaxLoc(cv::abs(want), &lo, &hi);
  // Raw scores grow with window area and pixel values, so their bound is relative. An 8 x 35
  // window of 8-bit pixels can reach a correlation of 280 * 255 * 255 = 18207000, which allows an
  // error of about 182. The floor of 1.0 stops the bound from shrinking to nothing when all scores
  // are near zero.
  const double tol = normed ? 1e-4 : 1e-5 * std::max(hi, 1.0);
  EXPECT_LE(cv::norm(got, want, cv::NORM_INF), tol) << "method " << method;
}

// Sizes are width first, and the one type applies to both image and template.
struct Case {
  const char* name;
  cv::Size img, templ;
  int type;
};

TEST(MyMatchTemplate, SingleRunEqualsMatchTemplateForEveryMethod) {
  const Case cases[] = {
      {"band", {60, 52}, {8, 35}, CV_8U},
      {"several tiles", {600, 600}, {20, 20}, CV_8U},
      {"equal sizes", {8, 35}, {8, 35}, CV_8U},
      {"three channels", {90, 70}, {9, 11}, CV_8UC3},
      {"float, raw correlation only", {70, 60}, {7, 9}, CV_32F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat img = noise(c.img, c.type, 1);
    cv::Mat templ = noise(c.templ, c.type, 2);
    // Equal sizes leave a single score. Sharing the top 20 of the 35 rows makes it a partial match
    // instead of the near-zero coefficient of two unrelated noises.
    if (c.img == c.templ) img(cv::Rect(0, 0, 8, 20)).copyTo(templ(cv::Rect(0, 0, 8, 20)));
    for (int method = 0; method <= 5; ++method) {
      // The other methods need integrals that float input does not get; the last check of the
      // failure test pins that error.
      if (CV_MAT_DEPTH(c.type) == CV_32F && method != cv::TM_CCORR) continue;
      cv::Mat want, got;
      cv::matchTemplate(img, templ, want, method);
      // A new matcher for each method, so no state from the previous run can influence the scores.
      kor::myMatchTemplate m;
      m.run(img, templ, got, method);
      expectSameScores(got, want, method);
    }
  }
}

// With the smaller matrix passed first, the result must still be the map of the small one sliding
// over the big one: 40 - 12 + 1 = 29 columns by 30 - 9 + 1 = 22 rows.
TEST(MyMatchTemplate, SmallerImageSwapsRoles) {
  const cv::Mat big = noise({40, 30}, CV_8U, 3);
  const cv::Mat small = big(cv::Rect(10, 5, 12, 9)).clone();
  kor::myMatchTemplate m;
  cv::Mat got, want;
  m.run(small, big, got, cv::TM_CCOEFF_NORMED);
  cv::matchTemplate(big, small, want, cv::TM_CCOEFF_NORMED);
  expectSameScores(got, want, cv::TM_CCOEFF_NORMED);
  cv::Point at;
  cv::minMaxLoc(got, nullptr, nullptr, nullptr, &at);
  EXPECT_EQ(at, cv::Point(10, 5));
}

// Equal sizes give one score, read at (0, 0). Each flat or zero input makes the normalising
// denominator zero, so these values are conventions, not quotients. For the squared difference 1
// means a poor match, while for the correlation 0 does.
TEST(MyMatchTemplate, FlatAndZeroWindows) {
  kor::myMatchTemplate m;
  const cv::Mat flat(10, 10, CV_8U, cv::Scalar(77));
  const cv::Mat zero(10, 10, CV_8U, cv::Scalar(0));
  const cv::Mat textured = noise({10, 10}, CV_8U, 4);
  cv::Mat r;
  m.run(textured, flat, r, cv::TM_CCOEFF_NORMED);  // constant template: 1
  EXPECT_FLOAT_EQ(r.at<float>(0, 0), 1.f);
  m.run(flat, textured, r, cv::TM_CCOEFF_NORMED);  // constant window: 0
  EXPECT_FLOAT_EQ(r.at<float>(0, 0), 0.f);
  m.run(zero, textured, r, cv::TM_SQDIFF_NORMED);
  EXPECT_FLOAT_EQ(r.at<float>(0, 0), 1.f);
  m.run(zero, textured, r, cv::TM_CCORR_NORMED);
  EXPECT_FLOAT_EQ(r.at<float>(0, 0), 0.f);
  // An ordinary match on the same matcher, after the degenerate ones, still has to reach a full
  // score.
  m.run(textured, textured, r, cv::TM_CCOEFF_NORMED);
  EXPECT_NEAR(r.at<float>(0, 0), 1.f, 1e-6);
}

TEST(MyMatchTemplate, MultiTemplateRunsEqualSingleRuns) {
  // A belt band and windows of the other belt, as the stitcher uses them;
  // several bands of one frame share one preparation.
  const cv::Mat beltA = noise({60, 200}, CV_8U, 5);
  const cv::Mat beltB = noise({60, 200}, CV_8U, 6);
  kor::myMatchTemplate m;
  // Requested once, before the loop. Later bands can reuse the preparation because every band is
  // 60 x 52 and every window 8 x 35; a change of either size needs a new request.
  m.setNeedPrepare(1);
  for (int band = 0; band < 3; ++band) {
    const cv::Mat search = beltB(cv::Rect(0, band * 40, 60, 52));
    std::vector<cv::Rect> rects;
    // Window positions are in whole-belt coordinates, although the search image is a cropped band.
    // Band 2 covers rows 80 .. 131 and its windows rows 88 .. 122.
    for (int j = 0; j < 7; ++j) rects.emplace_back(j * 8, band * 40 + 8, 8, 35);
    std::vector<cv::Mat> results(rects.size());
    m.run(search, beltA, results, rects, cv::TM_CCOEFF_NORMED);
    for (size_t j = 0; j < rects.size(); ++j) {
      cv::Mat want;
      cv::matchTemplate(search, beltA(rects[j]), want, cv::TM_CCOEFF_NORMED);
      expectSameScores(results[j], want, cv::TM_CCOEFF_NORMED);
    }
  }
  m.release();

  // Every method, three channels, several tiles.
  const cv::Mat img = noise({300, 280}, CV_8UC3, 7);
  const cv::Mat tpl = noise({50, 40}, CV_8UC3, 8);
  const std::vector<cv::Rect> rects = {{0, 0, 20, 20}, {30, 20, 20, 20}};
  for (int method = 0; method <= 5; ++method) {
    std::vector<cv::Mat> results(2);
    // The sizes differ from the belt part above and the matcher has been released, so it must be
    // prepared again before it can run.
    m.setNeedPrepare(1);
    m.run(img, tpl, results, rects, method);
    for (size_t j = 0; j < rects.size(); ++j) {
      cv::Mat want;
      cv::matchTemplate(img, tpl(rects[j]), want, method);
      expectSameScores(results[j], want, method);
    }
  }
}

TEST(MyMatchTemplate, MultiRunReusesRightSizedResultsAndRecreatesOthers) {
  const cv::Mat img = noise({60, 52}, CV_8U, 9);
  const cv::Mat tpl = noise({60, 52}, CV_8U, 10);
  const std::vector<cv::Rect> rects = {{0, 0, 8, 35}, {8, 0, 8, 35}};
  // The first matrix already has the right shape, 52 - 35 + 1 = 18 rows by 60 - 8 + 1 = 53
  // columns. The second does not.
  std::vector<cv::Mat> results = {cv::Mat(18, 53, CV_32F), cv::Mat(3, 3, CV_32F)};
  const uchar* kept = results[0].data;
  const uchar* replaced = results[1].data;
  kor::myMatchTemplate m;
  m.setNeedPrepare(1);
  testing::internal::CaptureStdout();
  m.run(img, tpl, results, rects, cv::TM_CCOEFF_NORMED);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(results[0].data, kept);
  EXPECT_NE(results[1].data, replaced);
  EXPECT_EQ(results[1].size(), cv::Size(53, 18));
  // The whole captured output is compared, so any additional print in the run breaks this test.
  EXPECT_EQ(out, "--------------------------- 1\n");
}

struct Failure {
  const char* name;
  int code;
  const char* message;
};

// Passes only if the call throws a cv::Exception with exactly this code and text. For a failed
// CV_Assert the text is the asserted expression itself, so rewording an assertion in the matcher
// means changing the expected message too.
void expectFailure(const std::function<void()>& call, const Failure& f) {
  SCOPED_TRACE(f.name);
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, f.code);
    EXPECT_EQ(e.err, f.message);
  }
}

// Several calls break more than one rule at once, and the message tells which check came first.
// One matcher serves them all and is never prepared, so the multi-template argument checks must
// come before the preparation check.
TEST(MyMatchTemplate, FailuresComeInOrderWithTheirCodes) {
  kor::myMatchTemplate m;
  const cv::Mat img8 = noise({30, 30}, CV_8U, 1), tpl8 = noise({5, 5}, CV_8U, 2);
  const cv::Mat img16(30, 30, CV_16U, cv::Scalar(0));
  cv::Mat r;
  std::vector<cv::Mat> rs(1);
  const std::vector<cv::Rect> rect = {{0, 0, 5, 5}};
  const char* kMethod = "TM_SQDIFF <= method && method <= TM_CCOEFF_NORMED";
  // A bad method is reported before a bad type.
  expectFailure([&] { m.run(img16, tpl8, r, 6); }, {"method 6", -215, kMethod});
  expectFailure([&] { m.run(img16, tpl8, r, -1); }, {"method -1", -215, kMethod});
  expectFailure([&] { m.run(img16, img16, rs, rect, 6); }, {"multi method", -215, kMethod});
  expectFailure([&] { m.run(img16, img16, r, 5); },
                {"16-bit", -215, "(depth == CV_8U || depth == CV_32F) && type == _templ.type() && _img.dims() <= 2"});
  expectFailure([&] { m.run(img8, noise({5, 5}, CV_8UC3, 3), r, 5); },
                {"types differ", -215, "(depth == CV_8U || depth == CV_32F) && type == _templ.type() && _img.dims() <= 2"});
  // The image is 10 wide and 40 high against 20 x 20: too narrow to be searched, too high to swap
  // roles.
  expectFailure([&] { m.run(noise({10, 40}, CV_8U, 4), noise({20, 20}, CV_8U, 5), r, 5); },
                {"smaller one way only", -215,
                 "_img.size().height <= _templ.size().height && _img.size().width <= _templ.size().width"});
  expectFailure([&] { m.run(img16, img16, rs, rect, 5); },
                {"multi 16-bit", -215, "(depth == CV_8U || depth == CV_32F) && type == templ.type() && img.dims <= 2"});
  std::vector<cv::Mat> two(2);
  expectFailure([&] { m.run(img8, img8, two, rect, 5); },
                {"lists differ", -215, "trects.size() != 0 && trects.size() == results.size()"});
  std::vector<cv::Mat> none;
  expectFailure([&] { m.run(img8, img8, none, {}, 5); },
                {"no templates", -215, "trects.size() != 0 && trects.size() == results.size()"});
  // The band is 4 columns wide and the template 5.
  expectFailure([&] { m.run(img8(cv::Rect(0, 0, 4, 30)), img8, rs, rect, 5); },
                {"band narrower than template", -215, "img.rows >= trects[0].height && img.cols >= trects[0].width"});
  // Never prepared: a programming error, not a crash.
  expectFailure([&] { m.run(img8, img8, rs, rect, 5); },
                {"unprepared", -215, "m_idftPlan != nullptr && m_templsz == templsz && m_corrsz == corrsz"});
  // Float images have no integer integral: every method but TM_CCORR.
  const cv::Mat f = noise({30, 30}, CV_32F, 6);
  // Float passes the type check, so this fails later and with another code than the assertions.
  expectFailure([&] { m.run(f, f(cv::Rect(0, 0, 5, 5)).clone(), r, cv::TM_CCOEFF_NORMED); },
                {"float integral", -210, ""});
}

}  // namespace
