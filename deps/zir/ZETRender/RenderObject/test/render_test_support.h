#pragma once

// Test helpers for the projection objects: frames made from CPU planes
// through the frame loaders, a full-screen object drawing NormalProgram,
// drawing an object into a pooled pass and reading it back, a stabilizer
// with a fixed turn, and image comparisons.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/MediaTextureGroup.h"
#include "Media/test/frame_test_support.h"
#include "RenderObject/TextureRenderObject.h"
#include "Stabilization/Stabilizer.h"

struct AVFrame;

namespace Oryol {
class Camera;
}

namespace zetrender {
namespace test {

// One frame's textures, kept alive with the group they belong to.
struct TestFrame {
  std::vector<std::shared_ptr<TextureFrame>> frames;
  std::shared_ptr<MediaTextureGroup> group;
  std::shared_ptr<FrameTextureData> data() const { return group->GetSingleFrameTexture(); }
};
// Uploads the decoded frames through the loaders and wraps them as one
// frame of `frames.size()` image textures, each with its sample.
TestFrame MakeTestFrame(RenderContext& rc, const std::vector<std::shared_ptr<AVFrame>>& frames, int needGpuSync = 0);

// A full-screen quad through the variants of one program family (by
// default NormalProgram), identity transforms; counts its parameter calls.
class FullScreenObject : public TextureRenderObject {
 public:
  explicit FullScreenObject(std::map<std::string, Oryol::ShaderSetup> setups, int requiredTextures = 1,
                            const std::string& name = "FullScreenObject");
  int InitResources() override;
  int RequiredTextureCount() override { return requiredTextures_; }
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override;
  void UpdateTextureParams(MediaTexture* mediaTexture) override;
  std::map<std::string, Oryol::ShaderSetup> ShaderSetups() override { return setups_; }

  std::vector<int> updatedFlags;  // frameUpdated of each UpdateParams
  int textureParamCalls = 0;
  int texFormatSlot = 0;

 private:
  std::map<std::string, Oryol::ShaderSetup> setups_;
  int requiredTextures_;
};

// NormalProgram's variants keyed by pixel-format key (the given keys).
std::map<std::string, Oryol::ShaderSetup> NormalProgramSetups(const std::vector<std::string>& keys = {"RGB", "NV12", "YUV", "OES"});

// Draws the object (already Init'ed) into a pooled w x h pass cleared to
// (1, 0, 1, 1) and reads it back, GL's bottom row first; seen by `camera`,
// by default an identity orthographic one.
std::vector<uint8_t> DrawAndRead(RenderContext& rc, Oryol::RenderObject& object, int width, int height,
                                 Oryol::Camera* camera = nullptr);

// A fixed rotation at every time.
class FixedStabilizer : public Stabilizer {
 public:
  explicit FixedStabilizer(const glm::mat4& m) : m_(m) {}
  bool LoadData() override { return true; }
  bool ReloadData() override { return true; }
  glm::mat4 GetStabilizerMatrix(double) override { return m_; }
  glm::quat GetStabilizerQuaternion(double) override { return glm::quat_cast(m_); }
  glm::quat GetFilteredQuaternion(double) override { return glm::quat(1, 0, 0, 0); }
  glm::quat GetCorrectionQuaternion(double) override { return glm::quat(1, 0, 0, 0); }
  glm::mat4 GetFilteredMatrix(double) override { return glm::mat4(1.0f); }
  glm::mat4 GetCorrectionMatrix(double) override { return glm::mat4(1.0f); }
  double VideoTimeToGyroTime(double videoTimeMs) override { return videoTimeMs; }
  void SetStabType(StabType) override {}
  StabType GetStabType() override { return kFreeFootage; }
  bool CheckUpdated(int, int& current) override {
    current = 0;
    return false;
  }

 private:
  glm::mat4 m_;
};

// GL's bilinear filter with clamped edges over an RGBA frame at texture
// coordinate (s, t); t = 0 is the frame's first row.
glm::dvec3 Bilinear(const AVFrame* f, double s, double t);
// The equirectangular texture coordinate of a direction (the sphere frame,
// +y up), the azimuth in (0, 2 pi].
glm::dvec2 DirectionToEqui(const glm::dvec3& d);

// Peak signal-to-noise ratio of two RGBA images (RGB channels), in dB.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace test
}  // namespace zetrender
