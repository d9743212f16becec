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
