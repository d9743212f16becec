/*
 * Builds fixed geometry tables for multi-lens cameras: nominal rotation angles in degrees, lens
 * records assembled from parallel lists, and small tilted view patches between neighbouring
 * lenses. A version, code or mode number selects most tables, and an unsupported number gives an
 * empty list rather than an error. The output list is cleared before it is filled, so nothing from
 * an earlier call survives. No state is kept between calls, so they can come in any order.
 */
#include "ZidaDuzuvuvaViv/geometry/LensRotations.h"

#include <algorithm>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

namespace kor {

// The three lists run in parallel: entry i of x, y and z together describes lens i, so a new case
// must fill them to equal length. Clearing them first is what makes the default branch return
// empty lists.
void defaultLensRotations(std::vector<float>& x, std::vector<float>& y, std::vector<float>& z, uint32_t version) {
  x.clear();
  y.clear();
  z.clear();
  switch (version) {
    case 0: case 1: x = {0, 0}; y = {0, 0}; z = {0, 0}; break;
    case 2: case 3: case 9: x = {0, 180}; y = {0, 0}; z = {0, 0}; break;
    case 4: case 5: x = {90, 90}; y = {0, 0}; z = {0, 0}; break;
    case 6: x.assign(6, 180); y.assign(6, 0); z = {0, -60, -120, -180, -240, -300}; break;
    case 7: case 8: x.assign(6, 0); y.assign(6, 0); z = {0, 60, 120, 180, 240, 300}; break;
    case 10: x.assign(8, 0); y.assign(8, 0); z = {0, 45, 90, 135, 180, 225, 270, 315}; break;
    case 11: x = {90, -90}; y = {0, 0}; z = {0, 180}; break;
    case 12: x = {180, 0}; y = {0, 0}; z = {0, 0}; break;
    default: break;
  }
}

void rigLensRotations(std::vector<RigRotation>& out, uint32_t version) {
  out.clear();
  // The angles repeat those of defaultLensRotations for versions 6, 7 and 8, so a change there has
  // to be made here too. Version 6 steps backwards around Z with the lens flipped about X: k = 2
  // gives {180, 0, -120}.
  if (version == 6) {
    for (int k = 0; k < 6; ++k) out.push_back({180.0f, 0.0f, -60.0f * k, k});
  } else if (version == 7 || version == 8) {
    for (int k = 0; k < 6; ++k) out.push_back({0.0f, 0.0f, 60.0f * k, k});
  }
}

void rigPairRotations(std::vector<RigRotation>& out, int32_t code) {
  out.clear();
  switch (code) {
    case 9:
      for (int k = 0; k < 6; ++k) out.push_back({180.0f, 0.0f, -60.0f * k, k});
      break;
    // Five entries for four indices: index 0 appears first and again last with a different
    // rotation, so index cannot serve as a unique key here.
    case 7:
      out = {{180, 0, 0, 0}, {180, 0, -90, 1}, {180, 0, -180, 2}, {180, 0, -270, 3}, {0, -90, 180, 0}};
      break;
    case 0:
    case 6:
      out = {{0, 0, 0, 0}, {90, -120, 0, 1}, {-240, 0, 0, 2}};
      break;
    default:
      break;
  }
}

namespace {

void lensRecords(std::vector<FisheyeLens>& out, const std::vector<float>& cx, const std::vector<float>& cy,
                 const std::vector<float>& radius, const std::vector<int>& widths, const std::vector<int>& heights,
                 const std::vector<int>& lensTypes, int layout) {
  out.clear();
  // The shortest list sets the number of records, so surplus entries in longer lists are ignored
  // and one empty list gives no records.
  const size_t n = std::min({cx.size(), cy.size(), radius.size(), widths.size(), heights.size(), lensTypes.size()});
  for (size_t j = 0; j < n; ++j) {
    FisheyeLens lens;
    lens.cx = cx[j];
    lens.cy = cy[j];
    lens.radius = radius[j];
    lens.refWidth = widths[j];
    lens.refHeight = heights[j];
    lens.lensType = lensTypes[j];
    lens.fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(lensTypes[j]));
    lens.param0 = 2048;
    lens.param1 = 1024;
    lens.layout = layout;
    out.push_back(lens);
  }
}

// Starts from the identity matrix that OverlapPatch holds by default. Azimuth is applied before
// elevation, and swapping the two calls would give a different matrix because rotations about
// different axes do not commute.
OverlapPatch patchAt(float azimuth, float elevation) {
  OverlapPatch p;
  rotateZ(azimuth, p.rotation);
  rotateY(elevation, p.rotation);
  return p;
}

}  // namespace

void rigLensRecordsSideBySide(std::vector<FisheyeLens>& out, const std::vector<float>& cx, const std::vector<float>& cy,
                              const std::vector<float>& radius, const std::vector<int>& widths,
                              const std::vector<int>& heights, const std::vector<int>& lensTypes) {
  lensRecords(out, cx, cy, radius, widths, heights, lensTypes, 2);
}

void rigLensRecords(std::vector<FisheyeLens>& out, const std::vector<float>& cx, const std::vector<float>& cy,
                    const std::vector<float>& radius, const std::vector<int>& widths, const std::vector<int>& heights,
                    const std::vector<int>& lensTypes) {
  lensRecords(out, cx, cy, radius, widths, heights, lensTypes, 1);
}

void rigOverlapPatches(std::vector<OverlapPatch>& out, uint32_t version, int32_t mode) {
  out.clear();
  if (version != 6 && version != 7) return;
  // Adds one group of five patches at elevations 70, 35, 0, -35 and -70 degrees. The five share id
  // 5 * group, the position of the group's first patch in the list, which holds only while groups
  // are added in order from 0. The modulo closes the ring, so lens 5 is paired with lens 0.
  auto add = [&](int group, int lensA, float azimuth) {
    for (int j = 0; j < 5; ++j) {
      OverlapPatch p = patchAt(azimuth, 70.0f - 35.0f * j);
      p.id = 5 * group;
      p.view = group;
      p.lensA = lensA;
      p.lensB = (lensA + 1) % 6;
      out.push_back(p);
    }
  };
  switch (mode) {
    case 0: for (int b = 0; b < 6; ++b) add(b, b, -30.0f - 60.0f * b); break;
    case 1: for (int b = 0; b < 6; ++b) add(b, b, -60.0f - 60.0f * b); break;
    case 2: for (int b = 0; b < 6; ++b) add(b, b, -60.0f * b); break;
    case 6:
      // Three groups per lens, 30 degrees apart: g = 4 gives lens 1 at -90. The last group of one
      // lens and the first of the next share an azimuth, as g = 2 and g = 3 both give -60, but
      // differ in lensA.
      for (int g = 0; g < 18; ++g) add(g, g / 3, -30.0f * (g % 3) - 60.0f * (g / 3));
      break;
    default: break;
  }
}

void rigSeamPatches(std::vector<OverlapPatch>& out, uint32_t version) {
  out.clear();
  if (version != 9) return;
  for (int k = 0; k < 6; ++k) {
    for (int side = 0; side < 2; ++side) {
      OverlapPatch p = patchAt(-30.0f - 60.0f * k, side == 0 ? 45.0f : -45.0f);
      // Here id is unique per patch, 0 to 11 in list order, unlike the shared group id in
      // rigOverlapPatches.
      p.id = 2 * k + side;
      p.lensA = k;
      p.lensB = (k + 1) % 6;
      p.view = 0;
      out.push_back(p);
    }
  }
}

}  // namespace kor
