#pragma once

// Test helpers for the single-lens objects: an equidistant 200-degree lens
// of 96 pixels (alone in its frame, or the second of two side by side),
// bilinear sampling of a frame's planes as the GPU samples its textures,
// the frame's colour conversion, and a probe of the per-vertex objects'
// quaternion query.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "CameraModel/FisheyeModel.h"
#include "Media/test/frame_test_support.h"

struct AVFrame;

namespace zetrender {
class SequenceStabilizer;
class TextureFrame;
namespace test {
namespace single_lens {

// Lens `index` of a camera whose `count` lenses lie side by side in one
// frame, calibrated as cameras are (the second rolled by 180 degrees);
// `pitch` tilts it (degrees).
FisheyeImageModel Lens(int index, int count, float pitch = 0.0f);
std::shared_ptr<FisheyeModel> Model(int count, float pitch = 0.0f);
// Sphere directions into that lens: lens 0 looks along -z, the second of
// two along +z (the two-lens objects' turn of it).
glm::mat4 LensMatrix(int index, int count, float pitch = 0.0f);

// The colour (0..1, RGB) a program reads at frame coordinate `uv`: bilinear
// texels with clamped edges on every plane, converted by the frame's colour
// matrix for NV12 and planar YUV.
glm::vec3 SampleFrame(const AVFrame* frame, const TextureFrame& texture, const glm::vec2& uv);

// Largest channel difference (RGB) of two RGBA images over the unmasked pixels.
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<bool>* mask = nullptr);
// Unmasked pixels with a channel differing by more than `limit`.
int CountOver(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<bool>* mask, int limit);

// A free-footage stabilizer of a camera turning about y at 0.5 rad/s with
// gravity down, `sweep` ms a frame's read-out.
std::shared_ptr<SequenceStabilizer> TurningSequence(float sweep);

// Everything `body` writes to standard output and error.
std::string CaptureLog(const std::function<void()>& body);

// A per-vertex object whose quaternion query keeps the times it was asked
// for and answers `shorten` quaternions fewer than its stabilizer gave.
template <class Object>
class QueryProbe : public Object {
 public:
  using Object::Object;
  int shorten = 0;
  std::vector<double> lastTimes;

  std::vector<glm::quat> QueryQuaternions(SequenceStabilizer* s, const std::vector<double>& times) override {
    lastTimes = times;
    std::vector<glm::quat> q = Object::QueryQuaternions(s, times);
    q.resize(q.size() - std::min<size_t>(q.size(), size_t(shorten)));
    return q;
  }
};

}  // namespace single_lens
}  // namespace test
}  // namespace zetrender
