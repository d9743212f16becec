// Grading of the seam band: how well the two images agree at every pixel.

#include <algorithm>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "fusion/MGP.h"
#include "fusion/private/band_math.h"
#include "ZidaDuzuvuvaViv/common/RunThreads.h"

namespace zuv {
namespace detail {

// Finds the first bin from each end at which the running count exceeds a tenth of total. Bins {5,
// 10, 70, 10, 5} with total 100 reach 15 > 10 at the second step from either side, so kLo = 1 and
// kHi = 3. With total 0 and empty bins no sum exceeds 0, the result is false and the outputs stay
// untouched.
bool tenthPercentileBins(const float* bins, int count, int total, int& kLo, int& kHi) {
  const double tenth = 0.1 * total;
  double sum = 0;
  int lo = -1;
  for (int k = 0; k < count; ++k) {
    sum += bins[k];
    if (sum > tenth) {
      lo = k;
      break;
    }
  }
  if (lo < 0) return false;
  sum = 0;
  int hi = -1;
  for (int k = count - 1; k >= 0; --k) {
    sum += bins[k];
    if (sum > tenth) {
      hi = k;
      break;
    }
  }
  if (hi < 0) return false;
  kLo = lo;
  kHi = hi;
  return true;
}

}  // namespace detail

namespace {

constexpr uchar kMark = 255;
constexpr float kMarkScore = 0.98f;
constexpr int kInnerMargin = 10;
constexpr int kOuterMargin = 80;

// Marks the inner band pixels whose 3 x 3 neighbourhoods correlate strongly.
void markCorrelated(const cv::Mat& first, const cv::Mat& second, cv::Mat& weights, int threadNum) {
  const int w = first.cols, h = first.rows;
  const int n = std::min(threadNum, 4);
  // Rounds up the share of the w - 2 interior columns: w = 12 and n = 4 give q = 3, so the threads
  // take columns 1-3, 4-6, 7-9 and 10. The outermost rows and columns are skipped because their 3
  // x 3 patch would leave the band. threadNum must be at least 1, which computeWeights ensures.
  const int q = (w + n - 3) / n;
  for (int r = 1; r <= h - 2; ++r) {
    detail::runThreads(n, [&](int k) {
      cv::Mat score;
      uchar* out = weights.ptr<uchar>(r);
      for (int x = 1 + k * q; x <= k * q + q && x < w - 1; ++x) {
        const cv::Rect patch(x - 1, r - 1, 3, 3);
        cv::matchTemplate(first(patch), second(patch), score, cv::TM_CCORR_NORMED);
        if (score.at<float>(0, 0) > kMarkScore) out[x] = kMark;
      }
    });
  }
}

}  // namespace

// Grades only the part of the band inside the image; weights outside it are left as they were, and
// an empty intersection returns default ranges. The codes become row weights in solveOffsets,
// where 0 drops the pixel.
BandRanges MGP::computeWeights(const cv::Mat& first, const cv::Mat& second, const cv::Rect& band, cv::Mat& weights,
                               int height, int threadNum) {
  CV_Assert(first.type() == CV_8UC3 && second.type() == CV_8UC3 && first.size() == second.size());
  CV_Assert(weights.type() == CV_8UC1 && weights.size() == first.size());
  BandRanges ranges;
  const cv::Rect b = band & cv::Rect(0, 0, first.cols, first.rows);
  if (b.empty()) return ranges;
  threadNum = std::max(threadNum, 1);
  const cv::Mat firstB = first(b), secondB = second(b);
  cv::Mat weightsB = weights(b);

  // 1-2: clear, then mark.
  weightsB.setTo(0);
  markCorrelated(firstB, secondB, weightsB, threadNum);

  // 3-4: per channel difference statistics over the central 2H columns.
  const cv::Rect statRect = cv::Rect((b.width - 2 * height) / 2, 0, 2 * height, b.height) &
                            cv::Rect(0, 0, b.width, b.height);
  const cv::Mat marks = weightsB(statRect);
  const int marked = statRect.empty() ? 0 : cv::countNonZero(marks);
  const int n = std::min(threadNum, 3);
  const int q = (n + 2) / n;
  detail::runThreads(n, [&](int k) {
    for (int c = k * q; c <= k * q + q - 1 && c < 3; ++c) {
      if (statRect.empty()) continue;
      cv::Mat f, s, diff;
      cv::extractChannel(firstB(statRect), f, c);
      cv::extractChannel(secondB(statRect), s, c);
      cv::subtract(f, s, diff, cv::noArray(), CV_16S);
      double minD = 0, maxD = 0;
      cv::minMaxLoc(diff, &minD, &maxD);
      const int minC = static_cast<int>(minD), maxC = static_cast<int>(maxD);
      cv::Mat shifted;
      // Moves the smallest difference to bin 0, as the histogram needs non-negative values.
      // Differences from -12 to 30 need 43 bins, and bin k stands for -12 + k. The limits come
      // from all pixels but only marked ones are counted, so none falls outside.
      diff.convertTo(shifted, CV_16U, 1.0, -minC);
      const int bins = maxC - minC + 1;
      const int channels[] = {0};
      const int histSize[] = {bins};
      const float range[] = {0.f, static_cast<float>(bins)};
      const float* ranges_[] = {range};
      cv::Mat hist;
      cv::calcHist(&shifted, 1, channels, marks, hist, 1, histSize, ranges_, true, false);
      int kLo = 0, kHi = 0;
      int lo = 0, hi = 0;
      // When no pixel is marked, lo and hi stay 0, which the margins below turn into an inner
      // range of -10 to 10 and an outer one of -90 to 90.
      if (detail::tenthPercentileBins(hist.ptr<float>(), bins, marked, kLo, kHi)) {
        lo = minC + kLo;
        hi = minC + kHi;
      }
      // 5-6: widen the inner range; the lower end never stays above 0.
      lo = std::min(lo - kInnerMargin, 0);
      hi = hi + kInnerMargin;
      ranges.lo[c] = lo;
      ranges.hi[c] = hi;
      ranges.outerLo[c] = lo - kOuterMargin;
      ranges.outerHi[c] = hi + kOuterMargin;
    }
  });

  // 7: classify every band pixel (the marks are overwritten).
  for (int r = 0; r < b.height; ++r) {
    const cv::Vec3b* f = firstB.ptr<cv::Vec3b>(r);
    const cv::Vec3b* s = secondB.ptr<cv::Vec3b>(r);
    uchar* out = weightsB.ptr<uchar>(r);
    for (int x = 0; x < b.width; ++x) {
      // With those ranges, a largest channel difference of 35 gives code 25 and one of 91 gives
      // code 0. Inside the inner range the code is 1. The outer margin limits the distance to 80,
      // so the code fits a byte.
      int code = 1;
      int distance = 0;
      for (int c = 0; c < 3; ++c) {
        const int d = int(f[x][c]) - int(s[x][c]);
        if (d < ranges.outerLo[c] || d > ranges.outerHi[c]) {
          code = 0;
          break;
        }
        distance = std::max({distance, d - ranges.hi[c], ranges.lo[c] - d});
      }
      if (code != 0 && distance > 0) code = distance;
      out[x] = static_cast<uchar>(code);
    }
  }
  return ranges;
}

}  // namespace zuv
