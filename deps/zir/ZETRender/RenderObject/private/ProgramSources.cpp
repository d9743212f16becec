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

// Lens weight of the first lens (see Fisheye/DoubleFisheyeSeam.h for the
// CPU twin). N: lower-seam narrowing, B: blend angle in degrees.
#define KOR_DOUBLE_FISHEYE_WEIGHT \
  "uniform vec4 FSParam[1];\n" \
  "in vec2 vTextureCoord;\n" \
  "in vec2 v_TextureCoord2;\n" \
  "in vec3 v_position;\n" \
  "layout(location = 0) out vec4 fragColor;\n" \
  "float alphaNormalized(float x) {\n" \
  "  x = clamp(x, 0.0, 1.0);\n" \
  "  if (x <= 0.5) return 0.5 * pow(2.0 * x, 5.2);\n" \
  "  return 1.0 - 0.5 * pow(2.0 * (1.0 - x), 5.2);\n" \
  "}\n" \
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
#include "RenderObject/private/FilterProgramSources.inc"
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
  *vertexSource = std::string(kVersion) + it->second.vertex;
  *fragmentSource = (it->second.prelude ? FragmentPrelude(key, samplers) : std::string(kVersion)) + it->second.fragmentBody;
  return true;
}

}  // namespace zetrender
