#pragma once

// Test helpers for the optical-flow stitch objects: float maps as the
// stitcher attaches them (smooth scripted ones from a seed), and a float
// CPU evaluation of the map-driven programs, per output pixel of the flat
// panorama and per vertex then interpolated for the sphere.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "Base/MediaTextureGroup.h"
#include "Engine/Base/Camera.h"

struct AVFrame;

namespace zetrender {
namespace test {
namespace flow {

// A float image, row 0 first; `channels` floats a texel.
struct Map {
  int width = 0, height = 0, channels = 1;
  std::vector<float> texels;
  glm::vec4 At(int x, int y) const;
  // The image as a frame's CPU image of `usage`.
  std::shared_ptr<ImageCPUData> ToImage(int usage) const;
};

// A frame's CPU image of 1 (format 16) or 4 floats a texel.
Map FromImage(const ImageCPUData& image);
Map ConstantMap(int width, int height, int channels, const glm::vec4& value);
// Smooth in longitude (periodic) and latitude, from `seed`: lens
// coordinates inside each lens's half of the merged frame; weights that
// reach 0 and 1 on plateaus; gains between 0.85 and 1.15.
Map ScriptedUvMap(int width, int height, uint32_t seed);
Map ScriptedAlphaMap(int width, int height, uint32_t seed);
Map ScriptedFusionMap(int width, int height, uint32_t seed);

struct Maps {
  Map uv, alpha, leftFusion, rightFusion;
  Map colorAdjust;  // empty: the colour adjust flag is off
  // Adds the four maps to the frame (usages 2, 3, 8, 9).
  void AttachTo(FrameTextureData& frame) const;
};

// The programs' bilinear read of a nearest-filtered, u-repeated, v-clamped
// map with texel spacing `size`.
glm::vec4 TexBiLinear(const Map& map, const glm::vec2& c, const glm::vec2& size);

// A lens colour (0..1, RGBA) at a merged-frame coordinate, already split
// for one texture per lens by the caller.
using LensFetch = std::function<glm::vec4(const glm::vec2& merged)>;
struct Lenses {
  LensFetch left, right;  // at the coordinate of the UV look-up map
};
// A frame's size in texels (its first plane).
glm::vec2 SizeOf(const AVFrame* frame);
// Bilinear (clamped) RGBA of an RGBA frame.
glm::vec4 SampleRgba(const AVFrame* frame, const glm::vec2& uv);
// The frame's colour matrix on bilinear samples of an NV12 or YUV 4:2:0
// frame's planes.
glm::vec4 SamplePlanar(const AVFrame* frame, const glm::mat4& matrix, float offset, const glm::vec2& uv);
// Fetches of one merged frame, or of one frame per lens, of `size` texels:
// a look-up value holds lens pixel index / size, read at that texel's
// centre.
Lenses MergedLenses(LensFetch merged, const glm::vec2& size);
Lenses TwoTextureLenses(LensFetch left, const glm::vec2& leftSize, LensFetch right, const glm::vec2& rightSize);

// The flat program's colour (0..255) at plane coordinate (s, t) with the
// sampling rotation `r`.
glm::vec3 StitchColour(const Maps& maps, const Lenses& lenses, const glm::mat4& r, const glm::vec2& st);
// The flat panorama, GL's bottom row first, RGBA.
std::vector<uint8_t> StitchImage(const Maps& maps, const Lenses& lenses, const glm::mat4& r, int width, int height);

// The sphere of (radius, slices, stacks) drawn through `mvp` (back faces
// culled, nearest depth), its map values per vertex and interpolated.
// `covered` marks pixels inside the sphere's outline by at least a pixel.
std::vector<uint8_t> RenderImage(const Maps& maps, const Lenses& lenses, float radius, uint32_t slices,
                                 uint32_t stacks, const glm::mat4& mvp, int width, int height,
                                 std::vector<bool>* covered);

// Largest channel difference (RGB) over the pixels marked (all when
// `mask` is empty), and the pixel where it is.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<bool>& mask,
                  size_t* where = nullptr);

}  // namespace flow
}  // namespace test
}  // namespace zetrender
