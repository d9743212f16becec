#pragma once

// Lookup maps and blending weights for a rig of fisheye lenses around a
// vertical axis (two back-to-back lenses or a ring). Every map the set builds
// is kept and freed together by setSizes, freeMaps or destruction.

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/FisheyeLens.h"

namespace kor {

struct RotationEntry {
  float aboutX = 0.0f;
  float aboutY = 0.0f;
  float aboutZ = 0.0f;
  float unused = 0.0f;
};

// Threaded map from a panorama (or a region of it) to one lens image.
void getFisheyeLensMap(float* out, const FisheyeLens& lens, const RotationEntry& angles, int imageWidth,
                       int imageHeight, int panoWidth, int panoHeight, int regionX, int regionY, int regionWidth,
                       int regionHeight, float extraZDegrees, float fovDegrees, int mode);
float* createFisheyeLensMap(const FisheyeLens& lens, const RotationEntry& angles, int imageWidth, int imageHeight,
                            int panoWidth, int panoHeight, int regionX, int regionY, int regionWidth,
                            int regionHeight, float extraZDegrees, float fovDegrees, int mode);

class MultiLensMapSet {
 public:
  MultiLensMapSet() = default;
  MultiLensMapSet(const MultiLensMapSet&) = delete;
  MultiLensMapSet& operator=(const MultiLensMapSet&) = delete;

  // Reads lenses and rotations; a text whose count does not fit its tokens
  // leaves no lenses.
  void setOffset(const std::string& text);
  void setLenses(const std::vector<float>& cx, const std::vector<float>& cy, const std::vector<float>& radius,
                 const std::vector<float>& aboutX, const std::vector<float>& aboutY, const std::vector<float>& aboutZ,
                 const std::vector<int>& refWidths, const std::vector<int>& refHeights,
                 const std::vector<int>& lensTypes);
  void setSizes(const std::vector<int>& imageWidths, const std::vector<int>& imageHeights, int width, int height,
                int flag);
  void freeMaps() { maps_.clear(); }

  // Each build returns a map owned by the set, or null for a lens index out
  // of range (or missing image sizes).
  float* buildLensMap(int lens, int mode, int spread);
  float* buildRingWeight(int lens, int mode);
  float* buildColumnWeightAt210(int lens, int mode);
  float* buildColumnWeightAt150(int lens, int mode);
  float* buildCubeFace(int lens, int face, int mode);
  float* buildCubeFaceWithMatrix(int lens, int face, const cv::Mat& extraMatrix, int mode);
  float* buildCubeWeight(int lens, int face, int variant);
  float* buildCubeWeightAt210(int lens, int face);
  float* buildCubeWeightAt150(int lens, int face);

  const std::vector<FisheyeLens>& lenses() const { return lenses_; }
  const std::vector<RotationEntry>& rotations() const { return rotations_; }
  size_t mapCount() const { return maps_.size(); }

 private:
  bool hasLens(int lens) const;
  float* keep(float* map);
  float* newMap(size_t floats);
  float* columnWeight(int lens, int mode, float lo, float hi);
  float* cubeWeight(int lens, int face, float lo, float hi);

  int flag_ = 0;
  std::vector<FisheyeLens> lenses_;
  std::vector<RotationEntry> rotations_;
  std::vector<int> imageWidths_;
  std::vector<int> imageHeights_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::unique_ptr<float[]>> maps_;
};

}  // namespace kor
