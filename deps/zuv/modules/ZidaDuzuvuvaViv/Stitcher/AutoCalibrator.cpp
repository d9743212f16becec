/*
 * Keeps a two-lens offset in per-lens coordinates, each centre counted from the left edge of its
 * own half frame, and refines it from sample frames. A start comes from circles or an offset text,
 * and must be accepted before start rotations or run have any effect. run cuts each frame into two
 * lens images and hands them to the marker fit, the direct refinement or both; getOffset turns the
 * result back into whole-frame coordinates. usable_ records that a start was accepted, calibrated_
 * that a stage has succeeded since.
 */
#include "ZidaDuzuvuvaViv/Stitcher/AutoCalibrator.h"

#include <cmath>
#include <iostream>

#include "ZidaDuzuvuvaViv/Stitcher/DirectStitcher.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/MarkerStitcher.h"
#include "ZidaDuzuvuvaViv/geometry/LensRotations.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "llog/llog.h"

namespace kor {
namespace {

double secondsSince(int64_t ticks) {
  return static_cast<double>(cv::getTickCount() - ticks) / cv::getTickFrequency();
}

}  // namespace

bool AutoCalibrator::setInitialOffset(const std::vector<float>& cx, const std::vector<float>& cy,
                                      const std::vector<float>& radius, int width, int height, int lensType,
                                      int version) {
  const int half = width / 2;
  bool ok = cx.size() == 2 && cy.size() == 2 && radius.size() == 2 && half > 0 && height > 0;
  // ok is tested before the elements are read, so vectors of the wrong size are not indexed. With
  // width 2000, lens 1's centre must lie in 1000 <= x < 2000.
  for (size_t i = 0; ok && i < 2; ++i) {
    ok = std::isfinite(cx[i]) && std::isfinite(cy[i]) && std::isfinite(radius[i]) && radius[i] > 0 &&
         cy[i] >= 0 && cy[i] < height && cx[i] >= static_cast<float>(half * static_cast<int>(i)) &&
         cx[i] < static_cast<float>(half * static_cast<int>(i + 1));
  }
  if (!ok) {
    LOG(ERROR) << "calibration: unusable starting circles";
    usable_ = false;
    return false;
  }
  std::vector<float> x = cx;
  offset_ = OffsetParams();
  offset_.setLensCount(static_cast<int>(cx.size()));
  // Version 5 works on a mirrored lens 0 image, which run produces by flipping, so the centre is
  // mirrored too: with half = 1000, x = 480 becomes 519. Lens 1's 1490 becomes 490 in its own
  // half.
  if (version == 5) x[0] = static_cast<float>(half - 1) - x[0];
  offset_.setLensCircles({x[0], x[1] - half}, cy, radius);
  std::vector<float> rx, ry, rz;
  defaultLensRotations(rx, ry, rz, static_cast<uint32_t>(version));
  offset_.setRotations(rx, ry, rz);
  offset_.setImageSizes({half, half}, {height, height});
  offset_.setLensTypes({lensType, lensType});
  offset_.setVersion(version);
  lensType_ = lensType;
  frameWidth_ = width;
  frameHeight_ = height;
  usable_ = rx.size() == 2;
  calibrated_ = false;
  if (!usable_) LOG(ERROR) << "calibration: no default rotations for version " << version;
  return usable_;
}

bool AutoCalibrator::setOffset(const std::string& text, int width, int height) {
  OffsetParams o;
  o.setOffset(text);
  int n = 0;
  o.getLensCount(n);
  std::vector<int> widths, heights, types;
  o.getImageSizes(widths, heights);
  o.getLensTypes(types);
  if (n != 2 || widths.empty() || widths[0] <= 0 || types.empty() || width / 2 <= 0 || height <= 0) {
    LOG(ERROR) << "calibration: unusable starting offset";
    usable_ = false;
    return false;
  }
  // The text describes a whole frame, so the width ratio scales it and lens 1 then moves into its
  // own half. Example: a 2000 wide text for a 4000 wide frame doubles lens 1's x from 1500 to
  // 3000, stored as 1000. getOffset does not undo the version 5 mirroring, so texts it wrote go in
  // as they are.
  const float scale = static_cast<float>(width) / static_cast<float>(widths[0]);
  std::vector<float> cx, cy, radius;
  o.getLensCircles(cx, cy, radius);
  for (size_t i = 0; i < cx.size(); ++i) {
    cx[i] *= scale;
    cy[i] *= scale;
    radius[i] *= scale;
  }
  cx[1] -= static_cast<float>(width / 2);
  o.setLensCircles(cx, cy, radius);
  o.setImageSizes({width / 2, width / 2}, {height, height});
  offset_ = o;
  lensType_ = types[0];
  frameWidth_ = width;
  frameHeight_ = height;
  usable_ = true;
  calibrated_ = false;
  return true;
}

bool AutoCalibrator::setStartRotations(const std::vector<float>& rx, const std::vector<float>& ry,
                                       const std::vector<float>& rz) {
  if (!usable_ || rx.size() != 2 || ry.size() != 2 || rz.size() != 2) return false;
  for (size_t i = 0; i < 2; ++i) {
    if (!std::isfinite(rx[i]) || !std::isfinite(ry[i]) || !std::isfinite(rz[i])) return false;
  }
  offset_.setRotations(rx, ry, rz);
  calibrated_ = false;
  return true;
}

void AutoCalibrator::setFixedParameters(bool centers, bool radii, bool rotations) {
  // The three groups use separate bits, so all together give 0x7d. A mask set earlier is replaced,
  // and run passes it to the marker stitcher but not to the direct refinement.
  mask_ = (centers ? 0x11 : 0) | (radii ? 0x24 : 0) | (rotations ? 0x48 : 0);
}

void AutoCalibrator::run(const std::vector<cv::Mat>& frames) {
  int n = 0, version = 0;
  offset_.getLensCount(n);
  if (!usable_ || n != 2) return;
  offset_.getVersion(version);
  std::vector<int> widths, heights;
  offset_.getImageSizes(widths, heights);
  for (const cv::Mat& frame : frames) {
    if (frame.type() != CV_8UC3 || frame.cols != frameWidth_ || frame.rows != frameHeight_ ||
        widths[0] + widths[1] > frame.cols || heights[0] > frame.rows || heights[1] > frame.rows) {
      LOG(ERROR) << "calibration: frames must be 8-bit BGR of " << frameWidth_ << " x " << frameHeight_;
      return;
    }
  }
  std::vector<std::vector<cv::Mat>> imageSets;
  for (const cv::Mat& frame : frames) {
    // The clones keep the in-place flip away from the caller's frame, whose pixels a plain region
    // would share.
    cv::Mat lens0 = frame(cv::Rect(0, 0, widths[0], heights[0])).clone();
    if (version == 5) cv::flip(lens0, lens0, 1);
    cv::Mat lens1 = frame(cv::Rect(widths[0], 0, widths[1], heights[1])).clone();
    imageSets.push_back({lens0, lens1});
  }
  auto direct = [&] {
    const int64_t t = cv::getTickCount();
    OffsetParams working = offset_;
    directStitch(working, imageSets);
    offset_ = working;
    // directStitch returns no verdict, so one image set is enough to count as calibrated; an
    // earlier success stays.
    calibrated_ = calibrated_ || !imageSets.empty();
    std::cout << "directStitcher time:" << secondsSince(t) << std::endl;
  };
  if (mode_ == 1) {
    direct();
    return;
  }
  if (mode_ != 0 && mode_ != 2) return;
  const int64_t t0 = cv::getTickCount();
  bool fitted = false;
  {
    MarkerStitcher stitcher;
    stitcher.setOffset(offset_);
    if (lensType_ == 15 || lensType_ == 23) stitcher.setRobustFit(0);
    stitcher.setFixedParameterMask(mask_);
    if (seeded_) stitcher.setRandomSeed(seed_);
    stitcher.setImages(imageSets);
    // Mode 0 fits at once; mode 2 first asks whether the matches suffice. A refused check or a
    // failed fit leaves offset_ as it was, and in mode 2 the fallback then runs from there.
    if (mode_ != 2 || stitcher.checkMatches()) {
      OffsetParams result;
      const int64_t t1 = cv::getTickCount();
      fitted = stitcher.optimize(result);
      if (fitted) {
        offset_ = result;
        calibrated_ = true;
      }
      std::cout << "optimizer time:" << secondsSince(t1) << std::endl;
    }
  }
  std::cout << "markerStitcher time:" << secondsSince(t0) << std::endl;
  if (mode_ == 2 && !fitted) direct();
}

int AutoCalibrator::getOffset(std::string& text) const {
  int n = 0;
  offset_.getLensCount(n);
  if (!usable_ || n != 2) return -2;
  // offset_ itself stays in per-lens coordinates so that run can be called again; only the copy
  // moves lens 1 back, for example 1000 + 490 = 1490.
  OffsetParams copy = offset_;
  std::vector<int> types, widths, heights;
  std::vector<float> cx, cy, radius;
  int version = 0;
  copy.getLensTypes(types);
  copy.getVersion(version);
  copy.getLensCircles(cx, cy, radius);
  copy.getImageSizes(widths, heights);
  copy.setLensCircles({cx[0], widths[0] + cx[1]}, cy, radius);
  copy.setImageSizes({widths[0] + widths[1], widths[0] + widths[1]}, heights);
  std::string out;
  copy.toString(out);
  if ((types[0] == 13 || types[0] == 32) && (version == 11 || version == 4)) {
    std::string rebased;
    rebaseLensRotations(out, rebased, 1);
    out = rebased;
  }
  std::cout << "offset:" << out << std::endl;
  text = out;
  return calibrated_ ? 0 : -1;
}

}  // namespace kor
