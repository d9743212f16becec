#pragma once

// Test helpers for the two-lens objects: a small camera of two 96-pixel
// lenses (one frame side by side, or a frame per lens) with smooth
// content, its CPU sampling and lens projection, a rim-masked PSNR and a
// stabilizer with a fixed quarter turn.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "CameraModel/FisheyeModel.h"
#include "Engine/Base/Camera.h"
#include "Engine/Render/RenderObject.h"
#include "Media/test/frame_test_support.h"
#include "Stabilization/Stabilizer.h"

struct AVFrame;

namespace zetrender {
namespace test {
namespace two_lens {

const int kLens = 96;  // lens image side, pixels

// Both lenses side by side in one 2 kLens x kLens frame (the offset a
// camera gives, also for one texture per lens).
std::shared_ptr<FisheyeModel> Model(uint32_t blend, bool narrowing);
// Red across, green down, blue 40 for the first lens and 210 the second.
uint8_t Texel(int lens, int x, int y, int c);
// RGBA frame of `lenses` lens images from `firstLens` on.
std::shared_ptr<AVFrame> LensFrame(int firstLens, int lenses);
// NV12 or YUV 4:2:0 (limited range) frame of both lenses: luma across,
// chroma down.
std::shared_ptr<AVFrame> PlanarFrame(int format);
// Bilinear sample of a lens image at its own normalized coordinates.
float Sample(int lens, const glm::vec2& uv, int c);
// Bilinear sample (0..1) of one 8-bit plane of a frame, w x h samples of
// `step` bytes (the one `offset` bytes into it), at texture coordinates
// (u, v) as GL samples them: texel centres at (i + 0.5) / w, edges clamped.
float PlaneSample(const AVFrame* f, int plane, int w, int h, int step, int offset, float u, float v);
// Where sphere direction `p` falls in lens `lens`'s own image (normalized,
// pixel i at i / w, as the stitcher's maps hold it).
glm::vec2 LensCoordinate(int lens, const glm::vec3& p);
// The same as the GL texture coordinate of that position (texel i's
// centre at (i + 0.5) / w).
glm::vec2 LensTextureCoordinate(int lens, const glm::vec3& p);
// Within 3 pixels of a lens circle (rays beyond a lens's field land there).
bool NearRim(const glm::vec2& uv);
// PSNR (RGB) over the pixels not marked.
double MaskedPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<bool>& mask);

// Draws the object (already Init'ed) seen by `camera` into a pooled w x h
// pass with depth and reads it back, GL's bottom row first.
std::vector<uint8_t> DrawSeenBy(RenderContext& rc, Oryol::RenderObject& object, Oryol::Camera& camera, int width,
                                int height);

// A quarter turn about x at every time.
class TurningStabilizer : public Stabilizer {
 public:
  bool LoadData() override { return true; }
  bool ReloadData() override { return true; }
  glm::mat4 GetStabilizerMatrix(double) override { return turn(); }
  glm::quat GetStabilizerQuaternion(double) override { return glm::quat_cast(turn()); }
  glm::quat GetFilteredQuaternion(double) override { return glm::quat_cast(turn()); }
  glm::quat GetCorrectionQuaternion(double) override { return glm::quat(1, 0, 0, 0); }
  glm::mat4 GetFilteredMatrix(double) override { return turn(); }
  glm::mat4 GetCorrectionMatrix(double) override { return glm::mat4(1.0f); }
  double VideoTimeToGyroTime(double videoTimeMs) override { return videoTimeMs; }
  void SetStabType(StabType) override {}
  StabType GetStabType() override { return kFreeFootage; }
  bool CheckUpdated(int known, int& current) override {
    current = 1;
    return known != 1;
  }
  static glm::mat4 turn();
};

}  // namespace two_lens
}  // namespace test
}  // namespace zetrender
