/*
 * Collects the setups of all listed programs first, then creates them between one push and pop of
 * the resource label, so that a single label covers the whole set. Release destroys the set
 * through that label. Building needs appContext_ set beforehand, since the Gfx is reached through
 * it.
 */
#include "Renderer/ShaderCacher.h"

#include "ColorConvert/ColorConverter.h"
#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Gfx/Gfx.h"
#include "RenderObject/ProgramDescriptors.h"
#include "llog/llog.h"

namespace zetrender {

const std::vector<std::string>& ShaderCacher::ProgramNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list = {"NV12ToRGBProgram", "YUV420PToRGBProgram"};
    for (const char* family :
         {"NormalProgram", "DoubleFisheyeRenderProgram", "DoubleFisheye2TexturesRenderProgram",
          "SingleFisheyeRenderProgram", "DynamicVertexDoubleFisheyeRenderProgram",
          "DynamicVertexDoubleFisheye2TexturesRenderProgram", "DynamicVertexSingleFisheyeRenderProgram"}) {
      // Each family adds three names, so the list holds 2 converters + 7 x 3 + 10 filters = 33
      // programs.
      list.push_back(family);
      list.push_back(ProgramVariantName(family, "YUV"));
      list.push_back(ProgramVariantName(family, "NV12"));
    }
    for (const char* filter :
         {"BeautifyLevel1Program", "BeautifyLevel2Program", "BeautifyLevel3Program", "BeautifyLevel4Program",
          "BeautifyLevel5Program", "LutProgram", "AlphaBlendProgram", "AlphaMaskBlendProgram", "WatermarkProgram",
          "LottieProgram"}) {
      list.push_back(filter);
    }
    return list;
  }();
  return names;
}

Oryol::Gfx* ShaderCacher::gfx() const {
  o_assert2(this->appContext_, "this->appContext");
  return appContext_->gfx();
}

void ShaderCacher::MakeShaderCache() {
  kor::PerformanceTrackingObj timer("make shader cache");
  Oryol::Gfx* g = gfx();
  std::vector<Oryol::ShaderSetup> setups;
  for (const std::string& name : ProgramNames()) {
    // The converters take their setup from ConverterProgramSetup, with true for NV12; the other
    // names go through BuildProgramDescriptor.
    if ("NV12ToRGBProgram" == name || "YUV420PToRGBProgram" == name) {
      setups.push_back(ConverterProgramSetup("NV12ToRGBProgram" == name));
      continue;
    }
    Oryol::ShaderSetup setup;
    // A name without a descriptor is logged and left out, so the remaining programs are still
    // created.
    if (!BuildProgramDescriptor(name, setup)) {
      LOG(ERROR) << "no program setup for " << name;
      continue;
    }
    setups.push_back(setup);
  }
  g->PushResourceLabel();
  for (const Oryol::ShaderSetup& setup : setups) {
    g->CreateResource(setup);
  }
  label_ = g->PopResourceLabel();
}

void ShaderCacher::Release() {
  // Returns before gfx() is called, so appContext_ may still be null here.
  if (Oryol::ResourceLabel::Invalid == label_.Value) {
    return;
  }
  gfx()->DestroyResources(label_);
  // Back to the default label, which makes a repeated Release return early.
  label_ = Oryol::ResourceLabel();
}

}  // namespace zetrender
