#pragma once

// Lens offset parameters: the per-lens calibration that every camera file
// carries as one line of text ("offset"), numbers joined by "_":
//   2 lenses: 2, then per lens radius, cx, cy, rotZ, rotY, rotX, then width,
//             height and version * 256 + lens type (16 tokens)
//   1 lens:   1, six values, width, height, version * 256 + type (10 tokens)
//   N lenses: N, per lens six values, width, height, type [, three extras],
//             then the version alone (9N + 2 or 12N + 2 tokens)
// Getters answer through out-parameters and return 1.

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace kor {

namespace Lens {
using LENSTYPE = int;
using LENSVER = int;
}  // namespace Lens

// Focal length in pixels of a lens whose image circle (at half its field of
// view) has the given radius.
float focalFromRadius(int lensType, float radius);

class OffsetParams {
 public:
  using Extra = std::array<float, 3>;

  OffsetParams() = default;

  // Stores the text, parses it and resets the scales to 1.
  void setOffset(const std::string& text);
  // Reads a text into the fields. A text whose lens count does not fit the
  // number of tokens of any form leaves an empty set (no lenses, version 0).
  void parse(const std::string& text);
  int toString(std::string& out);
  int toStringForLenses(std::string& out, const std::vector<bool>& mask);

  const std::string& offsetText() const { return offset_; }

  void setLensCount(int count) { lensCount_ = count; }
  int getLensCount(int& count) const { count = lensCount_; return 1; }
  void setVersion(int version) { version_ = version; }
  int getVersion(int& version) const { version = version_; return 1; }

  void setLensTypes(const std::vector<int>& types) { lensTypes_ = types; }
  int getLensTypes(std::vector<int>& types) const { types = lensTypes_; return 1; }
  int getLensType(int& type, int index) const { type = lensTypes_[index]; return 1; }

  void setImageSizes(const std::vector<int>& widths, const std::vector<int>& heights);
  int getImageSizes(std::vector<int>& widths, std::vector<int>& heights) const;
  int getImageSize(int& width, int& height, int index) const;

  void setLensCircles(const std::vector<float>& cx, const std::vector<float>& cy, const std::vector<float>& radius);
  int getLensCircles(std::vector<float>& cx, std::vector<float>& cy, std::vector<float>& radius) const;
  int getLensCircle(float& cx, float& cy, float& radius, int index) const;

  void setRotations(const std::vector<float>& rotX, const std::vector<float>& rotY, const std::vector<float>& rotZ);
  int getRotations(std::vector<float>& rotX, std::vector<float>& rotY, std::vector<float>& rotZ) const;
  int getRotation(float& rotX, float& rotY, float& rotZ, int index) const;

  void setExtras(const std::vector<Extra>& extras) { extras_ = extras; }
  int getExtras(std::vector<Extra>& extras) const { extras = extras_; return 1; }
  int getExtra(Extra& extra, int index) const { extra = extras_[index]; return 1; }

  void setScaleForSizes(const std::vector<int>& widths, const std::vector<int>& heights);
  const std::vector<float>& scales() const { return scales_; }

  // Lens intrinsics.
  void getPolynomial(std::vector<float>& out, int index) const;
  void getPolynomials(std::vector<std::vector<float>>& out) const;
  // Fits theta_d = theta (1 + k1 theta^2 + .. + k4 theta^8) to a normalised
  // polynomial; out = 1, k1..k4.
  static void fitFisheyeDistortion(const std::vector<float>& poly, std::vector<float>& out, float fovDegrees);
  static void fitFisheyeDistortionCoarse(const std::vector<float>& poly, std::vector<float>& out, float fovDegrees);
  void getFisheyeDistortion(std::vector<float>& out, int index) const;
  void getFisheyeDistortions(std::vector<std::vector<float>>& out) const;
  void getFocal(float& focal, int index) const;
  void getFocals(std::vector<float>& focals) const;
  void getCameraMatrix(cv::Mat& K, int index) const;
  void getCameraMatrices(std::vector<cv::Mat>& out) const;
  // Rotation of lens `index` relative to lens 0.
  void getRotationMatrix(cv::Mat& R, int index) const;
  void getRotationMatrices(std::vector<cv::Mat>& out) const;
  void rotateRig(float aboutX, float aboutY, float aboutZ);
  void dump() const;

 private:
  float scaleOf(int index) const;
  void writeLens(std::string& out, int i, bool withExtras) const;
  int write(std::string& out, const std::vector<bool>& mask, bool forLenses);

  std::string offset_;
  int lensCount_ = 0;
  int version_ = 0;
  std::vector<float> scales_;
  std::vector<int> lensTypes_;
  std::vector<int> widths_;
  std::vector<int> heights_;
  std::vector<float> centerX_;
  std::vector<float> centerY_;
  std::vector<float> radius_;
  std::vector<float> rotX_;
  std::vector<float> rotY_;
  std::vector<float> rotZ_;
  std::vector<Extra> extras_;
};

}  // namespace kor
