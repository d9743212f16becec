/*
 * Judges lens offsets by how alike the two lenses' pictures are along the seam, and derives new
 * offsets from existing ones. For a score, perLens() parses the text and moves lens 1 into its own
 * half, the grey frame is split, both halves are warped into seam bands and computeSsim() compares
 * them. The choosing functions build on that score, per frame or by votes over many frames.
 * Blending and balancing need no image: they work on the parsed angles, through matrices, and
 * write the text again.
 */
#include "ZidaDuzuvuvaViv/Stitcher/OffsetSelection.h"

#include <cmath>
#include <thread>

#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/Stitcher/LensRadiusTable.h"
#include "ZidaDuzuvuvaViv/Stitcher/SeamBand.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "llog/llog.h"

namespace kor {
namespace {

// The radius table is built with this step and read by warpSeamBand with the same step, so the two
// uses must stay equal.
constexpr float kTableStep = 0.0036f;
constexpr int kBandWidth = 1200;

// The candidate with each lens on its own half of the frame.
bool perLens(const std::string& text, OffsetParams& offset) {
  offset.setOffset(text);
  int n = 0;
  offset.getLensCount(n);
  std::vector<int> widths, heights;
  std::vector<float> cx, cy, radius;
  offset.getImageSizes(widths, heights);
  offset.getLensCircles(cx, cy, radius);
  // Only two-lens offsets can be scored. On false the offset is parsed but still in whole-frame
  // pixels, so callers must not use it.
  if (n != 2 || widths.size() < 2 || cx.size() < 2) return false;
  for (int& w : widths) w /= 2;
  // The width is already halved here: for a 1920 wide frame widths[0] is 960, and a lens 1 centre
  // at 1440 becomes 480.
  cx[1] -= static_cast<float>(widths[0]);
  offset.setImageSizes(widths, heights);
  offset.setLensCircles(cx, cy, radius);
  return true;
}

// Expects an offset that perLens() has accepted, which makes index 0 valid and is why the width is
// doubled again.
bool frameFits(const OffsetParams& offset, const cv::Mat& frame) {
  std::vector<int> widths, heights;
  offset.getImageSizes(widths, heights);
  return frame.type() == CV_8UC3 && frame.cols == 2 * widths[0] && frame.rows == heights[0];
}

// SSIM of the two lenses' bands of an offset on the grey halves.
double bandScore(const OffsetParams& offset, const cv::Mat& left, const cv::Mat& right, float angle) {
  std::vector<int> types;
  offset.getLensTypes(types);
  std::vector<float> table;
  // One table, built for lens 0's type, serves both lenses.
  buildLensRadiusTable(table, kTableStep, types[0]);
  cv::Mat band0, band1;
  // The threads only share inputs and each fills its own band. Everything is captured by
  // reference, so both joins must come before the bands are read or the locals go away.
  std::thread a([&] { warpSeamBand(offset, left, band0, 0, table, kTableStep, kBandWidth, angle); });
  std::thread b([&] { warpSeamBand(offset, right, band1, 1, table, kTableStep, kBandWidth, angle); });
  a.join();
  b.join();
  // NaN marks an offset without a score; as it fails every greater-than test, it cannot win a
  // choice.
  if (band0.empty() || band1.empty()) return std::nan("");
  return computeSsim(band0, band1)[0];
}

// Ry(y + 90) Rz(z) Rx(x) of a lens's angles, and back.
Eigen::Matrix3d lensMatrix(float x, float y, float z) {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  rotateY(y + 90.0f, m);
  rotateZ(z, m);
  rotateX(x, m);
  Eigen::Matrix3d M;
  // The nine floats are row by row: index 5 lands at row 1, column 2.
  for (int i = 0; i < 9; ++i) M(i / 3, i % 3) = m[i];
  return M;
}

void lensAngles(const Eigen::Matrix3d& R, float& x, float& y, float& z) {
  // Axes 1, 2, 0 split R as Ry Rz Rx, the order lensMatrix builds, so e holds y, z, x in degrees.
  // The 90 added there comes off again: e[0] = 100 gives y = 10. The angles may differ from the
  // original ones and still describe the same rotation.
  const Eigen::Vector3d e = R.eulerAngles(1, 2, 0) * (180.0 / M_PI);
  x = static_cast<float>(e[2]);
  y = static_cast<float>(e[0] - 90.0);
  z = static_cast<float>(e[1]);
}

// False for frames that are neither 8-bit BGR nor grey.
bool halves(const cv::Mat& frame, cv::Mat& grey, cv::Mat& left, cv::Mat& right) {
  if (frame.type() == CV_8UC3) {
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  } else if (frame.type() == CV_8UC1) {
    // No copy is made: the halves of a grey frame are views into the caller's pixels and must not
    // be written to.
    grey = frame;
  } else {
    return false;
  }
  // An odd last column is left out, and a frame one column wide gives 0 and is refused below.
  const int half = grey.cols / 2;
  left = grey(cv::Rect(0, 0, half, grey.rows));
  right = grey(cv::Rect(half, 0, half, grey.rows));
  return half > 0;
}

}  // namespace

cv::Scalar computeSsim(const cv::Mat& a, const cv::Mat& b) {
  // The usual SSIM constants for 8-bit values, (0.01 * 255)^2 and (0.03 * 255)^2. They keep the
  // division steady where both images are dark or flat.
  const double C1 = 6.5025, C2 = 58.5225;
  cv::Mat x, y;
  a.convertTo(x, CV_32F);
  b.convertTo(y, CV_32F);
  auto blur = [](const cv::Mat& m) {
    cv::Mat out;
    cv::GaussianBlur(m, out, cv::Size(11, 11), 1.5);
    return out;
  };
  const cv::Mat mx = blur(x), my = blur(y);
  const cv::Mat mx2 = mx.mul(mx), my2 = my.mul(my), mxy = mx.mul(my);
  // Local variance and covariance as the blurred product minus the product of the blurred means.
  // For identical images the numerator equals the denominator and the score is 1.
  const cv::Mat sx = blur(x.mul(x)) - mx2, sy = blur(y.mul(y)) - my2, sxy = blur(x.mul(y)) - mxy;
  cv::Mat num = (2 * mxy + C1).mul(2 * sxy + C2);
  cv::Mat den = (mx2 + my2 + C1).mul(sx + sy + C2);
  cv::Mat map;
  cv::divide(num, den, map);
  return cv::mean(map);
}

std::string chooseOffsetForImage(const std::vector<std::string>& candidates, const cv::Mat& frame) {
  if (candidates.empty()) return {};
  cv::Mat grey, left, right;
  // The first candidate is the answer whenever nothing can be scored: an unsupported frame here,
  // or no valid score in the loop.
  if (!halves(frame, grey, left, right)) return candidates[0];
  std::string result = candidates[0];
  // Lies below the SSIM range, so the first real score replaces it even if negative.
  float best = -100.0f;
  for (const std::string& candidate : candidates) {
    OffsetParams offset;
    if (!perLens(candidate, offset)) continue;
    const double s = bandScore(offset, left, right, 84.5f);
    if (s > best) {  // a NaN never wins
      best = static_cast<float>(s);
      result = candidate;
    }
  }
  return result;
}

std::string chooseOffsetForImage(const std::vector<std::string>& candidates, const cv::Mat* frame) {
  if (frame == nullptr) return candidates.empty() ? std::string() : candidates[0];
  return chooseOffsetForImage(candidates, *frame);
}

std::string chooseOffset(const std::vector<std::string>& candidates, const std::vector<cv::Mat>& frames) {
  if (candidates.empty()) return {};
  std::vector<int> votes(candidates.size(), 0);
  OffsetParams first;
  // The first candidate's image size stands for the whole list; if it is not a two-lens offset, no
  // frame gets a vote.
  const bool usable = perLens(candidates[0], first);
  for (const cv::Mat& frame : frames) {
    if (!usable || !frameFits(first, frame)) {
      LOG(WARNING) << "offset selection: a frame that is not 8-bit BGR of the offsets' size has no vote";
      continue;
    }
    const std::string w = chooseOffsetForImage(candidates, frame);
    for (size_t i = 0; i < candidates.size(); ++i) {
      // The winner comes back as text and is found again by comparison, so equal strings in the
      // list each receive the vote.
      if (candidates[i] == w) ++votes[i];
    }
  }
  size_t winner = 0;
  for (size_t i = 1; i < votes.size(); ++i) {
    // Only a strictly higher count takes over: votes of 2, 3, 3 pick index 1, and without votes
    // the first candidate remains.
    if (votes[i] > votes[winner]) winner = i;
  }
  return candidates[winner];
}

double scoreOffset(const std::string& text, const cv::Mat& frame) {
  OffsetParams offset;
  if (!perLens(text, offset)) return std::nan("");
  cv::Mat grey;
  if (frame.type() == CV_8UC3) {
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  } else {
    grey = frame.clone();
  }
  const int half = grey.cols / 2;
  // The angle is 80 here but 84.5 in the choosing functions, so this score should not be compared
  // directly with theirs.
  return bandScore(offset, grey(cv::Rect(0, 0, half, grey.rows)), grey(cv::Rect(half, 0, half, grey.rows)), 80.0f);
}

std::string compareOffsets(const std::string& a, const std::string& b, const cv::Mat& frame) {
  OffsetParams oa, ob;
  // An unusable offset loses to the other one without any scoring; if a is unusable, b is returned
  // unchecked.
  if (!perLens(a, oa)) return b;
  if (!perLens(b, ob)) return a;
  cv::Mat grey, left, right;
  if (!halves(frame, grey, left, right)) return a;
  std::vector<int> types;
  oa.getLensTypes(types);
  std::vector<float> table;
  // The table follows a's first lens type and is used for both offsets, which suits offsets of the
  // same lens.
  buildLensRadiusTable(table, kTableStep, types[0]);
  cv::Mat a0, a1, b0, b1;
  std::thread t[4] = {
      std::thread([&] { warpSeamBand(oa, left, a0, 0, table, kTableStep, kBandWidth, 84.5f); }),
      std::thread([&] { warpSeamBand(oa, right, a1, 1, table, kTableStep, kBandWidth, 84.5f); }),
      std::thread([&] { warpSeamBand(ob, left, b0, 0, table, kTableStep, kBandWidth, 84.5f); }),
      std::thread([&] { warpSeamBand(ob, right, b1, 1, table, kTableStep, kBandWidth, 84.5f); })};
  for (std::thread& th : t) th.join();
  const double sa = a0.empty() || a1.empty() ? std::nan("") : computeSsim(a0, a1)[0];
  const double sb = b0.empty() || b1.empty() ? std::nan("") : computeSsim(b0, b1)[0];
  // On a tie a is kept.
  return sa >= sb ? a : b;
}

std::string interpolateOffsets(const std::string& a, const std::string& b, float t) {
  // Outside 0 to 1 nothing is extrapolated, and the text at either end comes back unchanged.
  if (t <= 0) return a;
  if (t >= 1) return b;
  OffsetParams oa, ob;
  oa.setOffset(a);
  ob.setOffset(b);
  std::vector<int> wa, ha, wb, hb;
  oa.getImageSizes(wa, ha);
  ob.getImageSizes(wb, hb);
  std::vector<float> ax, ay, ar, bx, by, br, arx, ary, arz, brx, bry, brz;
  oa.getLensCircles(ax, ay, ar);
  ob.getLensCircles(bx, by, br);
  oa.getRotations(arx, ary, arz);
  ob.getRotations(brx, bry, brz);
  if (wa.empty() || wb.empty() || wb[0] == 0 || ax.size() != bx.size() || arx.size() < 2 || brx.size() < 2) return a;
  // Brings b's pixel values to a's image size, which the result keeps. With widths 1920 and 960
  // the scale is 2; for t = 0.25, centres 960 and 500 blend to 0.75 * 960 + 0.25 * 500 * 2 = 970.
  const float scale = static_cast<float>(wa[0]) / static_cast<float>(wb[0]);
  for (size_t i = 0; i < ax.size(); ++i) {
    ax[i] = (1 - t) * ax[i] + t * bx[i] * scale;
    ay[i] = (1 - t) * ay[i] + t * by[i] * scale;
    ar[i] = (1 - t) * ar[i] + t * br[i] * scale;
  }
  // Only lens 1's rotation is blended; lens 0 keeps a's. Going through quaternions turns evenly
  // along one arc, where blending the three angles singly could go the long way round at 180
  // degrees.
  const Eigen::Quaterniond qa(lensMatrix(arx[1], ary[1], arz[1])), qb(lensMatrix(brx[1], bry[1], brz[1]));
  lensAngles(qa.slerp(t, qb).toRotationMatrix(), arx[1], ary[1], arz[1]);
  oa.setLensCircles(ax, ay, ar);
  oa.setRotations(arx, ary, arz);
  std::string out;
  oa.toString(out);
  return out;
}

void balanceLensRotations(std::string& text) {
  OffsetParams offset;
  offset.setOffset(text);
  int n = 0;
  offset.getLensCount(n);
  std::vector<float> rx, ry, rz;
  offset.getRotations(rx, ry, rz);
  // Any other lens count leaves the text untouched.
  if (n != 2 || rx.size() != 2) return;
  // Lens 0's matrix includes a half turn about z that its stored angles do not, so it is
  // multiplied in here and taken out again before the angles are read back.
  const Eigen::Matrix3d half = Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  const Eigen::Matrix3d q0 = lensMatrix(rx[0], ry[0], rz[0]) * half, q1 = lensMatrix(rx[1], ry[1], rz[1]);
  const Eigen::Vector3d down(0, -1, 0);
  // The same lens-frame direction seen from each lens in the shared frame; the difference between
  // a0 and a1 is what gets split.
  const Eigen::Vector3d a0 = q0.transpose() * down, a1 = q1.transpose() * down;
  const Eigen::Quaterniond s = Eigen::Quaterniond::FromTwoVectors(a0, a1);
  // Half of the turn from a0 to a1: if they are 10 degrees apart, each lens moves by 5.
  const Eigen::Matrix3d h = Eigen::Quaterniond::Identity().slerp(0.5, s).toRotationMatrix();
  // a0 turns by h, a1 by h^-1: both end on the same direction.
  lensAngles(q0 * h.transpose() * half.transpose(), rx[0], ry[0], rz[0]);
  lensAngles(q1 * h, rx[1], ry[1], rz[1]);
  offset.setRotations(rx, ry, rz);
  offset.toString(text);
}

}  // namespace kor
