#pragma once

// Calibrates the lens offset of a two-lens camera from side-by-side sample
// frames: starting circles (from the image-circle detector) and the
// version's default rotations, then the marker stitcher's feature fit
// (mode 0), the photometric refinement (mode 1), or the feature fit with the
// refinement as fallback (mode 2). Progress goes to standard output
// ("markerStitcher time:", "optimizer time:", "directStitcher time:",
// "offset:").
//
//   kor::AutoCalibrator calibrator;
//   if (calibrator.setInitialOffset(xs, ys, radii, width, height, type, version)) {
//     calibrator.run(frames);
//     std::string text;
//     if (calibrator.getOffset(text) == 0) use(text);
//   }

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace kor {

class AutoCalibrator {
 public:
  AutoCalibrator() = default;
  ~AutoCalibrator() = default;

  void setMode(int mode) { mode_ = mode; }
  // Circles in frame pixels, lens 0 first. False (E line, nothing kept)
  // unless there are two circles with finite values, positive radii and
  // centres inside their own half of a W x H frame.
  bool setInitialOffset(const std::vector<float>& cx, const std::vector<float>& cy, const std::vector<float>& radius,
                        int width, int height, int lensType, int version);
  // Starts from an offset text scaled to a W x H frame.
  bool setOffset(const std::string& text, int width, int height);
  // Replaces the start's lens rotations (degrees about X, Y, Z, lens 0
  // first), e.g. with those of the offset being recalibrated: the fit keeps
  // lens 0's and so the panorama's orientation. False (nothing changed)
  // without a usable start or two finite values per axis.
  bool setStartRotations(const std::vector<float>& rx, const std::vector<float>& ry, const std::vector<float>& rz);
  void setFixedParameterMask(int mask) { mask_ = mask; }
  void setFixedParameters(bool centers, bool radii, bool rotations);
  // Seeds the marker stitcher's subsampling (reproducible runs).
  void setRandomSeed(uint32_t seed) {
    seed_ = seed;
    seeded_ = true;
  }
  // Frames must be 8-bit BGR of the starting size; otherwise nothing runs
  // (E line) and the offset is kept.
  void run(const std::vector<cv::Mat>& frames);
  // The offset for the whole frame. 0 when a stage succeeded; -1 when none
  // did (the text is the start); -2 without a usable two-lens start (the
  // text is left untouched).
  int getOffset(std::string& text) const;

  int fixedParameterMask() const { return mask_; }

 private:
  OffsetParams offset_;
  int mode_ = 0;
  int lensType_ = 0;
  int mask_ = 0;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  bool seeded_ = false;
  uint32_t seed_ = 0;
  bool usable_ = false;
  bool calibrated_ = false;
};

}  // namespace kor
