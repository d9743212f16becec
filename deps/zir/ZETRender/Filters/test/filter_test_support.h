#pragma once

// Test helpers for the filters: RGBA images on the CPU, uploads as
// textures, one filter pass into a pooled target read back, GL-style
// bilinear clamp-to-edge sampling for CPU references, and look-up maps
// written as PNG.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Render/RenderPassPool.h"
#include "Filters/FilterObject.h"
#include "Media/test/frame_test_support.h"

namespace zetrender {
namespace test {

// Rows bottom first (texture row 0 first), 4 bytes a pixel.
struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  uint8_t* at(int x, int y) { return &px[(size_t(y) * width + x) * 4]; }
  const uint8_t* at(int x, int y) const { return &px[(size_t(y) * width + x) * 4]; }
};

struct Vec4 {
  float r, g, b, a;
};

Rgba MakeImage(int width, int height);
// A smooth colour gradient with varying alpha.
Rgba Gradient(int width, int height, int seed = 0);
Rgba Flat(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// The first frame of the generated camera file (KOR_FIXTURE_FOOTAGE)
// as RGBA through swscale, rows bottom first.
Rgba FixtureFrame();

// A linear, clamp-to-edge RGBA8 texture with row 0 of the image as row 0.
Oryol::Id Upload(RenderContext& rc, const Rgba& image);

// One Render of the filter into a w x h pooled target, read back.
Rgba RenderFilter(RenderContext& rc, FilterObject& filter, int width, int height);

// GL's linear filtering at texture coordinate (u, v), clamp to edge, in 0..1.
Vec4 SampleBilinear(const Rgba& image, float u, float v);
// The texture coordinate of pixel (x, y)'s centre.
inline float Tc(int i, int n) { return (i + 0.5f) / n; }

// Writes the image as PNG (first row of the file = row 0 of the image).
void WritePng(const std::string& path, const Rgba& image);
// A fresh folder under the temp directory, with a trailing '/'.
std::string TempFolder(const std::string& name);

// Largest channel difference, over the channels mask (bit 3 = alpha).
int MaxDiff(const Rgba& a, const Rgba& b, unsigned channels = 0xF);
// Largest difference to a per-pixel float reference (0..1, clamped first).
int MaxDiff(const Rgba& a, const std::vector<Vec4>& ref, unsigned channels = 0xF);

// Opens a filter's draw state to the tests.
template <class F>
class Exposed : public F {
 public:
  using F::F;
  using F::drawState_;
};

// Standard output and error written while `body` runs (the program log's
// info lines go to one, errors to the other).
std::string CaptureLog(const std::function<void()>& body);

}  // namespace test
}  // namespace zetrender
