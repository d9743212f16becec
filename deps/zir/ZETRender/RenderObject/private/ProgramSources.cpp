#include "RenderObject/private/ProgramSources.h"

#include <map>

namespace zetrender {

namespace {

const char* kVersion =
    "#version 330\n"
    "#ifdef GL_ARB_shading_language_420pack\n"
    "#extension GL_ARB_shading_language_420pack : require\n"
    "#endif\n";

// Desktop GL has no external images: there the OES samplers are plain 2-D
// samplers, so the variant still compiles.
const char* kOesExtension =
    "#if defined(GL_OES_EGL_image_external_essl3)\n"
    "#extension GL_OES_EGL_image_external_essl3 : enable\n"
    "#elif defined(GL_OES_EGL_image_external)\n"
    "#extension GL_OES_EGL_image_external : enable\n"
    "#else\n"
    "#define samplerExternalOES sampler2D\n"
    "#endif\n";

const char* GlslType(int type) {
  switch (type) {
    case 2: return "sampler3D";
    case 4: return "samplerExternalOES";
    default: return "sampler2D";
  }
}

// The fragment header: version, extensions, the variant's samplers in slot
// order and one colour function per main sampler, `Sample<main>(t)`.
std::string FragmentPrelude(const std::string& key, const std::vector<ProgramSampler>& samplers) {
  std::string out = kVersion;
  if ("OES" == key) out += kOesExtension;
  out += "uniform vec4 TexFormatParam[5];\n";
  std::vector<std::string> mains;
  for (const ProgramSampler& s : samplers) {
    if (Oryol::ShaderStage::FS != s.stage) continue;
    out += std::string("uniform ") + GlslType(s.type) + " " + s.name + ";\n";
    if (s.name.rfind("samplerImage", 0) == 0 && s.name.find("_sub") == std::string::npos) mains.push_back(s.name);
  }
  for (const std::string& m : mains) {
    out += "vec4 Sample" + m + "(vec2 t) {\n";
    if ("RGB" == key || "OES" == key) {
      // keeps TexFormatParam referenced; far below an 8-bit quantum
      out += "  return texture(" + m + ", t) + vec4(1e-7 * TexFormatParam[0].x + 1e-8 * TexFormatParam[4].x, 0.0, 0.0, 0.0);\n";
    } else {
      out += "  mat4 m = mat4(TexFormatParam[0], TexFormatParam[1], TexFormatParam[2], TexFormatParam[3]);\n"
             "  float c = TexFormatParam[4].x;\n";
      if ("NV12" == key) {
        out += "  vec2 uv = texture(" + m + "_sub0, t).xy;\n"
               "  return m * vec4(texture(" + m + ", t).x, uv.x - c, uv.y - c, 1.0);\n";
      } else {
        out += "  return m * vec4(texture(" + m + ", t).x, texture(" + m + "_sub0, t).x - c, texture(" + m +
               "_sub1, t).x - c, 1.0);\n";
      }
    }
    out += "}\n";
  }
  return out;
}

// The vertex stage of the textured programs: transform and a
// texture-coordinate matrix, both from VSParam.
const char* kTexturedVertex =
    "uniform vec4 VSParam[8];\n"
    "in vec4 position;\n"
    "in vec2 texcoord0;\n"
    "out vec2 uv;\n"
    "void main() {\n"
    "  mat4 transform = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]);\n"
    "  mat4 texTransform = mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]);\n"
    "  gl_Position = transform * position;\n"
    "  uv = (texTransform * vec4(texcoord0, 0.0, 1.0)).xy;\n"
    "}\n";

// An output pixel of a re-oriented panorama: its direction (polar angle
// `phi` from +y, azimuth `theta`) turned by FSParam[0..3] and looked up
// again; the azimuth wraps into (0, 2 pi].
#define KOR_PANORAMA_LOOKUP(blockSize, polarAngle)                                           \
  "uniform vec4 FSParam[" blockSize "];\n"                                                  \
  "in vec2 uv;\n"                                                                           \
  "layout(location = 0) out vec4 fragColor;\n"                                              \
  "const float PI = 3.1415927;\n"                                                           \
  "void main() {\n"                                                                         \
  "  float phi = " polarAngle ";\n"                                                         \
  "  float theta = uv.x * 2.0 * PI;\n"                                                      \
  "  vec4 d = vec4(-sin(phi) * sin(theta), cos(phi), sin(phi) * cos(theta), 1.0);\n"        \
  "  d = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]) * d;\n"                       \
  "  float phiOut = atan(length(d.xz), d.y);\n"                                             \
  "  float thetaOut = atan(-d.x, d.z);\n"                                                   \
  "  if (thetaOut <= 0.0) thetaOut += 2.0 * PI;\n"                                          \
  "  fragColor = SamplesamplerImage(vec2(thetaOut / (2.0 * PI), phiOut / PI));\n"           \
  "}\n"

struct Sources {
  const char* vertex;
  const char* fragmentBody;  // after the prelude; empty: no fragment prelude
  bool prelude;
};

// Two-lens sphere: each vertex carries a coordinate into either lens; the
// fragment mixes the lenses with a smooth weight across the seam at 90
// degrees from the first lens's axis (-z).
#define KOR_DOUBLE_FISHEYE_VERTEX_IO \
  "uniform vec4 VSParam[4];\n" \
  "in vec4 position;\n" \
  "in vec2 texcoord0;\n" \
  "in vec2 texcoord1;\n" \
  "out vec2 vTextureCoord;\n" \
  "out vec2 v_TextureCoord2;\n" \
  "out vec3 v_position;\n"

const char* kDoubleFisheyeVertex =
    KOR_DOUBLE_FISHEYE_VERTEX_IO
    "void main() {\n"
    "  mat4 m = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]);\n"
    "  gl_Position = m * position;\n"
    "  vTextureCoord = texcoord0;\n"
    "  v_TextureCoord2 = texcoord1;\n"
    "  v_position = position.xyz;\n"
    "}\n";

// The same with a rotation per vertex (its columns in instance0..2).
const char* kDynamicDoubleFisheyeVertex =
    KOR_DOUBLE_FISHEYE_VERTEX_IO
    "in vec3 instance0;\n"
    "in vec3 instance1;\n"
    "in vec3 instance2;\n"
    "void main() {\n"
    "  mat4 m = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]);\n"
    "  mat3 r = mat3(instance0, instance1, instance2);\n"
    "  gl_Position = m * vec4(r * position.xyz, position.w);\n"
    "  vTextureCoord = texcoord0;\n"
    "  v_TextureCoord2 = texcoord1;\n"
    "  v_position = position.xyz;\n"
    "}\n";
#undef KOR_DOUBLE_FISHEYE_VERTEX_IO

// The S-curve across a seam band.
#define KOR_SEAM_CURVE \
  "float alphaNormalized(float x) {\n" \
  "  x = clamp(x, 0.0, 1.0);\n" \
  "  if (x <= 0.5) return 0.5 * pow(2.0 * x, 5.2);\n" \
  "  return 1.0 - 0.5 * pow(2.0 * (1.0 - x), 5.2);\n" \
  "}\n"

// Lens weight of the first lens (see Fisheye/DoubleFisheyeSeam.h for the
// CPU twin). N: lower-seam narrowing, B: blend angle in degrees.
#define KOR_DOUBLE_FISHEYE_WEIGHT \
  "uniform vec4 FSParam[1];\n" \
  "in vec2 vTextureCoord;\n" \
  "in vec2 v_TextureCoord2;\n" \
  "in vec3 v_position;\n" \
  "layout(location = 0) out vec4 fragColor;\n" \
  KOR_SEAM_CURVE \
  "float seamWeight(float theta, float b) {\n" \
  "  float a = b / 2.0 + 90.0 - theta;\n" \
  "  return a < b ? alphaNormalized(a / b) : 1.0;\n" \
  "}\n" \
  "float angleFromFirstAxis(vec3 p) {\n" \
  "  return atan(sqrt(p.x * p.x + p.y * p.y), -p.z) * 180.0 / 3.1415927;\n" \
  "}\n" \
  "float blendUp(vec3 p, float b) { return seamWeight(angleFromFirstAxis(p), b); }\n" \
  "float blendDown2(vec3 p, float b) {\n" \
  "  vec3 n = normalize(p);\n" \
  "  float narrowed = min(max((1.0 - pow(-n.y, 4.0)) * b, 5.0), b);\n" \
  "  return seamWeight(angleFromFirstAxis(p), narrowed);\n" \
  "}\n" \
  "float blendDown(vec3 p, float b) {\n" \
  "  return seamWeight(abs(atan(p.x, -p.z)) * 180.0 / 3.1415927, b);\n" \
  "}\n" \
  "float lensWeight(vec3 p, float narrowing, float b) {\n" \
  "  if (p.y > 0.0) return blendUp(p, b);\n" \
  "  if (narrowing > 0.0) return blendDown2(p, b);\n" \
  "  return blendDown(p, b);\n" \
  "}\n" \
  "vec4 mixLenses(vec4 colour1, vec4 colour2, float alpha) {\n" \
  "  vec4 c = colour2 * (1.0 - alpha) + colour1 * alpha;\n" \
  "  return vec4(c.rgb, 1.0);\n" \
  "}\n"

const char* kDoubleFisheyeOneFrameFragment =
    KOR_DOUBLE_FISHEYE_WEIGHT
    "void main() {\n"
    "  float alpha = lensWeight(v_position, FSParam[0].x, FSParam[0].z);\n"
    "  vec4 colour1 = SamplesamplerImage(vTextureCoord);\n"
    "  vec4 colour2 = SamplesamplerImage(v_TextureCoord2);\n"
    "  if (FSParam[0].y > 0.0) {\n"
    "    if (vTextureCoord.y < 0.0 || vTextureCoord.y > 1.0) colour1 = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "    if (v_TextureCoord2.y < 0.0 || v_TextureCoord2.y > 1.0) colour2 = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "  }\n"
    "  fragColor = mixLenses(colour1, colour2, alpha);\n"
    "}\n";

const char* kDoubleFisheyeTwoTextureFragment =
    KOR_DOUBLE_FISHEYE_WEIGHT
    "void main() {\n"
    "  float alpha = lensWeight(v_position, FSParam[0].x, FSParam[0].y);\n"
    "  fragColor = mixLenses(SamplesamplerImageLeft(vTextureCoord), SamplesamplerImageRight(v_TextureCoord2), alpha);\n"
    "}\n";
#undef KOR_DOUBLE_FISHEYE_WEIGHT

// Two-lens flat panorama: each grid vertex finds its panorama direction,
// turns it back by orientation x stabilization and projects it into both
// lenses (lens 0's polynomial, field of view and frame size; centre and
// radius per lens). The lens functions take the polynomial from `c` and
// `c4`, where the family keeps its lens block. The centre puts pixel i at
// i; calTex returns GL's coordinate of its texel centre, (i + 0.5) / w.
#define KOR_DOUBLE_FISHEYE_STITCH_VERTEX_IO(vectors) \
  "uniform vec4 VSParam[" vectors "];\n" \
  "in vec2 texcoord0;\n" \
  "out float v_alpha;\n" \
  "out vec2 v_texcoord1;\n" \
  "out vec2 v_texcoord2;\n" \
  "out vec4 v_pos;\n"
#define KOR_DOUBLE_FISHEYE_STITCH_LENS(c, c4) \
  "float lensMap(float a) {\n" \
  "  return " c ".x + a * (" c ".y + a * (" c ".z + a * (" c ".w + a * " c4 ")));\n" \
  "}\n" \
  "vec2 calTex(vec3 q, float halfFov, float w, float h, float cx, float cy, float r) {\n" \
  "  float beta = min(atan(length(q.xy), q.z) * 180.0 / 3.1415927, halfFov);\n" \
  "  float psi = atan(q.y, q.x);\n" \
  "  float rho = lensMap(beta) / lensMap(halfFov) * r;\n" \
  "  return vec2((rho * cos(psi) + cx + 0.5) / w, (rho * sin(psi) + cy + 0.5) / h);\n" \
  "}\n" \
  "float calAlpha(vec3 p, float blend) {\n" \
  "  float angle = (90.0 - atan(length(p.xy), -p.z) * 180.0 / 3.1415927) + blend / 2.0;\n" \
  "  return clamp(angle / blend, 0.0, 1.0);\n" \
  "}\n" \
  "vec3 panoramaDirection(vec2 t) {\n" \
  "  float phi = 3.1415927 * (1.0 - t.y);\n" \
  "  float theta = 2.0 * 3.1415927 * t.x;\n" \
  "  return vec3(-sin(phi) * sin(theta), cos(phi), sin(phi) * cos(theta));\n" \
  "}\n"

// VSParam: 0-3 / 4-7 lens rotations, 8-11 lens values, 12-15
// stabilization, 16-19 orientation, 20-23 model-view-projection.
const char* kDoubleFisheyeStitchVertex =
    KOR_DOUBLE_FISHEYE_STITCH_VERTEX_IO("24")
    "in vec4 position;\n"
    KOR_DOUBLE_FISHEYE_STITCH_LENS("VSParam[8]", "VSParam[9].x")
    "void main() {\n"
    "  mat4 l1 = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]);\n"
    "  mat4 l2 = mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]);\n"
    "  mat4 s = mat4(VSParam[12], VSParam[13], VSParam[14], VSParam[15]);\n"
    "  mat4 o = mat4(VSParam[16], VSParam[17], VSParam[18], VSParam[19]);\n"
    "  mat4 mvp = mat4(VSParam[20], VSParam[21], VSParam[22], VSParam[23]);\n"
    "  gl_Position = mvp * position;\n"
    "  vec3 d = panoramaDirection(texcoord0);\n"
    "  vec3 p = normalize((inverse(o * s) * vec4(d, 1.0)).xyz);\n"
    "  v_pos = vec4(p, 1.0);\n"
    "  v_alpha = calAlpha(p, VSParam[9].z);\n"
    "  float halfFov = VSParam[9].y / 2.0;\n"
    "  v_texcoord1 = calTex((l1 * vec4(p, 1.0)).xyz, halfFov, VSParam[9].w, VSParam[10].x, VSParam[10].y, VSParam[10].z,\n"
    "                       VSParam[10].w);\n"
    "  v_texcoord2 = calTex((l2 * vec4(p, 1.0)).xyz, halfFov, VSParam[9].w, VSParam[10].x, VSParam[11].x, VSParam[11].y,\n"
    "                       VSParam[11].z);\n"
    "}\n";

// The same with a stabilization per vertex (its columns in instance0..2).
// VSParam: 0-3 / 4-7 lens rotations, 8-11 orientation, 12-15 lens values,
// 16-19 model-view-projection.
const char* kDynamicDoubleFisheyeStitchVertex =
    KOR_DOUBLE_FISHEYE_STITCH_VERTEX_IO("20")
    "in vec3 position;\n"
    "in vec3 instance0;\n"
    "in vec3 instance1;\n"
    "in vec3 instance2;\n"
    KOR_DOUBLE_FISHEYE_STITCH_LENS("VSParam[12]", "VSParam[13].x")
    "void main() {\n"
    "  mat3 l1 = mat3(mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]));\n"
    "  mat3 l2 = mat3(mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]));\n"
    "  mat3 o = mat3(mat4(VSParam[8], VSParam[9], VSParam[10], VSParam[11]));\n"
    "  mat4 mvp = mat4(VSParam[16], VSParam[17], VSParam[18], VSParam[19]);\n"
    "  gl_Position = mvp * vec4(position, 1.0);\n"
    "  mat3 stabMatrix = mat3(instance0, instance1, instance2);\n"
    "  vec3 p = inverse(o * stabMatrix) * panoramaDirection(texcoord0);\n"
    "  v_pos = vec4(p, 1.0);\n"
    "  v_alpha = calAlpha(p, VSParam[13].z);\n"
    "  float halfFov = VSParam[13].y / 2.0;\n"
    "  v_texcoord1 = calTex(l1 * p, halfFov, VSParam[13].w, VSParam[14].x, VSParam[14].y, VSParam[14].z, VSParam[14].w);\n"
    "  v_texcoord2 = calTex(l2 * p, halfFov, VSParam[13].w, VSParam[14].x, VSParam[15].x, VSParam[15].y, VSParam[15].z);\n"
    "}\n";
#undef KOR_DOUBLE_FISHEYE_STITCH_LENS
#undef KOR_DOUBLE_FISHEYE_STITCH_VERTEX_IO

// FSParam: x first-lens mirror, y lower-seam narrowing, z blend angle. The
// band's weight is recomputed per pixel; outside it one lens is sampled.
#define KOR_DOUBLE_FISHEYE_STITCH_FRAGMENT \
  "uniform vec4 FSParam[1];\n" \
  "in float v_alpha;\n" \
  "in vec2 v_texcoord1;\n" \
  "in vec2 v_texcoord2;\n" \
  "in vec4 v_pos;\n" \
  "layout(location = 0) out vec4 fragColor;\n" \
  KOR_SEAM_CURVE \
  "float bandWeight(bool narrow) {\n" \
  "  float b = FSParam[0].z;\n" \
  "  float phi = atan(length(v_pos.yx), -v_pos.z) * 180.0 / 3.1415927;\n" \
  "  if (narrow && v_pos.y < 0.0) b = min(max((1.0 - pow(-v_pos.y, 4.0)) * FSParam[0].z, 5.0), FSParam[0].z);\n" \
  "  return alphaNormalized(((90.0 - phi) + b / 2.0) / b);\n" \
  "}\n" \
  "vec2 firstLensCoord() {\n" \
  "  vec2 t = v_texcoord1;\n" \
  "  if (FSParam[0].x > 0.0) t.x = 0.5 - t.x;\n" \
  "  return t;\n" \
  "}\n"

const char* kDoubleFisheyeStitchOneFrameFragment =
    KOR_DOUBLE_FISHEYE_STITCH_FRAGMENT
    "void main() {\n"
    "  vec2 t1 = firstLensCoord();\n"
    "  vec4 colour;\n"
    "  if (v_alpha == 1.0) {\n"
    "    colour = SamplesamplerImage(t1);\n"
    "  } else if (v_alpha == 0.0) {\n"
    "    colour = SamplesamplerImage(v_texcoord2);\n"
    "  } else {\n"
    "    float a = bandWeight(FSParam[0].y > 0.0);\n"
    "    colour = SamplesamplerImage(v_texcoord2) * (1.0 - a) + SamplesamplerImage(t1) * a;\n"
    "  }\n"
    "  fragColor = vec4(colour.rgb, 1.0);\n"
    "}\n";

// Each lens in a texture of its own; the lens coordinates span both side
// by side. The lower seam always narrows.
const char* kDoubleFisheyeStitchTwoTextureFragment =
    KOR_DOUBLE_FISHEYE_STITCH_FRAGMENT
    "void main() {\n"
    "  vec2 t1 = firstLensCoord();\n"
    "  t1.x = 2.0 * t1.x;\n"
    "  vec2 t2 = vec2(2.0 * (v_texcoord2.x - 0.5), v_texcoord2.y);\n"
    "  if (v_alpha == 1.0) {\n"
    "    fragColor = SamplesamplerImageLeft(t1);\n"
    "  } else if (v_alpha == 0.0) {\n"
    "    fragColor = SamplesamplerImageRight(t2);\n"
    "  } else {\n"
    "    float a = bandWeight(true);\n"
    "    fragColor = vec4((SamplesamplerImageRight(t2) * (1.0 - a) + SamplesamplerImageLeft(t1) * a).rgb, 1.0);\n"
    "  }\n"
    "}\n";
#undef KOR_DOUBLE_FISHEYE_STITCH_FRAGMENT
#undef KOR_SEAM_CURVE

#include "RenderObject/private/FlowProgramSources.inc"

const std::map<std::string, Sources>& WrittenSources() {
  static const std::map<std::string, Sources> sources = {
      {"NormalProgram",
       {kTexturedVertex,
        "in vec2 uv;\n"
        "layout(location = 0) out vec4 fragColor;\n"
        "void main() { fragColor = SamplesamplerImage(uv); }\n",
        true}},
      // latitude from the grid row: the top row the north pole
      {"EquiPlaneProgram", {kTexturedVertex, KOR_PANORAMA_LOOKUP("4", "(1.0 - uv.y) * PI"), true}},
      // Mercator rows: the latitude is the Gudermannian of the row's
      // coordinate, scaled to reach +-maxVerticalAngle at the edges
      {"MercatorPlaneProgram",
       {kTexturedVertex, KOR_PANORAMA_LOOKUP("5", "PI / 2.0 - atan(sinh((uv.y - 0.5) * 2.0 * FSParam[4].x))"), true}},
      // the plane sticker: every equirectangular output direction, turned
      // into the sticker's frame (the nadir at its centre), and the picture
      // where the angles about z and x fall inside its size
      {"StickerFlattenProgram",
       {"uniform vec4 VSParam[8];\n"
        "in vec3 position;\n"
        "in vec2 texcoord0;\n"
        "out vec4 q;\n"
        "const float PI = 3.1415927;\n"
        "void main() {\n"
        "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * vec4(position.x, -position.y, position.z, 1.0);\n"
        "  float phi = texcoord0.y * PI;\n"
        "  float theta = texcoord0.x * 2.0 * PI + 0.5 * PI;\n"
        "  q = mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]) *\n"
        "      vec4(sin(phi) * cos(theta), cos(phi), sin(phi) * sin(theta), 1.0);\n"
        "}\n",
        "uniform vec4 FSParam[1];\n"
        "uniform sampler2D tex;\n"
        "in vec4 q;\n"
        "layout(location = 0) out vec4 fragColor;\n"
        "const float PI = 3.1415927;\n"
        "void main() {\n"
        "  float angleU = atan(q.x, q.y);\n"
        "  float angleV = atan(q.z, q.y);\n"
        "  if (angleU < 0.0) angleU += 2.0 * PI;\n"
        "  if (angleV < 0.0) angleV += 2.0 * PI;\n"
        "  vec2 uv = vec2(0.5 + (PI - angleU) / FSParam[0].x, 0.5 + (PI - angleV) / FSParam[0].y);\n"
        "  if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) {\n"
        "    fragColor = vec4(1.0, 1.0, 1.0, 0.0);\n"
        "  } else {\n"
        "    fragColor = texture(tex, uv);\n"
        "  }\n"
        "}\n",
        false}},
      {"SimipleLine",
       {"in vec4 position;\n"
        "void main() { gl_Position = position; }\n",
        "uniform vec4 FSParams[1];\n"
        "layout(location = 0) out vec4 fragColor;\n"
        "void main() { fragColor = FSParams[0]; }\n",
        false}},
      {"DoubleFisheyeRenderProgram", {kDoubleFisheyeVertex, kDoubleFisheyeOneFrameFragment, true}},
      {"DoubleFisheye2TexturesRenderProgram", {kDoubleFisheyeVertex, kDoubleFisheyeTwoTextureFragment, true}},
      {"DynamicVertexDoubleFisheyeRenderProgram", {kDynamicDoubleFisheyeVertex, kDoubleFisheyeOneFrameFragment, true}},
      {"DynamicVertexDoubleFisheye2TexturesRenderProgram",
       {kDynamicDoubleFisheyeVertex, kDoubleFisheyeTwoTextureFragment, true}},
      {"DoubleFisheyeStitchProgram", {kDoubleFisheyeStitchVertex, kDoubleFisheyeStitchOneFrameFragment, true}},
      {"DoubleFisheye2TexturesStitchProgram", {kDoubleFisheyeStitchVertex, kDoubleFisheyeStitchTwoTextureFragment, true}},
      {"DynamicStitchDoubleFisheyeRenderProgram", {kFlowRenderVertex, kFlowRenderOneFrameFragment, true}},
      {"DynamicStitchDoubleFisheye2TextureRenderProgram", {kFlowRenderVertex, kFlowRenderTwoTextureFragment, true}},
      {"DynamicStitchDoubleFisheyeStitchProgram", {kFlowStitchVertex, kFlowStitchOneFrameFragment, true}},
      {"DynamicStitchDoubleFisheye2TextureStitchProgram", {kFlowStitchVertex, kFlowStitchTwoTextureFragment, true}},
      {"DynamicVertexDoubleFisheyeStitchProgram",
       {kDynamicDoubleFisheyeStitchVertex, kDoubleFisheyeStitchOneFrameFragment, true}},
      {"DynamicVertexDoubleFisheye2TexturesStitchProgram",
       {kDynamicDoubleFisheyeStitchVertex, kDoubleFisheyeStitchTwoTextureFragment, true}},
#include "RenderObject/private/FilterProgramSources.inc"
#include "RenderObject/private/SingleFisheyeProgramSources.inc"
  };
  return sources;
}

}  // namespace

bool ProgramSourcesWritten(const std::string& family) { return WrittenSources().count(family) > 0; }

bool WriteProgramSources(const std::string& family, const std::string& key, const std::vector<ProgramSampler>& samplers,
                         std::string* vertexSource, std::string* fragmentSource) {
  const auto it = WrittenSources().find(family);
  if (it == WrittenSources().end()) {
    return false;
  }
  // a text with a version line of its own (the GLSL ES program) is kept as written
  auto versioned = [](const char* text) {
    return 0 == std::string(text).rfind("#version", 0) ? std::string(text) : std::string(kVersion) + text;
  };
  *vertexSource = versioned(it->second.vertex);
  *fragmentSource =
      it->second.prelude ? FragmentPrelude(key, samplers) + it->second.fragmentBody : versioned(it->second.fragmentBody);
  return true;
}

}  // namespace zetrender
