/*
 * Turns one table of program families into engine shader setups. Families() holds the table, and
 * Programs() indexes it by full program name, pointing back into the table. BuildProgramDescriptor
 * looks a name up there, orders the samplers for its pixel-format key, asks for the GLSL text, and
 * adds blocks and textures with their bind slots. The same sampler list goes to the source writer
 * and to the texture slots, so the two see one order. Both tables are built on first use and stay
 * unchanged afterwards.
 */
#include "RenderObject/ProgramDescriptors.h"

#include <map>

#include "RenderObject/private/ProgramSources.h"

namespace zetrender {

// RGB has to stay at index 0: the loops over families without variants run once and take only that
// key.
const char* const kPixelFormatKeys[4] = {"RGB", "NV12", "YUV", "OES"};

namespace {

using Oryol::ShaderStage;
using Oryol::VertexAttr;
using Oryol::VertexFormat;

const uint32_t kTexFormatHash = 0xde8ce8a4;

// One uniform block of a program. Slots count separately for each stage, so a vertex block and a
// fragment block may both use slot 0. The hash does not follow from the type name: the 64-byte
// VSParam and EquiPlaneProgram's 64-byte FSParam carry the same one. Code that uploads the block
// passes the same hash, as PlaneRenderObject does with 0x6cafa8a9.
struct Block {
  const char* type;
  int bytes;
  ShaderStage::Code stage;
  int slot;
  uint32_t hash;
};

// A sampler of the table; a main sampler stands for itself and its two
// sub-plane samplers.
struct Sampler {
  // Main expands to three samplers in OrderedSamplers, while Extra and Volume give one each;
  // Volume differs from Extra only in the texture type it is given.
  enum Kind { Main, Extra, Volume };
  const char* name;
  ShaderStage::Code stage;
  Kind kind;
};

// One table row, from which either four programs or a single one are made. The order of layout is
// the order in which components are added to the vertex layout, and the order of samplers decides
// the bind slots.
struct Family {
  const char* name;
  bool variants;  // RGB, NV12, YUV, OES; else RGB only
  std::vector<std::pair<VertexAttr::Code, VertexFormat::Code>> layout;
  std::vector<Block> blocks;
  std::vector<Sampler> samplers;
  // The sub-plane samplers a variant does not read come after all others
  // of their stage (RGB and OES: every "_sub0", then every "_sub1"; NV12:
  // the "_sub1" ones).
  bool unreadLast = false;
};

const ShaderStage::Code VS = ShaderStage::VS;
const ShaderStage::Code FS = ShaderStage::FS;
const auto Position = VertexAttr::Position;
const auto TexCoord0 = VertexAttr::TexCoord0;
const auto TexCoord1 = VertexAttr::TexCoord1;
const auto Instance0 = VertexAttr::Instance0;
const auto Instance1 = VertexAttr::Instance1;
const auto Instance2 = VertexAttr::Instance2;
const auto F2 = VertexFormat::Float2;
const auto F3 = VertexFormat::Float3;
const auto F4 = VertexFormat::Float4;

Sampler MainFS(const char* name) { return {name, FS, Sampler::Main}; }
Sampler ExtraFS(const char* name) { return {name, FS, Sampler::Extra}; }
Sampler ExtraVS(const char* name) { return {name, VS, Sampler::Extra}; }

// The filters' common layout and their samplers.
Family Filter(const char* name, std::vector<Block> blocks, std::vector<const char*> textures) {
  // The sampler list starts empty and is filled in the order of textures, so a texture's place in
  // the list is its fragment slot: MotionBlurProgram gets inputTexture at 0 and
  // inputBackgroundTexture at 1.
  Family f{name, false, {{Position, F4}, {TexCoord0, F2}}, std::move(blocks), {}};
  for (const char* t : textures) f.samplers.push_back(ExtraFS(t));
  return f;
}

// The vector is built once and handed out as const. Programs() keeps pointers to its elements, so
// it must not grow or be reordered after that.
const std::vector<Family>& Families() {
  static const std::vector<Family> families = [] {
    // The same block at two slots: a family takes the one that its other fragment block leaves
    // free. With FSParam at slot 0 the format block goes to 1; NormalProgram has no FSParam and
    // uses 0.
    const Block texFormat0{"TexFormatParam", 80, FS, 0, kTexFormatHash};
    const Block texFormat1{"TexFormatParam", 80, FS, 1, kTexFormatHash};
    const std::vector<Sampler> one{MainFS("samplerImage")};
    const std::vector<Sampler> two{MainFS("samplerImageLeft"), MainFS("samplerImageRight")};
    const std::vector<std::pair<VertexAttr::Code, VertexFormat::Code>> posUv{{Position, F4}, {TexCoord0, F2}};
    const std::vector<std::pair<VertexAttr::Code, VertexFormat::Code>> posUvUv{{Position, F4}, {TexCoord0, F2}, {TexCoord1, F2}};
    const std::vector<std::pair<VertexAttr::Code, VertexFormat::Code>> instPosUvUv{
        {Instance0, F3}, {Instance1, F3}, {Instance2, F3}, {Position, F4}, {TexCoord0, F2}, {TexCoord1, F2}};
    const std::vector<std::pair<VertexAttr::Code, VertexFormat::Code>> posUvInst{
        {Position, F4}, {TexCoord0, F2}, {Instance0, F3}, {Instance1, F3}, {Instance2, F3}};
    const std::vector<std::pair<VertexAttr::Code, VertexFormat::Code>> pos3UvInst{
        {Position, F3}, {TexCoord0, F2}, {Instance0, F3}, {Instance1, F3}, {Instance2, F3}};
    const std::vector<std::pair<VertexAttr::Code, VertexFormat::Code>> pos3Uv{{Position, F3}, {TexCoord0, F2}};
    const Block vs64{"VSParam", 64, VS, 0, 0x9d16e7c6}, vs128{"VSParam", 128, VS, 0, 0x6cafa8a9};
    const Block fs16a{"FSParam", 16, FS, 0, 0x193c7c6f}, fs16b{"FSParam", 16, FS, 0, 0x6ffa4285};
    const std::vector<Sampler> flowRenderOne{ExtraVS("leftFusionMap"), ExtraVS("rightFusionMap"),
                                             ExtraVS("leftUVLookupMap"), ExtraVS("colorAdjustMap"),
                                             MainFS("samplerImage"), ExtraFS("leftAlphaLookupMap")};
    std::vector<Sampler> flowRenderTwo = flowRenderOne;
    // Index 4 is the place of samplerImage in flowRenderOne. The right image is inserted directly
    // behind the left so that both form one unbroken run of main samplers, which OrderedSamplers
    // expands together. A map added before index 4 means changing these two lines as well.
    flowRenderTwo[4] = MainFS("samplerImageLeft");
    flowRenderTwo.insert(flowRenderTwo.begin() + 5, MainFS("samplerImageRight"));
    const std::vector<Sampler> flowStitchOne{ExtraFS("leftFusionMap"), ExtraFS("rightFusionMap"),
                                             ExtraFS("leftUVLookupMap"), ExtraFS("leftAlphaLookupMap"),
                                             MainFS("samplerImage"), ExtraFS("colorAdjustMap")};
    std::vector<Sampler> flowStitchTwo = flowStitchOne;
    // Here too the main sampler sits at index 4, but all maps are in the fragment stage, so they
    // share one slot count with the images and take slots 0 to 3 ahead of them.
    flowStitchTwo[4] = MainFS("samplerImageLeft");
    flowStitchTwo.insert(flowStitchTwo.begin() + 5, MainFS("samplerImageRight"));
    // This pair turns the usual slots round: the render families put FSParam at fragment slot 1
    // and therefore use texFormat0.
    const Block flowRenderVs{"VSParam", 144, VS, 0, 0xd8981b4f}, flowRenderFs{"FSParam", 16, FS, 1, 0x4a77c471};
    const Block flowStitchFs{"FSParam", 80, FS, 0, 0xa303478e};
    const Block fsParams3702{"FSParams", 16, FS, 0, 0x3702d22};
    const Block edgeVs{"VSParam", 16, VS, 0, 0x193c7c6f}, edgeFs{"FSParam", 16, FS, 0, 0x3702d22};

    // The order of the rows is the order of AllProgramNames(). Family names have to be unique,
    // since a second row of the same name would replace the first in Programs() yet still be
    // listed twice.
    std::vector<Family> f;
    f.push_back({"NormalProgram", true, posUv, {vs128, texFormat0}, one});
    // The name is a lookup key compared letter by letter, also in InstanceName, so its spelling
    // has to be kept as it is.
    f.push_back({"SimipleLine", false, {{Position, F4}}, {{"FSParams", 16, FS, 0, 0x1c2d63f7}}, {}});
    f.push_back({"DoubleFisheye2TexturesRenderProgram", true, posUvUv, {vs64, fs16a, texFormat1}, two});
    f.push_back({"DoubleFisheyeRenderProgram", true, posUvUv, {vs64, fs16b, texFormat1}, one});
    f.push_back({"DynamicVertexDoubleFisheye2TexturesRenderProgram", true, instPosUvUv, {vs64, fs16a, texFormat1}, two});
    f.push_back({"DynamicVertexDoubleFisheyeRenderProgram", true, instPosUvUv, {vs64, fs16b, texFormat1}, one});
    f.push_back({"DynamicVertexSingleFisheyeRenderProgram", true,
                 {{Instance0, F3}, {Instance1, F3}, {Instance2, F3}, {Position, F4}, {TexCoord0, F2}},
                 {vs64, fs16a, texFormat1}, one});
    f.push_back({"SingleFisheyeRenderProgram", true, posUv, {vs128, fs16a, texFormat1}, one});
    const Block vs336{"VSParam", 336, VS, 0, 0xa5d7a353};
    f.push_back({"DynamicVertexSingleFisheyeStitchProgram", true, posUvInst, {vs336, fs16a, texFormat1}, one});
    f.push_back({"SingleFisheyeStitchProgram", true, posUvInst, {vs336, fs16a, texFormat1}, one});
    const Block vs384{"VSParam", 384, VS, 0, 0x86cff163}, vs320{"VSParam", 320, VS, 0, 0xa7d0df25};
    f.push_back({"DoubleFisheye2TexturesStitchProgram", true, posUv, {vs384, fs16b, texFormat1}, two});
    f.push_back({"DoubleFisheyeStitchProgram", true, posUv, {vs384, fs16b, texFormat1}, one});
    f.push_back({"DynamicVertexDoubleFisheye2TexturesStitchProgram", true, pos3UvInst, {vs320, fs16b, texFormat1}, two});
    f.push_back({"DynamicVertexDoubleFisheyeStitchProgram", true, pos3UvInst, {vs320, fs16b, texFormat1}, one});
    f.push_back({"DynamicStitchDoubleFisheye2TextureRenderProgram", true, posUv, {flowRenderVs, texFormat0, flowRenderFs},
                 flowRenderTwo, true});
    f.push_back({"DynamicStitchDoubleFisheye2TextureStitchProgram", true, pos3Uv, {vs128, flowStitchFs, texFormat1},
                 flowStitchTwo, true});
    f.push_back({"DynamicStitchDoubleFisheyeRenderProgram", true, posUv, {flowRenderVs, texFormat0, flowRenderFs},
                 flowRenderOne, true});
    f.push_back({"DynamicStitchDoubleFisheyeStitchProgram", true, pos3Uv, {vs128, flowStitchFs, texFormat1},
                 flowStitchOne, true});
    f.push_back({"EquiPlaneProgram", true, posUv, {vs128, {"FSParam", 64, FS, 0, 0x9d16e7c6}, texFormat1}, one});
    // Both fragment blocks here have 80 bytes and the same hash, so only the slot tells them
    // apart: FSParam is 0 and TexFormatParam is 1.
    f.push_back({"MercatorPlaneProgram", true, posUv, {vs128, {"FSParam", 80, FS, 0, kTexFormatHash}, texFormat1}, one});
    // Not made with Filter, because its position has three floats instead of four.
    f.push_back({"StickerFlattenProgram", false, pos3Uv, {vs128, {"FSParam", 16, FS, 0, 0x4a77c471}}, {ExtraFS("tex")}});
    f.push_back(Filter("MotionBlurProgram", {fsParams3702}, {"inputTexture", "inputBackgroundTexture"}));
    f.push_back(Filter("WatermarkProgram", {{"FSParams", 32, FS, 0, 0xebc89694}}, {"inputTexture", "inputWatermarkTexture"}));
    f.push_back(Filter("LottieProgram", {{"FSParams", 272, FS, 0, 0x9266c38d}}, {"imageIn", "imageOut", "lottieMask"}));
    f.push_back(Filter("BOLookupProgram", {}, {"inputTexture", "inputBlowoutTexture", "inputOverlayTexture", "inputLookupTexture"}));
    f.push_back(Filter("BrannanProgram", {}, {"inputTexture", "inputProcessTexture", "inputBlowoutTexture",
                                              "inputContrastTexture", "inputLumaTexture", "inputScreenTexture"}));
    f.push_back(Filter("EarlyBirdProgram", {}, {"inputTexture", "inputCurvesTexture", "inputOverlayTexture",
                                                "inputVigTexture", "inputBlowoutTexture", "inputLookupTexture"}));
    f.push_back(Filter("EmberglowProgram", {}, {"inputTexture", "inputLookupTexture"}));
    f.push_back(Filter("GrayScaleProgram", {}, {"inputTexture"}));
    f.push_back(Filter("HefeProgram", {}, {"inputTexture", "inputLookupTexture", "inputGradientTexture",
                                           "inputSoftLightTexture", "inputMetalTexture"}));
    f.push_back(Filter("InkwellProgram", {}, {"inputTexture", "inputLookupTexture"}));
    f.push_back(Filter("LookupVignetteProgram", {}, {"inputTexture", "inputLookupTexture", "inputVignetteTexture"}));
    f.push_back(Filter("OriginProgram", {}, {"inputTexture"}));
    f.push_back(Filter("SutroProgram", {}, {"inputTexture", "inputVignetteTexture", "inputMetalTexture",
                                            "inputSoftLightTexture", "inputLookupTexture"}));
    f.push_back(Filter("ThreeChannelLookupProgram", {}, {"inputTexture", "inputLookupTexture"}));
    f.push_back(Filter("ToasterProgram", {}, {"inputTexture", "inputMetalTexture", "inputSoftLightTexture",
                                              "inputCurvesTexture", "inputOverlayTexture", "inputColorShiftTexture"}));
    f.push_back(Filter("ValenciaProgram", {}, {"inputTexture", "inputLookupTexture", "inputGradientTexture"}));
    for (const char* beautify : {"BeautifyLevel1Program", "BeautifyLevel2Program", "BeautifyLevel3Program",
                                 "BeautifyLevel4Program", "BeautifyLevel5Program"}) {
      f.push_back(Filter(beautify, {}, {"inputTexture"}));
    }
    f.push_back(Filter("AlphaBlendProgram", {fsParams3702}, {"inputTexture", "inputBackgroundTexture"}));
    // The mask comes first, so inputTexture is at slot 1 here, not at 0 as in the other filters
    // that have one.
    f.push_back(Filter("AlphaMaskBlendProgram", {}, {"inputMaskTexture", "inputTexture", "inputBackgroundTexture"}));
    f.push_back(Filter("OverlayProgram", {fsParams3702}, {"inputTexture", "inputOverlayTexture"}));
    f.push_back(Filter("ColorControlProgram", {{"FSParams", 192, FS, 0, 0x7392153d}}, {"inputTexture"}));
    f.push_back(Filter("LookupProgram", {{"FSParam", 16, FS, 0, 0x3702d22}}, {"inputTexture", "inputLookupTexture"}));
    Family lut = Filter("LutProgram", {fsParams3702}, {"inputTexture"});
    // Appended after Filter has run, because Filter can only make plain samplers. The volume
    // follows inputTexture and lands at slot 1; in LutProgramGL below, it is the only sampler and
    // lands at slot 0.
    lut.samplers.push_back({"lutTexture", FS, Sampler::Volume});
    f.push_back(lut);
    Family lutGl = Filter("LutProgramGL", {{"FSParams", 16, FS, 0, 0x3702d61}}, {});
    lutGl.samplers.push_back({"lutTexture", FS, Sampler::Volume});
    f.push_back(lutGl);
    f.push_back(Filter("SharpnessProgram", {{"FSParams", 16, FS, 0, 0x6ffa4285}}, {"inputTexture"}));
    // The two edge blocks both name slot 0 but belong to different stages, so they do not collide.
    f.push_back(Filter("SharpenProgram", {edgeVs, edgeFs}, {"inputTexture"}));
    f.push_back(Filter("SketchProgram", {edgeVs, edgeFs}, {"inputTexture"}));
    f.push_back(Filter("SobelEdgeProgram", {edgeVs, edgeFs}, {"inputTexture"}));
    f.push_back(Filter("RoundedRectangleProgram", {{"FSParams", 16, FS, 0, 0xdcf2f465}}, {"inputTexture"}));
    f.push_back(Filter("Transform3DProgram", {vs64}, {"inputTexture"}));
    return f;
  }();
  return families;
}

// Instance names that the programs carry, where known.
std::string InstanceName(const std::string& family, const std::string& key, const Block& block) {
  // The tests run from family to block type to pixel-format key, and the first match returns.
  // Block types are wrapped in std::string because comparing two char pointers would compare
  // addresses, not text.
  if ("NormalProgram" == family) {
    if (std::string("VSParam") == block.type) return "_19";
    return ("NV12" == key || "YUV" == key) ? "_13" : "_23";
  }
  if ("SimipleLine" == family) return "_12";
  if ("StickerFlattenProgram" == family) return std::string("VSParam") == block.type ? "_35" : "_55";
  const bool planar = "NV12" == key || "YUV" == key;
  if ("EquiPlaneProgram" == family) {
    if (std::string("VSParam") == block.type) return "_19";
    if (std::string("FSParam") == block.type) return "_51";
    return planar ? "_99" : "_106";
  }
  if ("MercatorPlaneProgram" == family) {
    if (std::string("VSParam") == block.type) return "_19";
    if (std::string("FSParam") == block.type) return "_27";
    return planar ? "_113" : "_120";
  }
  if ("DoubleFisheyeRenderProgram" == family || "DoubleFisheye2TexturesRenderProgram" == family ||
      "DynamicVertexDoubleFisheyeRenderProgram" == family ||
      "DynamicVertexDoubleFisheye2TexturesRenderProgram" == family) {
    const std::string type = block.type;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if ("VSParam" == type) return family.rfind("DynamicVertex", 0) == 0 ? "_36" : "_19";
    if ("FSParam" == type) return "_213";
    return planar ? "_267" : "_274";
  }
  // The substring catches four families: render and stitch, each with and without the
  // DynamicVertex prefix.
  if (family.find("SingleFisheye") != std::string::npos) {
    const std::string type = block.type;
    if ("FSParam" == type) return "_36";
    if ("TexFormatParam" == type) return planar ? "_63" : "_73";
    // Only VSParam is left by now. The stitch test has to come before the prefix test:
    // DynamicVertexSingleFisheyeStitchProgram must give _28, not _36.
    if (family.find("Stitch") != std::string::npos) return "_28";
    return family.rfind("DynamicVertex", 0) == 0 ? "_36" : "_19";
  }
  if ("DoubleFisheyeStitchProgram" == family || "DoubleFisheye2TexturesStitchProgram" == family ||
      "DynamicVertexDoubleFisheyeStitchProgram" == family ||
      "DynamicVertexDoubleFisheye2TexturesStitchProgram" == family) {
    const std::string type = block.type;
    if ("VSParam" == type) return "_69";
    if ("FSParam" == type) return "_60";
    const bool planar = "NV12" == key || "YUV" == key;
    // The one-image and two-image families share the names of VSParam and FSParam and differ only
    // in the format block.
    if ("DoubleFisheyeStitchProgram" == family || "DynamicVertexDoubleFisheyeStitchProgram" == family) {
      return planar ? "_82" : "_89";
    }
    return planar ? "_86" : "_93";
  }
  if (family.rfind("DynamicStitchDoubleFisheye", 0) == 0) {
    const std::string type = block.type;
    const bool two = family.find("2Texture") != std::string::npos;
    // The whole word StitchProgram is needed, because the prefix DynamicStitch puts "Stitch" into
    // the render families' names too.
    if (family.find("StitchProgram") != std::string::npos) {
      if ("VSParam" == type) return "_19";
      if ("FSParam" == type) return "_245";
      return two ? (planar ? "_335" : "_339") : (planar ? "_322" : "_326");
    }
    if ("VSParam" == type) return "_147";
    if ("TexFormatParam" == type) return two ? (planar ? "_197" : "_201") : (planar ? "_177" : "_183");
    // FSParam of the render families is the one block whose name differs between NV12 and YUV.
    // With one image NV12 gives _263, YUV gives _268, and RGB and OES give _247.
    if ("NV12" == key) return two ? "_282" : "_263";
    if ("YUV" == key) return two ? "_288" : "_268";
    return two ? "_265" : "_247";
  }
  // Families not tested above, such as the filters, get an empty instance name.
  return "";
}

// A variant's samplers in bind-slot order, per stage (see the header of
// ProgramSources.h for the rule).
std::vector<ProgramSampler> OrderedSamplers(const Family& family, const std::string& key) {
  std::vector<ProgramSampler> ordered;
  const bool oes = "OES" == key;
  auto add = [&](const std::string& name, ShaderStage::Code stage, int type, bool sampled) {
    ordered.push_back({name, stage, type, sampled});
  };
  // The vertex stage is listed completely before the fragment stage, and unread is fresh for each,
  // so a postponed sampler never moves to the other stage. Each main sampler yields three entries
  // whatever the key, so the variants of a family have the same number of texture slots.
  for (ShaderStage::Code stage : {VS, FS}) {
    const int planar = oes || "RGB" == key ? 0 : 1;
    std::vector<ProgramSampler> unread;
    size_t i = 0;
    const auto& s = family.samplers;
    while (i < s.size()) {
      if (s[i].stage != stage) {
        i++;
        continue;
      }
      if (Sampler::Main != s[i].kind) {
        // extra images (maps, look-up tables) are plain textures in every variant
        const int type = Sampler::Volume == s[i].kind ? 2 : 0;
        add(s[i].name, stage, type, true);
        i++;
        continue;
      }
      // a run of main samplers, expanded by the variant's rule
      std::vector<std::string> mains;
      while (i < s.size() && s[i].stage == stage && Sampler::Main == s[i].kind) mains.push_back(s[i++].name);
      // Only fragment-stage main samplers of the OES variant get type 4. Their sub-plane samplers
      // carry the same type, even where they are not read.
      const int type = (oes && FS == stage) ? 4 : 0;
      if (family.unreadLast) {
        for (const auto& m : mains) {
          add(m, stage, type, true);
          if (planar) add(m + "_sub0", stage, type, true);
          if ("YUV" == key) add(m + "_sub1", stage, type, true);
        }
        // The sub-planes are postponed in two passes, which puts every _sub0 ahead of every _sub1.
        // NV12 reads _sub0 and so postpones only _sub1; YUV postpones nothing.
        if (0 == planar) {
          for (const auto& m : mains) unread.push_back({m + "_sub0", stage, type, false});
        }
        if ("YUV" != key) {
          for (const auto& m : mains) unread.push_back({m + "_sub1", stage, type, false});
        }
      } else if (0 == planar) {
        // With two images this gives Left 0, Right 1, Left_sub0 2, Left_sub1 3, Right_sub0 4,
        // Right_sub1 5: the images come first, then the unread pairs image by image.
        for (const auto& m : mains) add(m, stage, type, true);
        for (const auto& m : mains) {
          add(m + "_sub0", stage, type, false);
          add(m + "_sub1", stage, type, false);
        }
      } else if ("NV12" == key) {
        // Each image is followed by the plane it reads, and the unread ones close the run: Left 0,
        // Left_sub0 1, Right 2, Right_sub0 3, Left_sub1 4, Right_sub1 5.
        for (const auto& m : mains) {
          add(m, stage, type, true);
          add(m + "_sub0", stage, type, true);
        }
        for (const auto& m : mains) add(m + "_sub1", stage, type, false);
      } else {
        // All three planes are read, so each image takes three slots in a row: Left 0 to 2, Right
        // 3 to 5.
        for (const auto& m : mains) {
          add(m, stage, type, true);
          add(m + "_sub0", stage, type, true);
          add(m + "_sub1", stage, type, true);
        }
      }
    }
    // Added only after the whole stage has been walked, so extras listed behind the images keep
    // lower slots. For the RGB stitch family with two images, colorAdjustMap is at 6 and the
    // postponed samplers take 7 to 10.
    ordered.insert(ordered.end(), unread.begin(), unread.end());
  }
  return ordered;
}

// The family pointer refers to an element of Families() and owns nothing.
struct ProgramRef {
  const Family* family;
  std::string key;
};

const std::map<std::string, ProgramRef>& Programs() {
  static const std::map<std::string, ProgramRef> programs = [] {
    std::map<std::string, ProgramRef> m;
    for (const Family& f : Families()) {
      for (int k = 0; k < (f.variants ? 4 : 1); k++) {
        m[ProgramVariantName(f.name, kPixelFormatKeys[k])] = {&f, kPixelFormatKeys[k]};
      }
    }
    return m;
  }();
  return programs;
}

// Gives the functions made by KOR_PROGRAM their chained return value. The result of the lookup is
// not passed on, so each name in ProgramList.inc has to exist in the table.
Oryol::ShaderSetup& Build(const char* name, Oryol::ShaderSetup& setup) {
  BuildProgramDescriptor(name, setup);
  return setup;
}

}  // namespace

// The key is not checked: anything other than RGB is appended, and an unknown key shows up only
// when the name is looked up.
std::string ProgramVariantName(const std::string& family, const std::string& key) {
  return "RGB" == key ? family : family + "_" + key;
}

std::map<std::string, Oryol::ShaderSetup> ProgramFamilySetups(const std::string& family) {
  std::map<std::string, Oryol::ShaderSetup> setups;
  // Indexing with the key creates the map entry before the lookup, so three entries come back in
  // any case. The family should be one with variants, since otherwise only RGB is filled and the
  // other two stay default setups.
  for (const char* key : {"RGB", "NV12", "YUV"}) BuildProgramDescriptor(ProgramVariantName(family, key), setups[key]);
  return setups;
}

const std::vector<std::string>& AllProgramNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const Family& f : Families()) {
      for (int k = 0; k < (f.variants ? 4 : 1); k++) v.push_back(ProgramVariantName(f.name, kPixelFormatKeys[k]));
    }
    return v;
  }();
  return names;
}

bool HasProgramSources(const std::string& name) {
  const auto it = Programs().find(name);
  // The question is put for the family, so all variants of a family get the same answer.
  return it != Programs().end() && ProgramSourcesWritten(it->second.family->name);
}

// An unknown name returns before setup is touched. For a known name setup is replaced as a whole,
// so nothing from an earlier use remains. A program without written sources still gets its layout,
// blocks and samplers and returns true.
bool BuildProgramDescriptor(const std::string& name, Oryol::ShaderSetup& setup) {
  const auto it = Programs().find(name);
  if (it == Programs().end()) {
    return false;
  }
  const Family& family = *it->second.family;
  const std::string& key = it->second.key;
  setup = Oryol::ShaderSetup(Oryol::Locator(name.c_str()));
  Oryol::VertexLayout layout;
  for (const auto& component : family.layout) layout.Add(component.first, component.second);
  setup.SetInputLayout(layout);
  const std::vector<ProgramSampler> samplers = OrderedSamplers(family, key);
  std::string vs, fs;
  if (WriteProgramSources(family.name, key, samplers, &vs, &fs)) {
    setup.SetProgramFromSources(Oryol::ShaderLang::GLSL330, vs.c_str(), fs.c_str());
    // GLSL ES text: also in its own slot; the desktop back end reads the
    // 3.30 slot, and Mesa compiles ES 3.00 there too
    if (0 == vs.rfind("#version 300 es", 0)) {
      setup.SetProgramFromSources(Oryol::ShaderLang::GLSLES3, vs.c_str(), fs.c_str());
    }
  }
  for (const Block& b : family.blocks) {
    setup.AddUniformBlock(b.type, InstanceName(family.name, key, b).c_str(), b.hash, b.bytes, b.stage, b.slot);
  }
  // One counter for each stage, indexed by the stage code. In the RGB
  // DynamicStitchDoubleFisheyeRenderProgram the four vertex maps take 0 to 3, then the fragment
  // stage starts again at 0 with samplerImage, leftAlphaLookupMap at 1 and the unread sub-planes
  // at 2 and 3.
  int slots[ShaderStage::NumShaderStages] = {0, 0};
  for (const ProgramSampler& s : samplers) {
    setup.AddTexture(s.name.c_str(), Oryol::TextureType::Code(s.type), s.stage, slots[s.stage]++);
  }
  return true;
}

// The header expands the same ProgramList.inc into declarations, so the list is kept in one place.
// The name is turned into a string for the lookup.
#define KOR_PROGRAM(name) \
  Oryol::ShaderSetup& name(Oryol::ShaderSetup& setup) { return Build(#name, setup); }
// The suffixes have to match what ProgramVariantName appends: NormalProgram pasted with _NV12
// gives both the function name and the key "NormalProgram_NV12".
#define KOR_PROGRAM_FAMILY(name) \
  KOR_PROGRAM(name) KOR_PROGRAM(name##_NV12) KOR_PROGRAM(name##_YUV) KOR_PROGRAM(name##_OES)
#include "RenderObject/private/ProgramList.inc"
#undef KOR_PROGRAM_FAMILY
#undef KOR_PROGRAM

}  // namespace zetrender
