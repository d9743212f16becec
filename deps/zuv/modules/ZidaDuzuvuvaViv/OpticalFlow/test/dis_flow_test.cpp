// The dense inverse search flow against OpenCV's own DIS flow and known
// displacement fields.

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "ZidaDuzuvuvaViv/OpticalFlow/dis_flow.h"
#include "ZidaDuzuvuvaViv/OpticalFlow/private/dis_flow_impl.h"

namespace {

using Field = std::function<cv::Vec2f(int x, int y)>;

// Two 8-bit images and, for each pixel of i0, the displacement that leads to its match in i1.
struct Pair {
  cv::Mat i0, i1;
  cv::Mat_<cv::Vec2f> truth;
};

// I0 is a band-limited noise texture T, I1(x) = T(x - d(x)), so that
// I0(x, y) = I1((x, y) + truth(x, y)) wherever d is constant along d.
Pair makePair(cv::Size size, const Field& field, uint64_t seed = 3) {
  // The texture border of 24 px keeps x - d and the neighbours used by cubic interpolation inside
  // the noise; the fields in these tests move at most 3 px.
  const int m = 24;
  cv::Mat n(size.height + 2 * m, size.width + 2 * m, CV_32F);
  cv::RNG rng(seed);
  rng.fill(n, cv::RNG::NORMAL, 0.0, 1.0);
  cv::GaussianBlur(n, n, cv::Size(0, 0), 1.6);
  cv::Scalar mean, sd;
  cv::meanStdDev(n, mean, sd);
  // Mean 128 and deviation 35 use most of the 8-bit range, and only values beyond about 3.6
  // deviations saturate in the conversion below.
  n = (n - mean[0]) * (35.0 / sd[0]) + 128.0;
  Pair p;
  p.truth.create(size);
  cv::Mat map0(size, CV_32FC2), map1(size, CV_32FC2);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const cv::Vec2f d = field(x, y);
      p.truth(y, x) = d;
      // The displacement is subtracted because remap reads from the given position: content that
      // i0 has at x then shows up at x + d.
      map0.at<cv::Vec2f>(y, x) = cv::Vec2f(x + m - d[0], y + m - d[1]);
      // Whole-number positions reproduce the texture unchanged, so i0 carries no interpolation
      // blur.
      map1.at<cv::Vec2f>(y, x) = cv::Vec2f(x + m, y + m);
    }
  cv::Mat a, b;
  cv::remap(n, a, map0, cv::noArray(), cv::INTER_CUBIC);
  cv::remap(n, b, map1, cv::noArray(), cv::INTER_CUBIC);
  // The displaced image a becomes i1 and the plain one b becomes i0; swapping them would reverse
  // the sign of the truth.
  a.convertTo(p.i1, CV_8U);
  b.convertTo(p.i0, CV_8U);
  return p;
}

// Mean endpoint error against a truth that varies per pixel. The margin has to be less than half
// of each side, or no pixel is left to average.
double interiorEpe(const cv::Mat_<cv::Vec2f>& flow, const cv::Mat_<cv::Vec2f>& truth, int margin) {
  double sum = 0;
  long n = 0;
  for (int y = margin; y < flow.rows - margin; ++y)
    for (int x = margin; x < flow.cols - margin; ++x, ++n) sum += cv::norm(flow(y, x) - truth(y, x));
  return sum / n;
}

cv::Mat_<cv::Vec2f> stockFlow(const Pair& p) {
  // OpenCV's medium preset has the value 2, the same number that ourFlow passes to its own create.
  cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
  cv::Mat flow;
  dis->calc(p.i0, p.i1, flow);
  return flow;
}

// A new solver and an empty flow on each call mean that no buffers or initial guess carry over
// between measurements.
cv::Mat_<cv::Vec2f> ourFlow(const Pair& p) {
  cv::Ptr<cv::korOptflow::DISOpticalFlow> dis = cv::korOptflow::DISOpticalFlow::create(2);
  cv::Mat flow;
  dis->calc(p.i0, p.i1, flow);
  return flow;
}

// Each field is held to an absolute limit and to OpenCV's error plus 0.05 px. The smooth fields
// run through two sine periods down the image and move along x only, so d stays constant along its
// own direction and the truth is exact.
TEST(DisFlow, KnownFieldsAgainstOpenCvsDis) {
  const struct {
    const char* name;
    cv::Size size;
    Field field;
    double limit;
  } cases[] = {
      {"belt, constant", {60, 1080}, [](int, int) { return cv::Vec2f(2.5f, -1.f); }, 0.1},
      {"square, constant", {256, 256}, [](int, int) { return cv::Vec2f(2.5f, -1.f); }, 0.1},
      {"belt, smooth field", {60, 1080},
       [](int, int y) { return cv::Vec2f(3.f * std::sin(4 * float(CV_PI) * y / 1080), 0); }, 0.2},
      {"square, smooth field", {256, 256},
       [](int, int y) { return cv::Vec2f(3.f * std::sin(4 * float(CV_PI) * y / 256), 0); }, 0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Pair p = makePair(c.size, c.field);
    const double ours = interiorEpe(ourFlow(p), p.truth, 8);
    const double stock = interiorEpe(stockFlow(p), p.truth, 8);
    std::printf("%s: EPE %.4f (OpenCV %.4f)\n", c.name, ours, stock);
    EXPECT_LE(ours, c.limit);
    EXPECT_LE(ours, stock + 0.05);
  }
}

// The level count is read through the implementation class. The static cast does no runtime check,
// so it relies on create returning that class.
cv::Ptr<cv::korOptflow::DISOpticalFlowImpl> impl() {
  return cv::Ptr<cv::korOptflow::DISOpticalFlowImpl>(
      std::static_pointer_cast<cv::korOptflow::DISOpticalFlowImpl>(cv::korOptflow::DISOpticalFlow::create(2)));
}

const auto kConstant = [](int, int) { return cv::Vec2f(2.5f, -1.f); };

TEST(DisFlow, PyramidLevelsFollowTheWidth) {
  const struct {
    cv::Size size;
    // Expected coarsest level without and with a mask. Height limits it as well as width: at 256
    // columns, going from 64 to 16 rows lowers it from 3 to 1. Only the 64 x 64 case goes one
    // level further with a mask.
    int plain, masked;
  } cases[] = {{{256, 64}, 3, 3}, {{100, 64}, 2, 2}, {{64, 64}, 1, 2}, {{256, 16}, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size);
    const Pair p = makePair(c.size, kConstant);
    auto dis = impl();
    cv::Mat flow;
    dis->calc(p.i0, p.i1, flow);
    EXPECT_EQ(dis->lastCoarsestScale(), c.plain);
    cv::Mat mask(c.size, CV_8U, cv::Scalar(255));
    // The flow from the call above serves as the input flow that the masked entry requires, so the
    // two calls cannot be swapped.
    dis->calc(p.i0, p.i1, flow, mask);
    EXPECT_EQ(dis->lastCoarsestScale(), c.masked);
  }
}

TEST(DisFlow, InputFlowIsUsedOnlyWhenItFits) {
  const Pair p = makePair({256, 256}, kConstant);
  auto dis = cv::korOptflow::DISOpticalFlow::create(2);
  // A wrong-size flow: replaced, and the call runs as without one.
  cv::Mat wrong(10, 10, CV_32FC2, cv::Scalar(40, 40));
  dis->calc(p.i0, p.i1, wrong);
  cv::Mat fresh;
  dis->calc(p.i0, p.i1, fresh);
  ASSERT_EQ(wrong.size(), p.i0.size());
  EXPECT_EQ(cv::norm(wrong, fresh, cv::NORM_INF), 0.0);
  // A fitting flow is the initial guess and is overwritten in place.
  cv::Mat guess(p.i0.size(), CV_32FC2, cv::Scalar(2.5, -1));
  // The same data pointer after the call shows that the caller's buffer was reused, not replaced
  // by a new allocation.
  const uchar* data = guess.data;
  dis->calc(p.i0, p.i1, guess);
  EXPECT_EQ(guess.data, data);
  // Any difference from the run without a guess shows that the guess was really read.
  EXPECT_GT(cv::norm(guess, fresh, cv::NORM_INF), 0.0);
  EXPECT_LE(interiorEpe(guess, p.truth, 8), 0.1);
  // Three chained calls keep refining from the previous result.
  cv::Mat chained;
  // The first pass starts from an empty flow and matches the fresh run; the other two start from
  // the result before them.
  for (int k = 0; k < 3; ++k) dis->calc(p.i0, p.i1, chained);
  EXPECT_LE(interiorEpe(chained, p.truth, 8), 0.1);
  EXPECT_GT(cv::norm(chained, fresh, cv::NORM_INF), 0.0);
}

TEST(DisFlow, ZeroMaskKeepsTheInitialFlow) {
  const Pair p = makePair({256, 256}, kConstant);
  auto dis = cv::korOptflow::DISOpticalFlow::create(2);
  cv::Mat flow(p.i0.size(), CV_32FC2, cv::Scalar(1.0, 0.5));
  dis->calc(p.i0, p.i1, flow, cv::Mat::zeros(p.i0.size(), CV_8U));
  // 98 % of the initial flow and 2 % of the estimate, which is the truth.
  const cv::Scalar mean = cv::mean(flow(cv::Rect(16, 16, 224, 224)));
  // The expected mean is (1.03, 0.47). Ignoring the estimate would leave (1.0, 0.5), which misses
  // by 0.03 and falls outside the tolerance of 0.01.
  EXPECT_NEAR(mean[0], 0.98 * 1.0 + 0.02 * 2.5, 0.01);
  EXPECT_NEAR(mean[1], 0.98 * 0.5 + 0.02 * -1.0, 0.01);
  // A full mask lets the estimate through.
  cv::Mat full(p.i0.size(), CV_32FC2, cv::Scalar(1.0, 0.5));
  dis->calc(p.i0, p.i1, full, cv::Mat(p.i0.size(), CV_8U, cv::Scalar(255)));
  EXPECT_LE(interiorEpe(full, p.truth, 8), 0.1);
}

TEST(DisFlow, ThreadCountDoesNotChangeTheResult) {
  const Pair p = makePair({60, 1080}, kConstant);
  // The thread count is global to the process, so it is saved here and restored before the check
  // to leave other tests unaffected.
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  const cv::Mat_<cv::Vec2f> one = ourFlow(p);
  cv::setNumThreads(4);
  const cv::Mat_<cv::Vec2f> four = ourFlow(p);
  cv::setNumThreads(threads);
  EXPECT_EQ(cv::norm(one, four, cv::NORM_INF), 0.0);
}

TEST(DisFlow, RefinementWeightsMatterOnlyWithRefinementIterations) {
  const Pair p = makePair({256, 256}, kConstant);
  // Each call builds its own solver and starts from an empty flow, so two results can differ only
  // through the two settings.
  auto flowWith = [&](int iterations, float alpha) {
    auto dis = cv::korOptflow::DISOpticalFlow::create(2);
    dis->setVariationalRefinementIterations(iterations);
    dis->setVariationalRefinementAlpha(alpha);
    cv::Mat flow;
    dis->calc(p.i0, p.i1, flow);
    return flow;
  };
  // Without iterations the weight has to have no effect at all; with five it must have one, and
  // the iterations themselves must change the flow.
  EXPECT_EQ(cv::norm(flowWith(0, 20.f), flowWith(0, 200.f), cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(flowWith(5, 20.f), flowWith(5, 200.f), cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(flowWith(0, 20.f), flowWith(5, 20.f), cv::NORM_INF), 0.0);
}

TEST(DisFlow, FlatImagesGiveZeroFlow) {
  // Every patch has a zero structure tensor and no gradient: nothing moves
  // and nothing turns into NaN.
  const cv::Mat flat(128, 128, CV_8U, cv::Scalar(77));
  auto dis = cv::korOptflow::DISOpticalFlow::create(2);
  // Refinement is off so that the zero flow comes from the patch search and densification alone.
  dis->setVariationalRefinementIterations(0);
  cv::Mat flow;
  dis->calc(flat, flat, flow);
  // NaN is ruled out first, because comparisons with NaN are false and a maximum norm may not
  // reveal it.
  EXPECT_TRUE(cv::checkRange(flow));
  EXPECT_EQ(cv::norm(flow, cv::NORM_INF), 0.0);
}

TEST(DisFlow, WorksAgainAfterCollectGarbage) {
  const Pair p = makePair({256, 256}, kConstant);
  auto dis = cv::korOptflow::DISOpticalFlow::create(2);
  cv::Mat a, b;
  dis->calc(p.i0, p.i1, a);
  // Releasing the buffers between runs forces the second one to build them again; both start from
  // an empty flow, so the results have to be identical.
  dis->collectGarbage();
  dis->calc(p.i0, p.i1, b);
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

TEST(DisFlow, FailuresComeInOrder) {
  const cv::Mat g(64, 64, CV_8U, cv::Scalar(0)), c3(64, 64, CV_8UC3), f32(64, 64, CV_32F), small(32, 64, CV_8U);
  // Taking 64 of 128 columns keeps the row step at 128 bytes, so the view has the right size and
  // type but is not continuous.
  const cv::Mat strided = cv::Mat(64, 128, CV_8U, cv::Scalar(0)).colRange(0, 64);
  const struct {
    cv::Mat i0, i1;
    const char* message;
  } cases[] = {
      {cv::Mat(), g, "!I0.empty() && I0.depth() == CV_8U && I0.channels() == 1"},
      {f32, c3, "!I0.empty() && I0.depth() == CV_8U && I0.channels() == 1"},
      {c3, g, "!I0.empty() && I0.depth() == CV_8U && I0.channels() == 1"},
      {g, c3, "!I1.empty() && I1.depth() == CV_8U && I1.channels() == 1"},
      {g, small, "I0.sameSize(I1)"},
      {strided, g, "I0.isContinuous()"},
      {g, strided, "I1.isContinuous()"},
  };
  // The pair f32, c3 breaks the rules for both images, and the I0 message has to win. The texts
  // are the asserted expressions, so they change together with the assertions.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto dis = cv::korOptflow::DISOpticalFlow::create(2);
    cv::Mat flow;
    try {
      dis->calc(c.i0, c.i1, flow);
      ADD_FAILURE() << "accepted";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.err, c.message);
    }
  }
  // Settings that would leave the padded image or the patch buffers.
  const Pair p = makePair({64, 64}, kConstant);
  const std::function<void(cv::korOptflow::DISOpticalFlow&)> bad[] = {
      [](cv::korOptflow::DISOpticalFlow& d) { d.setPatchStride(9); },
      [](cv::korOptflow::DISOpticalFlow& d) { d.setPatchSize(17); },
  };
  // The setters have to accept the values, since they run outside the expectation; the exception
  // must come from calc.
  for (const auto& set : bad) {
    auto dis = cv::korOptflow::DISOpticalFlow::create(2);
    set(*dis);
    cv::Mat flow;
    EXPECT_THROW(dis->calc(p.i0, p.i1, flow), cv::Exception);
  }
  // The masked entry needs an input flow and an 8-bit mask of the image size.
  auto dis = cv::korOptflow::DISOpticalFlow::create(2);
  cv::Mat none;
  EXPECT_THROW(dis->calc(p.i0, p.i1, none, cv::Mat(64, 64, CV_8U, cv::Scalar(255))), cv::Exception);
  // This flow fits, so the next two calls can fail only because of the mask: first its size, then
  // its type.
  cv::Mat flow(64, 64, CV_32FC2, cv::Scalar(0, 0));
  EXPECT_THROW(dis->calc(p.i0, p.i1, flow, cv::Mat(32, 64, CV_8U, cv::Scalar(255))), cv::Exception);
  EXPECT_THROW(dis->calc(p.i0, p.i1, flow, cv::Mat(64, 64, CV_32F, cv::Scalar(1))), cv::Exception);
}

}  // namespace
