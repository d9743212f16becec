#pragma once

// Nominal lens rotations per lens version (layout code), and the tables of
// six-lens ring rigs: rotation entries, lens records and overlap patches.

#include <cstdint>
#include <vector>

#include "ZidaDuzuvuvaViv/geometry/FisheyeLens.h"

namespace kor {

// Versions 0..12; a higher version leaves the lists empty.
void defaultLensRotations(std::vector<float>& aboutX, std::vector<float>& aboutY, std::vector<float>& aboutZ,
                          uint32_t version);

struct RigRotation {
  float aboutX = 0.0f;
  float aboutY = 0.0f;
  float aboutZ = 0.0f;
  int32_t index = 0;  // lens index
};

struct OverlapPatch {
  int32_t id = 0;     // first patch of its group
  int32_t view = 0;   // group index
  int32_t lensA = 0;
  int32_t lensB = 0;
  int32_t width = 300;
  int32_t height = 400;
  float fov = 30.0f;
  float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
  int64_t reserved[2] = {0, 0};
};

void rigLensRotations(std::vector<RigRotation>& out, uint32_t version);
void rigPairRotations(std::vector<RigRotation>& out, int32_t code);
void rigLensRecordsSideBySide(std::vector<FisheyeLens>& out, const std::vector<float>& cx, const std::vector<float>& cy,
                              const std::vector<float>& radius, const std::vector<int>& widths,
                              const std::vector<int>& heights, const std::vector<int>& lensTypes);
void rigLensRecords(std::vector<FisheyeLens>& out, const std::vector<float>& cx, const std::vector<float>& cy,
                    const std::vector<float>& radius, const std::vector<int>& widths, const std::vector<int>& heights,
                    const std::vector<int>& lensTypes);
// Versions 6 and 7, modes 0, 1, 2 and 6; anything else leaves the list empty.
void rigOverlapPatches(std::vector<OverlapPatch>& out, uint32_t version, int32_t mode);
// Twelve patches for version 9.
void rigSeamPatches(std::vector<OverlapPatch>& out, uint32_t version);

}  // namespace kor
