/*
 * Estimates how two belt images are displaced against each other and writes the result as two
 * opposite dense flow maps. The belt is cut into 40 bands; in each, nine overlapping patches of
 * the first image are matched against the second and their score maps fused into one. A dynamic
 * programme then picks one position per map so that neighbouring bands agree, and the offsets are
 * blended over the rows, with the last band running into the first. The optional delay keeps its
 * state between calls, so its output depends on call order.
 */
#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/BeltMatch.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace kor {

namespace {

// The matching loop, the offset list and the row blending all use this count, and
// spreadBandOffsets rejects a list of any other length.
constexpr int kBands = 40;

// A single-channel float view: shared when the matrix already is one.
cv::Mat floatView(const cv::Mat& m) {
  // The returned header shares pixels with the input, so writing through it changes the caller's
  // matrix; other types get a converted copy.
  if (m.type() == CV_32FC1) return m;
  cv::Mat f;
  m.convertTo(f, CV_32F);
  return f;
}

// Maps of the previous and of the current delayed call.
struct DelayState {
  cv::Mat prevA, prevB, curA, curB;
  int count = 0;
};

// One state serves the whole process, so all delayed calls share a single history whatever maps
// they pass.
DelayState& delayState() {
  static DelayState state;
  return state;
}

// Swaps the new maps for those of the call before. With inputs M1, M2, M3 the outputs are M1, M1,
// M2, because the first call has no predecessor and returns its own maps.
void delayOneCall(cv::Mat& mapA, cv::Mat& mapB) {
  DelayState& s = delayState();
  if (s.count == 0) {
    s.prevA = mapA.clone();
    s.curA = mapA.clone();
    s.prevB = mapB.clone();
    s.curB = mapB.clone();
  }
  // The stored maps move to prev before the new ones replace them; in the other order the delay
  // would vanish.
  s.prevA = s.curA.clone();
  s.prevB = s.curB.clone();
  s.curA = mapA.clone();
  s.curB = mapB.clone();
  s.prevA.copyTo(mapA);
  s.prevB.copyTo(mapB);
  ++s.count;
}

// Settings of one path search: wr and wc are the rows and columns a step may move either way, and
// a map counts as confident when its peak exceeds threshold.
struct PathRule {
  int wr, wc;
  double threshold;
  bool pinning, weighted, startAtConfidentFirst;
};

// Runs from the last map to the first, so acc(y, x) holds the best total from map k onwards and
// back[k] the position to take in map k + 1. The path can then be read forwards. It has one point
// more than there are maps; the extra one repeats the last position.
void tracePath(const std::vector<cv::Mat>& input, std::vector<cv::Point>& path, const PathRule& rule) {
  path.clear();
  if (input.empty()) return;
  std::vector<cv::Mat> maps;
  for (const cv::Mat& m : input) maps.push_back(floatView(m));
  const int n = static_cast<int>(maps.size()), rows = maps[0].rows, cols = maps[0].cols;
  cv::Mat acc = cv::Mat::zeros(rows, cols, CV_32F);
  std::vector<cv::Mat> back(static_cast<size_t>(n));
  bool pinned = false;
  cv::Point pin;
  for (int k = n - 1; k >= 0; --k) {
    // A copy is needed because acc is overwritten pixel by pixel while the window still reads the
    // old totals.
    const cv::Mat prev = acc.clone();
    cv::Mat& L = maps[static_cast<size_t>(k)];
    double peak = 0;
    cv::Point at;
    cv::minMaxLoc(L, nullptr, &peak, nullptr, &at);
    const bool confident = peak > rule.threshold;
    cv::Mat& bp = back[static_cast<size_t>(k)];
    bp.create(rows, cols, CV_32SC2);
    if (rule.pinning && pinned) {
      // The map handled just before, k + 1, was confident, so every position here leads straight
      // to its peak, however far away.
      bp.setTo(cv::Scalar(pin.x, pin.y));
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
          acc.at<float>(y, x) = static_cast<float>(static_cast<double>(prev.at<float>(y, x)) + peak);
    } else {
      // Even at the lowest step weight of 0.2 this mark still adds 200 to a total, far more than
      // scores near 1, so paths are drawn through the peak.
      if (rule.weighted && confident) L.at<float>(at) = 1000.0f;
      // A confident map adds its peak everywhere instead of the local score, so it does not favour
      // any position itself; pinning sends the map before it to the peak.
      const bool addPeak = confident && !rule.weighted;
      for (int y = 0; y < rows; ++y) {
        const float* l = L.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
          auto value = [&](int wy, int wx) {
            const float p = prev.at<float>(wy, wx);
            if (addPeak) return static_cast<float>(static_cast<double>(p) + peak);
            if (rule.weighted && (wy != y || wx != x)) {
              // A step of 3 columns and 2 rows keeps 1 - (0.03 + 0.12) = 0.85 of the later total.
              // Staying in place skips this branch and keeps all of it.
              const float w = std::max(0.2f, 1.0f - (0.01f * std::abs(wx - x) + 0.06f * std::abs(wy - y)));
              return w * p + l[x];
            }
            return l[x] + p;
          };
          // Starting from the unmoved position and replacing it only on a strictly larger value
          // makes ties stay put.
          float best = value(y, x);
          cv::Vec2i to(x, y);
          for (int wy = std::max(y - rule.wr, 0); wy <= std::min(rows - 1, y + rule.wr); ++wy)
            for (int wx = std::max(x - rule.wc, 0); wx <= std::min(cols - 1, x + rule.wc); ++wx) {
              const float v = value(wy, wx);
              if (v > best) {
                best = v;
                to = cv::Vec2i(wx, wy);
              }
            }
          bp.at<cv::Vec2i>(y, x) = to;
          acc.at<float>(y, x) = best;
        }
      }
    }
    if (rule.pinning) {
      // Set after the map is processed, so the pin acts on the next one handled, k - 1, and lasts
      // for that step only.
      pinned = confident;
      pin = at;
    }
  }
  cv::Point p;
  double firstPeak = 0;
  cv::Point firstAt;
  cv::minMaxLoc(maps[0], nullptr, &firstPeak, nullptr, &firstAt);
  // This limit is fixed at 0.7 and does not follow rule.threshold.
  if (rule.startAtConfidentFirst && firstPeak > 0.7) {
    p = firstAt;
  } else {
    cv::minMaxLoc(acc, nullptr, nullptr, nullptr, &p);
  }
  path.push_back(p);
  for (int k = 0; k < n; ++k) {
    const cv::Vec2i b = back[static_cast<size_t>(k)].at<cv::Vec2i>(p);
    p = cv::Point(b[0], b[1]);
    path.push_back(p);
  }
}

}  // namespace

// Both images are drawn on as well as read. Each rectangle stays inside its own band, so the
// matching of later bands still sees untouched pixels.
void computeBeltFlowByTemplateMatch(cv::Mat& first, cv::Mat& second, cv::Mat& mapA, cv::Mat& mapB,
                                    bool delay) {
  const int R = first.rows, C = first.cols;
  if (first.size() != second.size() || first.type() != second.type())
    CV_Error(cv::Error::StsUnmatchedSizes, "belt images differ in size or type");
  if (first.depth() != CV_8U && first.depth() != CV_32F)
    CV_Error(cv::Error::StsUnsupportedFormat, "belt images must be 8-bit or float");
  if (R < 240 || C < 10) CV_Error(cv::Error::StsBadSize, "belt images need at least 240 rows and 10 columns");
  for (const cv::Mat* m : {&mapA, &mapB})
    if (m->rows != R || m->cols != C || m->type() != CV_32FC2)
      CV_Error(cv::Error::StsBadArg, "belt flow maps must be rows x cols CV_32FC2");

  // For 1080 x 60 this gives m = 27, W = 24, F = 11, dx = 12, dy = 5 and left = 6. The patches
  // start at columns 6, 18 and 30 and at rows 2, 7 and 13 of the band, so they end within it. The
  // minimum of 240 rows gives m = 6 and F = 1, the smallest usable patch.
  const int m = R / kBands, W = 4 * (C / 10), F = (m - 4) / 2, dx = W / 2, dy = F / 2, left = C / 10;
  const cv::Scalar mark(255, 0, 0, 0), clear(0, 0, 0, 0);
  std::vector<cv::Mat> fused;
  for (int b = 0; b < kBands; ++b) {
    const int top = b * R / kBands;
    const cv::Mat band = second.rowRange(top, top + m);
    std::vector<cv::Mat> scores(9);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const cv::Mat patch = first(cv::Rect(left + (j * W) / 2, top + 2 + (i * F) / 2, W, F));
        cv::matchTemplate(patch, band, scores[static_cast<size_t>(3 * i + j)], cv::TM_CCOEFF_NORMED);
      }
    fused.push_back(fusePatchScores(scores, dx, dy));
    cv::Point best;
    cv::minMaxLoc(fused.back(), nullptr, nullptr, nullptr, &best);
    cv::rectangle(first, cv::Rect(left + dx, top + dy + 2, W, F), mark, 1, cv::LINE_8, 0);
    cv::rectangle(second, cv::Rect(best.x + dx, top + best.y, W, F), mark, 1, cv::LINE_8, 0);
  }
  std::vector<cv::Point> path;
  traceScorePath(fused, path);
  std::vector<cv::Point2f> offsets(kBands);
  for (int b = 0; b < kBands; ++b) {
    const int top = b * R / kBands;
    // The chosen position is drawn in 0 over the marks, so a band's mark disappears where the path
    // agrees with its best single match.
    cv::rectangle(second, cv::Rect(path[static_cast<size_t>(b)].x + dx, top + path[static_cast<size_t>(b)].y, W, F),
                  clear, 1, cv::LINE_8, 0);
    // Fused column x stands for column x + dx, and the centre patch starts at left + dx, so dx
    // cancels. With the sizes above, a match at (6, 7) means no displacement.
    offsets[static_cast<size_t>(b)] = cv::Point2f(static_cast<float>(left - path[static_cast<size_t>(b)].x),
                                                  static_cast<float>(dy + 2 - path[static_cast<size_t>(b)].y));
  }
  spreadBandOffsets(offsets, mapA, mapB);
  if (delay) delayOneCall(mapA, mapB);
}

void spreadBandOffsets(const std::vector<cv::Point2f>& offsets, cv::Mat& mapA, cv::Mat& mapB) {
  CV_Assert(offsets.size() == static_cast<size_t>(kBands));
  CV_Assert(mapA.type() == CV_32FC2 && mapB.type() == CV_32FC2 && mapA.size() == mapB.size());
  const int R = mapA.rows, m = R / kBands;
  for (int b = 0; b < kBands; ++b) {
    const int O = b * R / kBands, H = (b + 1) * R / kBands, next = (b + 1) % kBands;
    // The rows run from the middle of band b to the middle of the next, so each row is written
    // once and the last half band wraps to the top.
    for (int j = O + m / 2; j < H + m / 2; ++j) {
      const float t = static_cast<float>(j - m / 2 - O) / static_cast<float>(H - O - 1);
      // The ramp is flat at both ends: up to t = 0.25 the band's own offset holds, from 0.75 the
      // next one's, and t = 0.5 mixes them equally.
      float a = 2.0f * t - 0.5f;
      if (a > 1.0f) a = 1.0f;
      // The negated test also catches NaN, which arises as 0 / 0 when a band is a single row.
      if (!(a > 0.0f)) a = 0.0f;
      const cv::Point2f off = a * offsets[static_cast<size_t>(next)] + (1.0f - a) * offsets[static_cast<size_t>(b)];
      const int r = j % R;
      mapA.row(r).setTo(cv::Scalar(-off.x, -off.y));
      mapB.row(r).setTo(cv::Scalar(off.x, off.y));
    }
  }
}

// Averages nine score maps, shifting each so that all vote for the position of the centre patch.
// Neighbours beside it weigh 0.9 and corners 0.8; samples outside a map are skipped and left out
// of the weight.
cv::Mat fusePatchScores(const std::vector<cv::Mat>& input, int dx, int dy) {
  CV_Assert(input.size() == 9);
  std::vector<cv::Mat> maps;
  for (const cv::Mat& m : input) maps.push_back(floatView(m));
  const int rows = maps[4].rows, cols = maps[4].cols;
  // Cloned because the view may share the caller's pixels, and the sum is built in place.
  cv::Mat sum = maps[4].clone();
  cv::Mat weight(rows, cols, CV_32F, cv::Scalar(1));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == 1 && j == 1) continue;
      const float w = (i == 1 || j == 1) ? 0.9f : 0.8f;
      const cv::Mat& S = maps[static_cast<size_t>(3 * i + j)];
      for (int y = 0; y < rows; ++y) {
        const int sy = y + (i - 1) * dy;
        if (sy < 0 || sy >= S.rows) continue;
        const float* s = S.ptr<float>(sy);
        float* out = sum.ptr<float>(y);
        float* wt = weight.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
          const int sx = x + (j - 1) * dx;
          if (sx < 0 || sx >= S.cols) continue;
          out[x] += w * s[sx];
          wt[x] += w;
        }
      }
    }
  // The centre contributes weight 1 everywhere, so the divisor is at least 1.
  cv::Mat result = sum.mul(1.0 / weight);
  // The outer dx columns, where a left or right neighbour is missing, are dropped. Result column x
  // is therefore input column x + dx, which callers have to add back.
  return result.colRange(dx, cols - dx).clone();
}

void traceScorePath(const std::vector<cv::Mat>& maps, std::vector<cv::Point>& path) {
  tracePath(maps, path, PathRule{2, 5, 0.7, true, false, true});
}

void traceScorePathWide(const std::vector<cv::Mat>& maps, std::vector<cv::Point>& path) {
  tracePath(maps, path, PathRule{5, 5, 0.8, true, false, false});
}

// Reaches 100 columns either way without pinning; distance is discouraged by the step weight,
// which hits its floor of 0.2 at 80 columns.
void traceScorePathWeighted(const std::vector<cv::Mat>& maps, std::vector<cv::Point>& path) {
  tracePath(maps, path, PathRule{5, 100, 0.8, false, true, false});
}

// Reads from (x + sx, y + sy), so a positive shift moves content left and up, and edge values fill
// the gap. With 5 columns and sx = 2, column 0 takes column 2, and columns 2 to 4 all take column
// 4.
cv::Mat shiftMapClamped(const cv::Mat& input, int sx, int sy) {
  const cv::Mat in = floatView(input);
  cv::Mat out(in.size(), CV_32F);
  for (int y = 0; y < in.rows; ++y)
    for (int x = 0; x < in.cols; ++x)
      out.at<float>(y, x) =
          in.at<float>(std::max(std::min(y + sy, in.rows - 1), 0), std::max(std::min(x + sx, in.cols - 1), 0));
  return out;
}

}  // namespace kor
