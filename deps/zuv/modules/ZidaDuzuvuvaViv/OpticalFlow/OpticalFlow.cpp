/*
 * Estimates the displacement between two overlapping image belts in both directions.
 * computeBeltFlow turns the belts grey, blurs them and runs the chosen matcher, swapping the
 * belts' roles for the opposite direction. computeBeltFlowWithHistory uses it for a slot's first
 * frame and stores the grey belts as references; on later frames it derives a change mask from
 * them, gives the matcher that mask along with the old flow, and blends the new belts into the
 * references. The flow matrices must therefore keep their content between calls on one slot. The
 * guided filter stands apart from this path.
 */
#include "ZidaDuzuvuvaViv/OpticalFlow/OpticalFlow.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <iostream>
#include <thread>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/OpticalFlow/SweepFlow.h"
#include "ZidaDuzuvuvaViv/OpticalFlow/dis_flow.h"
#include "ZidaDuzuvuvaViv/common/BilinearSample.h"

namespace kor {

// --- Parallax and block matching ------------------------------------------

void computeParallax(cv::Mat A, cv::Mat B, cv::Mat& out) {
  // Written row by row through the data: it must be the caller's matrix.
  CV_Assert(out.type() == CV_32FC2 && out.size() == A.size());
  const int64 start = cv::getTickCount();
  const int cn = A.channels();
  const int minDisparity = -16;
  cv::Ptr<cv::StereoSGBM> sgbm = cv::StereoSGBM::create();
  sgbm->setMinDisparity(minDisparity);
  sgbm->setNumDisparities(32);
  sgbm->setBlockSize(5);
  // Both penalties grow with the channel count and the 5 x 5 block area, and the matcher needs P2
  // above P1: 200 and 800 for grey input.
  sgbm->setP1(8 * cn * 25);
  sgbm->setP2(32 * cn * 25);
  sgbm->setDisp12MaxDiff(1);
  sgbm->setPreFilterCap(63);
  sgbm->setUniquenessRatio(0);
  sgbm->setSpeckleWindowSize(100);
  sgbm->setSpeckleRange(16);
  sgbm->setMode(cv::StereoSGBM::MODE_SGBM);
  cv::Mat D;
  sgbm->compute(A, B, D);

  // Mean over the matched pixels only; the matcher marks the others with
  // (minimum disparity - 1) * 16.
  const short unmatched = short((minDisparity - 1) * 16);
  for (int y = 0; y < D.rows; ++y) {
    const short* d = D.ptr<short>(y);
    float sum = 0;
    int n = 0;
    for (int x = 0; x < D.cols; ++x) {
      if (d[x] == unmatched) continue;
      // Disparities are fixed point with four fractional bits, so 24 means 1.5 pixels.
      sum += d[x] * 0.0625f;
      ++n;
    }
    const float m = n > 0 ? sum / n : 0.f;
    cv::Vec2f* o = out.ptr<cv::Vec2f>(y);
    for (int x = 0; x < out.cols; ++x) o[x] = cv::Vec2f(m, 0);
  }
  std::cout << "kor::computeParallax" << " time:" << double(cv::getTickCount() - start) / cv::getTickFrequency()
            << std::endl;
}

// Divides by the number of pixels, not samples, so the differences of several channels add up.
// Both blocks must be 8-bit with equal size and channel count.
float blockMeanAbsDiff(const cv::Mat& a, const cv::Mat& b) {
  float sum = 0;
  for (int y = 0; y < a.rows; ++y) {
    const uchar* pa = a.ptr<uchar>(y);
    const uchar* pb = b.ptr<uchar>(y);
    for (int x = 0; x < a.cols * a.channels(); ++x) sum += float(std::abs(int(pa[x]) - int(pb[x])));
  }
  return sum / float(a.rows * a.cols);
}

// Each interior pixel takes the offset whose block in B differs least from its own block in A; of
// equal candidates the first one scanned wins. Pixels that are not reached keep the caller's
// values, and so does the whole flow when the image has at most 8 rows or 12 columns, so the
// caller has to initialise it.
void computeBlockMatchFlow(cv::Mat A, cv::Mat B, cv::Mat& flow) {
  CV_Assert(flow.type() == CV_32FC2 && flow.size() == A.size() && B.size() == A.size());
  CV_Assert(A.type() == CV_8UC1 && B.type() == CV_8UC1);
  const int H = A.rows, W = A.cols;
  if (H <= 8 || W <= 12) return;
  // The mean absolute difference of blockMeanAbsDiff, on raw rows: sums of
  // at most 60 bytes are exact in float, so the order does not matter.
  auto meanAbsDiff = [&](int ax, int ay, int bx, int by) {
    int sum = 0;
    for (int r = 0; r < 6; ++r) {
      const uchar* pa = A.ptr<uchar>(ay + r) + ax;
      const uchar* pb = B.ptr<uchar>(by + r) + bx;
      for (int c = 0; c < 10; ++c) sum += std::abs(int(pa[c]) - int(pb[c]));
    }
    return float(sum) / 60.f;
  };
  for (int y = 4; y <= H - 5; ++y) {
    cv::Vec2f* f = flow.ptr<cv::Vec2f>(y);
    for (int x = 6; x <= W - 7; ++x) {
      const int bx = x - 5, by = y - 3;
      float best = FLT_MAX;
      for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -6; dx <= 6; ++dx) {
          const int cx = bx + dx, cy = by + dy;
          if (cx < 0 || cx + 15 >= W || cy < 0 || cy + 9 >= H) continue;
          const float cost = meanAbsDiff(bx, by, cx, cy);
          if (cost < best) {
            best = cost;
            f[x] = cv::Vec2f(float(dx), float(dy));
          }
        }
    }
  }
}

// --- Consistency refinement -------------------------------------------------

void downsampleFlowMasked(const cv::Mat& flow, const cv::Mat& mask, cv::Mat& coarseFlow, cv::Mat& coarseMask) {
  // Averages the valid vectors of each 2 x 2 cell without halving them, so every level stays in
  // pixels of the finest one and can be copied down unscaled.
  const int w = flow.cols, h = flow.rows;
  coarseFlow = cv::Mat::zeros((h + 1) / 2, (w + 1) / 2, CV_32FC2);
  coarseMask = cv::Mat::zeros((h + 1) / 2, (w + 1) / 2, CV_8U);
  for (int Y = 0; Y < coarseFlow.rows; ++Y)
    for (int X = 0; X < coarseFlow.cols; ++X) {
      // With an odd size the last index is clamped: for w = 5, X = 2 reads column 4 twice. The
      // repeats count in n as well, so the mean is unaffected.
      const int xs[2] = {2 * X, std::min(2 * X + 1, w - 1)};
      const int ys[2] = {2 * Y, std::min(2 * Y + 1, h - 1)};
      double sx = 0, sy = 0;
      int n = 0;
      for (int yy : ys)
        for (int xx : xs) {
          if (!mask.at<uchar>(yy, xx)) continue;
          const cv::Vec2f v = flow.at<cv::Vec2f>(yy, xx);
          sx += v[0];
          sy += v[1];
          ++n;
        }
      if (n == 0) continue;
      coarseMask.at<uchar>(Y, X) = 255;
      coarseFlow.at<cv::Vec2f>(Y, X) = cv::Vec2f(float(sx * (1.0 / n)), float(sy * (1.0 / n)));
    }
}

// Halves the flow until a level has no holes. Level 0 shares its data with the caller's flow,
// which is how the later fill reaches the caller; the mask is copied.
void buildFlowFillPyramid(cv::Mat& flow, const cv::Mat& valid, std::vector<cv::Mat>& flows,
                          std::vector<cv::Mat>& masks) {
  flows.assign(1, flow);
  masks.assign(1, valid.clone());
  // A flow without any valid pixel never completes: stop at 1 x 1.
  while (cv::countNonZero(masks.back()) < int(masks.back().total())) {
    // Halving rounds up, so a 1 x 1 level would repeat itself forever.
    if (masks.back().rows == 1 && masks.back().cols == 1) break;
    cv::Mat f, m;
    downsampleFlowMasked(flows.back(), masks.back(), f, m);
    flows.push_back(f);
    masks.push_back(m);
  }
}

// Gives each hole its parent's vector, then blurs the whole level, valid pixels included. The
// coarser level must already be complete, which is why the caller goes from coarse to fine.
void fillFlowHolesFromCoarser(cv::Mat& flow, const cv::Mat& mask, const cv::Mat& coarser) {
  for (int y = 0; y < flow.rows; ++y)
    for (int x = 0; x < flow.cols; ++x)
      if (!mask.at<uchar>(y, x)) flow.at<cv::Vec2f>(y, x) = coarser.at<cv::Vec2f>(y / 2, x / 2);
  cv::GaussianBlur(flow, flow, cv::Size(3, 3), 1.0, 0, cv::BORDER_DEFAULT);
}

void fillFlowPyramid(std::vector<cv::Mat>& flows, const std::vector<cv::Mat>& masks) {
  // The coarsest level is complete unless the flow had no valid pixel at
  // all; then the flow stays as it is.
  if (flows.size() < 2 || cv::countNonZero(masks.back()) < int(masks.back().total())) return;
  for (int k = int(flows.size()) - 2; k >= 0; --k) fillFlowHolesFromCoarser(flows[k], masks[k], flows[k + 1]);
}

// A vector is consistent when following it and then the opposite flow leads back to within 2
// pixels on each axis. For f = (3, 0), an opposite vector of (-2, 0) leaves 1 and passes, while
// (-0.5, 0) leaves 2.5 and makes a hole.
void refineFlowPair(cv::Mat& forward, cv::Mat& backward) {
  CV_Assert(forward.type() == CV_32FC2 && backward.type() == CV_32FC2 && forward.size() == backward.size());
  // Both masks are finished before either fill starts, because the fills overwrite the flows that
  // these checks read.
  cv::Mat validF(forward.size(), CV_8U), validB(forward.size(), CV_8U);
  for (int y = 0; y < forward.rows; ++y)
    for (int x = 0; x < forward.cols; ++x) {
      const cv::Vec2f f = forward.at<cv::Vec2f>(y, x), b = backward.at<cv::Vec2f>(y, x);
      cv::Vec2f s;
      bilinearSample(backward, cv::Point2f(x + f[0], y + f[1]), &s[0], 2);
      const cv::Vec2f ef = f + s;
      validF.at<uchar>(y, x) = std::fabs(ef[0]) <= 2 && std::fabs(ef[1]) <= 2 ? 255 : 0;
      bilinearSample(forward, cv::Point2f(x + b[0], y + b[1]), &s[0], 2);
      const cv::Vec2f eb = b + s;
      validB.at<uchar>(y, x) = std::fabs(eb[0]) <= 2 && std::fabs(eb[1]) <= 2 ? 255 : 0;
    }
  std::vector<cv::Mat> flows, masks;
  buildFlowFillPyramid(forward, validF, flows, masks);
  fillFlowPyramid(flows, masks);
  buildFlowFillPyramid(backward, validB, flows, masks);
  fillFlowPyramid(flows, masks);
}

// --- Guided filter ----------------------------------------------------------

void guidedFilterGray(cv::Mat& out, cv::Mat I, cv::Mat p, int ddepth, int r, double eps) {
  // Fits p as a * I + b by least squares in each window of side 2r + 1, then averages the
  // coefficients of the windows around a pixel. eps damps a: covariance and variance of 0.03 with
  // eps 0.01 give 0.75. Where the guide is flat, a goes to 0 and the result becomes a smoothed p.
  const cv::Size k(2 * r + 1, 2 * r + 1);
  auto mean = [&](const cv::Mat& m) {
    cv::Mat o;
    cv::boxFilter(m, o, ddepth, k, cv::Point(-1, -1), true, cv::BORDER_DEFAULT);
    return o;
  };
  cv::Mat II, Ip;
  cv::multiply(I, I, II);
  cv::multiply(I, p, Ip);
  const cv::Mat mI = mean(I), mp = mean(p), mII = mean(II), mIp = mean(Ip);
  const cv::Mat varI = mII - mI.mul(mI);
  const cv::Mat covIp = mIp - mI.mul(mp);
  cv::Mat den, a;
  cv::add(varI, cv::Scalar::all(eps), den);
  cv::divide(covIp, den, a);
  const cv::Mat b = mp - a.mul(mI);
  out = mean(a).mul(I) + mean(b);
}

// Filters each channel separately with the same guide. The conversion does not rescale, so eps is
// in squared units of the guide's values.
cv::Mat myGuidedFilter_GrayGuided(cv::Mat guidedImg, cv::Mat inputImg, int r, double eps) {
  CV_Assert(guidedImg.channels() == 1);
  CV_Assert(inputImg.channels() == 1 || inputImg.channels() == 2 || inputImg.channels() == 3);
  CV_Assert(guidedImg.rows == inputImg.rows && guidedImg.cols == inputImg.cols);
  cv::Mat I, p;
  guidedImg.convertTo(I, CV_64F, 1, 0);
  inputImg.convertTo(p, CV_64F, 1, 0);
  cv::Mat out;
  if (p.channels() == 1) {
    guidedFilterGray(out, I, p, CV_64F, r, eps);
    return out;
  }
  std::vector<cv::Mat> planes;
  cv::split(p, planes);
  for (cv::Mat& plane : planes) {
    cv::Mat filtered;
    guidedFilterGray(filtered, I, plane, CV_64F, r, eps);
    plane = filtered;
  }
  cv::merge(planes, out);
  return out;
}

// --- Belt flow --------------------------------------------------------------

namespace {

// 0.8 in single precision, widened.
const double kSmoothSigma = double(0.8f);

// Runs both directions on two threads. Every started worker is joined; the
// first exception (worker A's before B's) is rethrown after the joins.
template <typename A, typename B>
void runBothDirections(A workA, B workB) {
  // An exception leaving a thread function would end the program, so each worker stores its own,
  // in separate variables that need no lock.
  std::exception_ptr errA, errB;
  std::thread ta([&] {
    try {
      workA();
    } catch (...) {
      errA = std::current_exception();
    }
  });
  std::thread tb;
  try {
    tb = std::thread([&] {
      try {
        workB();
      } catch (...) {
        errB = std::current_exception();
      }
    });
  } catch (...) {
    // Destroying a joinable thread calls std::terminate, so the first is joined even when the
    // second fails to start.
    ta.join();
    throw;
  }
  ta.join();
  tb.join();
  if (errA) std::rethrow_exception(errA);
  if (errB) std::rethrow_exception(errB);
}

void smooth(cv::Mat& belt, double sigma) { cv::GaussianBlur(belt, belt, cv::Size(5, 5), sigma, 0, cv::BORDER_DEFAULT); }

}  // namespace

BeltFlowHistory::BeltFlowHistory() : previousLeft(6), previousRight(6) {}

BeltFlowHistory::~BeltFlowHistory() {
  previousLeft.clear();
  previousRight.clear();
}

// A negative count gives no slots. slotCount is left alone, so the overload without arguments goes
// back to that number.
void BeltFlowHistory::reset(int count) {
  previousLeft.assign(std::max(count, 0), cv::Mat());
  previousRight.assign(std::max(count, 0), cv::Mat());
}

// Only left's channel count is tested, so both belts must have the same format. Methods 2 and 3
// need forward and backward already allocated, as their matchers assert the type and size.
void computeBeltFlow(BeltFlowHistory& history, cv::Mat& left, cv::Mat& right, cv::Mat& forward, cv::Mat& backward,
                     int slot, int method) {
  if (method < 0 || method > 3) return;
  cv::Mat greyLeft, greyRight;
  if (left.channels() == 3) {
    cv::cvtColor(left, greyLeft, cv::COLOR_BGR2GRAY);
    cv::cvtColor(right, greyRight, cv::COLOR_BGR2GRAY);
  } else if (method <= 1) {
    greyLeft = left.clone();
    greyRight = right.clone();
  } else {
    greyLeft = left;  // methods 2 and 3 blur the caller's grey belts
    greyRight = right;
  }
  smooth(greyLeft, method <= 1 ? kSmoothSigma : 0.5);
  smooth(greyRight, method <= 1 ? kSmoothSigma : 0.5);

  if (method <= 1) {
    // Each call builds its own matcher, so the threads share just the grey belts, which they only
    // read. The empty mask makes the sweep flow start afresh.
    auto work = [method](const cv::Mat& first, const cv::Mat& second, cv::Mat& flow) {
      if (method == 1) {
        cv::Ptr<cv::korOptflow::DISOpticalFlow> dis = cv::korOptflow::DISOpticalFlow::create(2);
        for (int k = 0; k < 3; ++k) dis->calc(first, second, flow);
      } else {
        SweepFlow().calc(first, second, flow, cv::Mat());
      }
    };
    runBothDirections([&] { work(greyLeft, greyRight, forward); }, [&] { work(greyRight, greyLeft, backward); });
  } else if (method == 2) {
    // A disparity d places left pixel x at right pixel x - d, so the shift found here leads from
    // right to left, which is backward.
    computeParallax(greyLeft, greyRight, backward);
    computeParallax(greyRight, greyLeft, forward);
  } else {
    computeBlockMatchFlow(greyLeft, greyRight, forward);
    computeBlockMatchFlow(greyRight, greyLeft, backward);
    for (int k = 0; k < 3; ++k) refineFlowPair(forward, backward);
  }
}

void computeBeltFlowWithHistory(BeltFlowHistory& history, const cv::Mat& left, const cv::Mat& right,
                                cv::Mat& forward, cv::Mat& backward, int slot, int method) {
  if (slot < 0 || slot >= int(history.previousLeft.size()) || slot >= int(history.previousRight.size()))
    CV_Error(cv::Error::StsOutOfRange, "slot is outside the history");
  cv::Mat greyLeft, greyRight;
  if (left.channels() == 3) {
    cv::cvtColor(left, greyLeft, cv::COLOR_BGR2GRAY);
    cv::cvtColor(right, greyRight, cv::COLOR_BGR2GRAY);
  } else {
    greyLeft = left.clone();
    greyRight = right.clone();
  }
  cv::Mat& prevLeft = history.previousLeft[slot];
  cv::Mat& prevRight = history.previousRight[slot];
  // An empty reference marks a slot's first frame, where there is no earlier flow to follow.
  if (prevLeft.empty()) {
    computeBeltFlow(history, greyLeft, greyRight, forward, backward, slot, method);
    prevLeft = greyLeft.clone();
    prevRight = greyRight.clone();
    return;
  }
  smooth(greyLeft, kSmoothSigma);
  smooth(greyRight, kSmoothSigma);
  cv::Mat mask;
  // The mask has to be ready before the workers start, because they alter the references it is
  // computed from.
  computeChangeMask(history, greyLeft, greyRight, prevLeft, prevRight, mask);

  const float blend = history.blendWeight;
  // For the sweep flow, flow is input as well as output: it must still hold the previous result.
  // Every method other than 1 takes that branch here.
  auto work = [method, &mask, blend](const cv::Mat& first, const cv::Mat& second, cv::Mat& flow, cv::Mat& reference) {
    if (method == 1) {
      cv::korOptflow::DISOpticalFlow::create(2)->calc(first, second, flow, mask);
    } else {
      SweepFlow().calc(first, second, flow, mask);
    }
    // Moves the reference part of the way to the new belt: at weight 0.3, 100 and 120 give 106.
    // Each worker updates a different reference, so their writes do not collide.
    reference = reference * (1 - blend) + first * blend;
  };
  runBothDirections([&] { work(greyLeft, greyRight, forward, prevLeft); },
                    [&] { work(greyRight, greyLeft, backward, prevRight); });
}

void computeChangeMask(BeltFlowHistory& history, const cv::Mat& curLeft, const cv::Mat& curRight,
                       const cv::Mat& prevLeft, const cv::Mat& prevRight, cv::Mat& mask) {
  const int H = curLeft.rows, W = curLeft.cols;
  if (mask.empty()) mask = cv::Mat::zeros(H, W, CV_8UC1);
  CV_Assert(mask.type() == CV_8UC1 && mask.size() == curLeft.size());
  for (int y = 0; y < H; ++y) {
    const uchar* cl = curLeft.ptr<uchar>(y);
    const uchar* cr = curRight.ptr<uchar>(y);
    const uchar* pl = prevLeft.ptr<uchar>(y);
    const uchar* pr = prevRight.ptr<uchar>(y);
    uchar* m = mask.ptr<uchar>(y);
    for (int x = 0; x < W; ++x)
      m[x] = std::max(std::abs(int(cl[x]) - int(pl[x])), std::abs(int(cr[x]) - int(pr[x]))) >= history.changeThreshold;
  }
  cv::Mat S;
  // The flags are still 0 or 1, so sums over the integral image are counts, and the 255s written
  // below cannot affect them.
  cv::integral(mask, S, CV_32S);
  for (int y = 0; y < H; ++y) {
    const int y0 = std::max(y - 10, 0), y1 = std::min(y + 10, H - 1);
    uchar* m = mask.ptr<uchar>(y);
    for (int x = 0; x < W; ++x) {
      const int x0 = std::max(x - 6, 0), x1 = std::min(x + 6, W - 1);
      // These corners cover rows y0 + 1 to y1 and columns x0 + 1 to x1, in line with area: 20 x 12
      // = 240 away from the borders, where a density of 0.2 needs 48 flags. At the top left pixel
      // it is 10 x 6, and 12 are enough.
      const int count = S.at<int>(y1 + 1, x1 + 1) - S.at<int>(y0 + 1, x1 + 1) - S.at<int>(y1 + 1, x0 + 1) +
                        S.at<int>(y0 + 1, x0 + 1);
      const int area = (x1 - x0) * (y1 - y0);
      if (count >= int(float(area) * history.changeDensity)) m[x] = 255;
    }
  }
}

}  // namespace kor
