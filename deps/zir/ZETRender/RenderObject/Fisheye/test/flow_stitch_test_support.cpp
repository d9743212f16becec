/*
 * Makes smooth pseudo-random stitch maps, packs them as images for a frame, and evaluates the same
 * stitch on the CPU as a reference for drawn pixels. StitchImage evaluates StitchColour at each
 * output pixel centre, while RenderImage rasterises a sphere mesh, looks most maps up at its
 * vertices and interpolates the results. Both address the maps through MapAddress, filter them
 * with TexBiLinear at the uv map's size, fetch lens colours through Lenses, and finish with
 * Recover and a mix in which alpha 1 is the left lens. The maps are plain values, and an empty
 * colour adjustment map means no colour gain.
 */
#include "RenderObject/Fisheye/test/flow_stitch_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "RenderObject/SphericalRenderObject.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"

namespace zetrender {
namespace test {
namespace flow {

namespace {

const float kPi = 3.1415927f;

// A smooth periodic field from random harmonics.
struct Field {
  float a[4], phase[4];
  // Takes the generator by reference and draws eight numbers from it, so fields built one after
  // another from the same seed differ from each other.
  explicit Field(std::mt19937& rng) {
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int i = 0; i < 4; i++) {
      a[i] = d(rng);
      phase[i] = d(rng) * kPi;
    }
  }
  // roughly -1 .. 1
  float operator()(float u, float v) const {
    // Each term runs through a whole number of cycles as u goes from 0 to 1, so the field joins up
    // where the map wraps. The four terms bound it by 0.35 * 4 = 1.4, slightly beyond the usual
    // range.
    return 0.35f * (a[0] * std::sin(2 * kPi * u + phase[0]) + a[1] * std::cos(4 * kPi * u + phase[1]) * std::sin(kPi * v) +
                    a[2] * std::sin(kPi * v * 2 + phase[2]) + a[3] * std::sin(2 * kPi * u + 3 * kPi * v + phase[3]));
  }
};

// Calls value at the position each texel stands for. Columns use x / width, since the column after
// the last is column 0 again, and rows use y / (height - 1) to reach both poles: 24 by 13 ends at
// u = 23/24 and v = 1. A single row is given v = 0, which avoids dividing by zero.
template <typename F>
Map Fill(int width, int height, int channels, F value) {
  Map m;
  m.width = width;
  m.height = height;
  m.channels = channels;
  m.texels.resize(size_t(width) * height * channels);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const glm::vec4 t = value(float(x) / float(width), height > 1 ? float(y) / float(height - 1) : 0.0f);
      for (int c = 0; c < channels; c++) m.texels[(size_t(y) * width + x) * channels + c] = t[c];
    }
  }
  return m;
}

// Bilinear sample of one byte channel, clamped at the edges and scaled to 0 .. 1. step is the
// distance between neighbouring pixels in bytes and offset selects the channel within one. Texel
// centres lie at (i + 0.5) / w, so uv.x = 0.5 on a width of 4 gives 1.5, half of texel 1 and half
// of texel 2.
float Plane(const AVFrame* f, int plane, int w, int h, int step, int offset, const glm::vec2& uv) {
  const float x = std::min(std::max(uv.x * w - 0.5f, 0.0f), float(w - 1));
  const float y = std::min(std::max(uv.y * h - 0.5f, 0.0f), float(h - 1));
  // Truncation equals floor here because x and y were clamped to 0 or more. The second neighbour
  // is held at the last texel.
  const int x0 = int(x), y0 = int(y), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float fx = x - x0, fy = y - y0;
  auto at = [&](int xx, int yy) { return f->data[plane][yy * f->linesize[plane] + xx * step + offset] / 255.0f; };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

glm::vec3 Recover(const glm::vec3& value, const glm::vec3& scale) {
  return glm::clamp((value + 1.0f) * scale - 1.0f, 0.0f, 1.0f);
}

// Inverse of the positions used by Fill: u = k / 24 lands on the centre of column k, and v from 0
// to 1 runs from the centre of the first row to that of the last, 0.5/13 to 12.5/13 for 13 rows.
glm::vec2 MapAddress(const glm::vec2& uv, const glm::vec2& size) {
  return glm::vec2(uv.x + 0.5f / size.x, (uv.y * (size.y - 1.0f) + 0.5f) / size.y);
}

// Turns a panorama position into a direction, rotates it by r and converts it back into map
// coordinates. The vertical axis flips on the way: st.y = 1 is the +y pole, which is v = 0 in the
// map, so with an identity r (0.25, 0.25) becomes (0.25, 0.75).
glm::vec2 MapPlaneUv(const glm::vec2& st, const glm::mat4& r) {
  float phi = kPi * (1.0f - st.y), theta = 2.0f * kPi * st.x;
  glm::vec3 d(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta));
  d = glm::normalize(glm::vec3(r * glm::vec4(d, 1.0f)));
  // Rounding can leave a normalised component just beyond 1, for which acos would return NaN.
  phi = std::acos(std::min(std::max(d.y, -1.0f), 1.0f));
  theta = std::atan2(-d.x, d.z);
  // Puts theta in the range above 0 up to 2 pi. An angle of exactly 0 therefore yields u = 1
  // instead of 0, which reads the same column because TexBiLinear wraps in x.
  if (theta <= 0.0f) theta += 2.0f * kPi;
  return glm::clamp(glm::vec2(theta / (2.0f * kPi), phi / kPi), 0.0f, 1.0f);
}

// Rounds to the nearest level after clamping, so 0.5 gives 128.
uint8_t Byte(float v) { return uint8_t(std::lround(std::min(std::max(v, 0.0f), 1.0f) * 255.0f)); }

// The sphere vertex program's outputs.
struct Varyings {
  glm::vec2 uv, coordLeft, coordRight, adjust;
  glm::vec3 leftFusion, rightFusion;
  // Together with the sum below, this lets RenderImage interpolate a whole vertex output as a
  // weighted sum of three. Both list the members in declaration order, so a new member has to be
  // added to each.
  Varyings operator*(float w) const {
    return {uv * w, coordLeft * w, coordRight * w, adjust * w, leftFusion * w, rightFusion * w};
  }
  Varyings operator+(const Varyings& o) const {
    return {uv + o.uv,         coordLeft + o.coordLeft,   coordRight + o.coordRight,
            adjust + o.adjust, leftFusion + o.leftFusion, rightFusion + o.rightFusion};
  }
};

}  // namespace

// Channels the map doesn't have come back as 0, so a one-channel map carries its value in x.
// Coordinates are not checked; TexBiLinear wraps or clamps them first.
glm::vec4 Map::At(int x, int y) const {
  glm::vec4 t(0.0f);
  for (int c = 0; c < channels; c++) t[c] = texels[(size_t(y) * width + x) * channels + c];
  return t;
}

// Copies the texels as 4-byte floats, so the map may be dropped afterwards. Format 16 is written
// for one channel and 19 otherwise, and FromImage reads 19 as four channels, so maps should have
// one or four.
std::shared_ptr<ImageCPUData> Map::ToImage(int usage) const {
  auto image = std::make_shared<ImageCPUData>(uint64_t(texels.size() * 4), width, height, 1 == channels ? 16 : 19,
                                              usage);
  std::memcpy(image->Data(), texels.data(), texels.size() * 4);
  return image;
}

// Reads the image as tightly packed floats and copies them, which leaves the map independent of
// the image. Any format other than 16 is taken to hold four floats a texel.
Map FromImage(const ImageCPUData& image) {
  Map m;
  m.width = image.Width();
  m.height = image.Height();
  m.channels = 16 == image.Format() ? 1 : 4;
  const float* f = reinterpret_cast<const float*>(image.Data());
  m.texels.assign(f, f + size_t(m.width) * m.height * m.channels);
  return m;
}

Map ConstantMap(int width, int height, int channels, const glm::vec4& value) {
  return Fill(width, height, channels, [&](float, float) { return value; });
}

Map ScriptedUvMap(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  const Field f[4] = {Field(rng), Field(rng), Field(rng), Field(rng)};
  return Fill(width, height, 4, [&](float u, float v) {
    // With the field bounded by 1.4, the left x stays within 0.04 .. 0.46 and the right x within
    // 0.54 .. 0.96, so each coordinate keeps to its own half of the merged frame.
    return glm::vec4(0.25f + 0.15f * f[0](u, v), 0.5f + 0.38f * f[1](u, v), 0.75f + 0.15f * f[2](u, v),
                     0.5f + 0.38f * f[3](u, v));
  });
}

Map ScriptedAlphaMap(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  const Field f(rng);
  return Fill(width, height, 1, [&](float u, float v) {
    // The factor 1.8 drives the field into the clamp once it passes about 0.28 in either
    // direction, giving areas of one pure lens with smooth transitions between them.
    return glm::vec4(std::min(std::max(0.5f + 1.8f * f(u, v), 0.0f), 1.0f));
  });
}

Map ScriptedFusionMap(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  const Field f[3] = {Field(rng), Field(rng), Field(rng)};
  return Fill(width, height, 4, [&](float u, float v) {
    // The gains stay between 0.79 and 1.21, a separate field for each colour. The fourth channel
    // is dropped by the evaluation.
    return glm::vec4(1.0f + 0.15f * f[0](u, v), 1.0f + 0.15f * f[1](u, v), 1.0f + 0.15f * f[2](u, v), 0.0f);
  });
}

// Each map gets the usage number under which it is handed to the frame. The colour adjustment map
// is left out because the tests take it from the stitcher and use it only for the CPU side.
void Maps::AttachTo(FrameTextureData& frame) const {
  frame.AddImageData(uv.ToImage(2));
  frame.AddImageData(alpha.ToImage(3));
  frame.AddImageData(leftFusion.ToImage(8));
  frame.AddImageData(rightFusion.ToImage(9));
}

// Bilinear filtering built from four nearest fetches, with columns wrapping and rows clamped. size
// sets the filter grid and may differ from the map's own: a 1 by 1 fusion map is looked up with
// the uv map's size, and all four fetches then end on its single texel.
glm::vec4 TexBiLinear(const Map& map, const glm::vec2& c, const glm::vec2& size) {
  auto fetch = [&](const glm::vec2& t) {
    int x = int(std::floor(t.x * float(map.width)));
    // The remainder of a negative number is negative in C++, hence the second step: column -1 of
    // 24 becomes 23.
    x = ((x % map.width) + map.width) % map.width;
    const int y = std::min(std::max(int(std::floor(t.y * float(map.height))), 0), map.height - 1);
    return map.At(x, y);
  };
  const glm::vec2 texel = 1.0f / size;
  const glm::vec2 p = c * size;
  const glm::vec2 f = p - glm::floor(p);
  glm::vec2 i = p - f, w;
  for (int a = 0; a < 2; a++) {
    // Picks the lower of the two texel centres around the position. For p = 3.25 the centres are
    // 2.5 and 3.5, so i becomes 2 and the upper texel weighs 0.75; for p = 3.75 i stays 3 and the
    // weight is 0.25.
    if (f[a] < 0.5f) {
      i[a] -= 1.0f;
      w[a] = 0.5f + f[a];
    } else {
      w[a] = f[a] - 0.5f;
    }
  }
  const glm::vec2 base = (i + 0.5f) * texel;
  const glm::vec4 q00 = fetch(base), q10 = fetch(base + glm::vec2(texel.x, 0.0f));
  const glm::vec4 q01 = fetch(base + glm::vec2(0.0f, texel.y)), q11 = fetch(base + texel);
  return glm::mix(glm::mix(q00, q10, w.x), glm::mix(q01, q11, w.x), w.y);
}

glm::vec2 SizeOf(const AVFrame* f) { return glm::vec2(float(f->width), float(f->height)); }

glm::vec4 SampleRgba(const AVFrame* f, const glm::vec2& uv) {
  glm::vec4 c;
  for (int k = 0; k < 4; k++) c[k] = Plane(f, 0, f->width, f->height, 4, k, uv);
  return c;
}

// Chroma planes have half the width and height but are sampled at the same normalised uv. NV12
// keeps both chroma values interleaved in plane 1, two bytes apart; otherwise they come from
// planes 1 and 2. The offset is subtracted before the matrix, and the trailing 1 lets the matrix
// add a constant.
glm::vec4 SamplePlanar(const AVFrame* f, const glm::mat4& matrix, float offset, const glm::vec2& uv) {
  const bool nv12 = AV_PIX_FMT_NV12 == f->format;
  const int cw = f->width / 2, ch = f->height / 2;
  const float y = Plane(f, 0, f->width, f->height, 1, 0, uv);
  const float cb = Plane(f, 1, cw, ch, nv12 ? 2 : 1, 0, uv);
  const float cr = nv12 ? Plane(f, 1, cw, ch, 2, 1, uv) : Plane(f, 2, cw, ch, 1, 0, uv);
  return matrix * glm::vec4(y, cb - offset, cr - offset, 1.0f);
}

// Both lenses use one fetch on the shared image, so the coordinates alone decide which half is
// read.
Lenses MergedLenses(LensFetch merged, const glm::vec2& size) {
  const glm::vec2 half = 0.5f / size;
  auto fetch = [merged, half](const glm::vec2& c) { return merged(c + half); };
  return {fetch, fetch};
}

Lenses TwoTextureLenses(LensFetch left, const glm::vec2& leftSize, LensFetch right, const glm::vec2& rightSize) {
  const glm::vec2 halfLeft = 0.5f / leftSize, halfRight = 0.5f / rightSize;
  return {[left, halfLeft](const glm::vec2& c) { return left(glm::vec2(2.0f * c.x, c.y) + halfLeft); },
          [right, halfRight](const glm::vec2& c) { return right(glm::vec2(2.0f * (c.x - 0.5f), c.y) + halfRight); }};
}

// Evaluates one flat panorama fragment and returns the colour on a 0 .. 255 scale.
glm::vec3 StitchColour(const Maps& maps, const Lenses& lenses, const glm::mat4& r, const glm::vec2& st) {
  const glm::vec2 size(float(maps.uv.width), float(maps.uv.height));
  const glm::vec2 uv = MapAddress(MapPlaneUv(st, r), size);
  const glm::vec3 leftFusion = glm::vec3(TexBiLinear(maps.leftFusion, uv, size));
  const glm::vec3 rightFusion = glm::vec3(TexBiLinear(maps.rightFusion, uv, size));
  const glm::vec4 lookup = TexBiLinear(maps.uv, uv, size);
  const float alpha = TexBiLinear(maps.alpha, uv, size).x;
  glm::vec4 c1 = lenses.left(glm::vec2(lookup.x, lookup.y)), c2 = lenses.right(glm::vec2(lookup.z, lookup.w));
  float a1 = 1.0f, a2 = 1.0f;
  if (!maps.colorAdjust.texels.empty()) {
    // The colour gain is looked up at the lens coordinate just read from the uv map, not at the
    // panorama position, so it belongs to a place in the lens image.
    a1 = TexBiLinear(maps.colorAdjust, glm::vec2(lookup.x, lookup.y), size).x;
    a2 = TexBiLinear(maps.colorAdjust, glm::vec2(lookup.z, lookup.w), size).x;
  }
  // The colour gain multiplies the lens colour before the fusion gain; swapping them would change
  // the result, since Recover is not a plain product and also clamps.
  const glm::vec3 left = Recover(glm::vec3(c1) * a1, leftFusion), right = Recover(glm::vec3(c2) * a2, rightFusion);
  return glm::mix(right, left, alpha) * 255.0f;
}

std::vector<uint8_t> StitchImage(const Maps& maps, const Lenses& lenses, const glm::mat4& r, int width, int height) {
  std::vector<uint8_t> out(size_t(width) * height * 4);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const glm::vec3 c = StitchColour(maps, lenses, r, glm::vec2((x + 0.5f) / width, (y + 0.5f) / height)) / 255.0f;
      uint8_t* p = &out[(size_t(y) * width + x) * 4];
      p[0] = Byte(c.r);
      p[1] = Byte(c.g);
      p[2] = Byte(c.b);
      p[3] = 255;
    }
  }
  return out;
}

// Software version of drawing the sphere: transform and look up at the vertices, rasterise with a
// depth test, then shade each pixel that was hit. covered must not be null; it is set only for
// pixels away from the outline, and missed pixels stay zero in the result.
std::vector<uint8_t> RenderImage(const Maps& maps, const Lenses& lenses, float radius, uint32_t slices,
                                 uint32_t stacks, const glm::mat4& mvp, int width, int height,
                                 std::vector<bool>* covered) {
  Oryol::VertexLayout layout;
  layout.Add(Oryol::VertexAttr::Position, Oryol::VertexFormat::Float3);
  layout.Add(Oryol::VertexAttr::TexCoord0, Oryol::VertexFormat::Float2);
  MeshAndData mesh = BuildSphere(radius, slices, stacks, layout, 0, ImageLayout::HORIZONTAL_MERGED, glm::mat4(1.0f));
  const uint8_t* bytes = static_cast<const uint8_t*>(mesh.Data.Data());
  const float* vertices = reinterpret_cast<const float*>(bytes + mesh.Setup.VertexDataOffset);
  const uint16_t* indices = reinterpret_cast<const uint16_t*>(bytes + mesh.Setup.IndexDataOffset);
  const glm::vec2 size(float(maps.uv.width), float(maps.uv.height));
  const bool adjust = !maps.colorAdjust.texels.empty();

  // the vertex program, then window positions
  std::vector<Varyings> varyings;
  std::vector<glm::vec3> window;
  for (int n = 0; n < mesh.Setup.NumVertices; n++) {
    // Five floats a vertex, matching the layout above: three for position, then two for the
    // texture coordinate.
    const float* v = vertices + 5 * n;
    const glm::vec4 clip = mvp * glm::vec4(v[0], v[1], v[2], 1.0f);
    // Clip y of -1 maps to window y 0, so the first row of the result is the bottom of the view.
    window.push_back(glm::vec3((clip.x / clip.w + 1.0f) * 0.5f * width, (clip.y / clip.w + 1.0f) * 0.5f * height,
                               clip.z / clip.w));
    Varyings out;
    // Shifts the mesh by half a turn. The sum may exceed 1, as 0.75 becomes 1.25, and is left so:
    // TexBiLinear wraps at the fetch, whereas wrapping here would make u jump inside a triangle.
    out.uv = MapAddress(glm::vec2(v[3] + 0.5f, v[4]), size);
    out.leftFusion = glm::vec3(TexBiLinear(maps.leftFusion, out.uv, size));
    out.rightFusion = glm::vec3(TexBiLinear(maps.rightFusion, out.uv, size));
    const glm::vec4 lookup = TexBiLinear(maps.uv, out.uv, size);
    out.coordLeft = glm::vec2(lookup.x, lookup.y);
    out.coordRight = glm::vec2(lookup.z, lookup.w);
    out.adjust = adjust ? glm::vec2(TexBiLinear(maps.colorAdjust, out.coordLeft, size).x,
                                    TexBiLinear(maps.colorAdjust, out.coordRight, size).x)
                        : glm::vec2(1.0f);
    varyings.push_back(out);
  }
  // Starts behind the far plane, whose depth is 1, so the first triangle to reach a pixel is
  // accepted.
  std::vector<float> depth(size_t(width) * height, 2.0f);
  std::vector<Varyings> pixels(size_t(width) * height);
  std::vector<bool> hit(size_t(width) * height, false);
  for (int t = 0; t + 2 < mesh.Setup.NumIndices; t += 3) {
    const uint16_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    const glm::vec3 &a = window[i0], &b = window[i1], &c = window[i2];
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    // Skipping an area of exactly 0 also keeps collapsed triangles out of the divisions below.
    if (area >= 0.0f) continue;  // front faces wind clockwise; back faces are culled
    const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x})))),
              x1 = std::min(width - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y})))),
              y1 = std::min(height - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; y++) {
      for (int x = x0; x <= x1; x++) {
        const glm::vec2 p(x + 0.5f, y + 0.5f);
        // Barycentric weights; inside the triangle numerator and area are both negative, so they
        // come out positive. They are linear in window space with no perspective correction, which
        // is exact when clip w is equal at the three vertices, as under an orthographic camera.
        const float w0 = ((b.x - p.x) * (c.y - p.y) - (c.x - p.x) * (b.y - p.y)) / area;
        const float w1 = ((c.x - p.x) * (a.y - p.y) - (a.x - p.x) * (c.y - p.y)) / area;
        const float w2 = 1.0f - w0 - w1;
        if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
        const float z = w0 * a.z + w1 * b.z + w2 * c.z;
        const size_t n = size_t(y) * width + x;
        if (z > depth[n]) continue;
        depth[n] = z;
        hit[n] = true;
        pixels[n] = varyings[i0] * w0 + varyings[i1] * w1 + varyings[i2] * w2;
      }
    }
  }
  // the fragment program
  std::vector<uint8_t> out(size_t(width) * height * 4, 0);
  covered->assign(size_t(width) * height, false);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const size_t n = size_t(y) * width + x;
      if (!hit[n]) continue;
      // A pixel counts as covered only if its whole 3 by 3 neighbourhood was hit, so the outline,
      // where two rasterisers may disagree, is left out of the comparison.
      bool inside = true;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          const int xx = x + dx, yy = y + dy;
          inside = inside && xx >= 0 && yy >= 0 && xx < width && yy < height && hit[size_t(yy) * width + xx];
        }
      (*covered)[n] = inside;
      const Varyings& v = pixels[n];
      const glm::vec4 left = lenses.left(v.coordLeft) * v.adjust.x, right = lenses.right(v.coordRight) * v.adjust.y;
      // Unlike the uv, fusion and colour maps, alpha is looked up per pixel at the interpolated
      // uv, so the seam isn't limited to the vertex grid.
      const float alpha = TexBiLinear(maps.alpha, v.uv, size).x;
      const glm::vec3 c =
          glm::mix(Recover(glm::vec3(right), v.rightFusion), Recover(glm::vec3(left), v.leftFusion), alpha);
      out[4 * n] = Byte(c.r);
      out[4 * n + 1] = Byte(c.g);
      out[4 * n + 2] = Byte(c.b);
      out[4 * n + 3] = 255;
    }
  }
  return out;
}

// Largest difference in red, green or blue; alpha is ignored. An empty mask compares all pixels.
// where receives the first pixel with the worst difference and is not written when there is none,
// so callers should initialise it.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<bool>& mask,
                  size_t* where) {
  int worst = 0;
  for (size_t n = 0; 4 * n < a.size() && 4 * n < b.size(); n++) {
    if (!mask.empty() && !mask[n]) continue;
    for (int c = 0; c < 3; c++) {
      const int d = std::abs(int(a[4 * n + c]) - int(b[4 * n + c]));
      if (d > worst) {
        worst = d;
        if (where) *where = n;
      }
    }
  }
  return worst;
}

}  // namespace flow
}  // namespace test
}  // namespace zetrender
