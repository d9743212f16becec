/*
 * Implements the whole family of colour looks from one table, so a look differs from another only
 * in its row: names, shader program and image files. The macro list in the header generates both
 * the classes and the indices into the table, and each filter keeps a reference to its row for its
 * whole life. On binding, the shared base loads the row's images into the texture slots and takes
 * the shader setup from the row's program.
 */
#include "Filters/LookFilters.h"

#include "RenderObject/ProgramDescriptors.h"

namespace zetrender {

namespace {

// Rows must stand in the order of KOR_LOOK_FILTERS, because the enum below numbers the classes by
// that list. A row out of place would give a class another look's names, program and images
// without a compile error.
const LookDescriptor kLooks[] = {
    {"InkwellFilter", "Inkwell", InkwellProgram, {"inkwellMap.png"}},
    {"AmaroFilter", "Amaro", BOLookupProgram, {"blackboard1024.png", "overlayMap.png", "amaroMap.png"}},
    {"BrannanFilter", "Brannan", BrannanProgram,
     {"brannanProcess.png", "brannanBlowout.png", "brannanContrast.png", "brannanLuma.png", "brannanScreen.png"}},
    {"EarlybirdFilter", "Earlybird", EarlyBirdProgram,
     {"earlyBirdCurves.png", "earlybirdOverlayMap.png", "vignetteMap.png", "earlybirdBlowout.png", "earlybirdMap.png"}},
    {"F1977Filter", "1977", ThreeChannelLookupProgram, {"1977map.png"}},
    {"HefeFilter", "Hefe", HefeProgram, {"hefeMap.png", "hefeGradientMap.png", "hefeSoftLight.png", "hefeMetal.png"}},
    {"HudsonFilter", "Hudson", BOLookupProgram, {"hudsonBackground.png", "overlayMap.png", "hudsonMap.png"}},
    // registered as LomoFilter, reports itself under its older name
    {"LomofiFilter", "Lomofi", LookupVignetteProgram, {"lomoMap.png", "vignetteMap.png"}},
    {"EmberglowFilter", "Embergl", EmberglowProgram, {"cindraMap.png"}},
    {"NashvilleFilter", "Nashville", ThreeChannelLookupProgram, {"nashvilleMap.png"}},
    {"RiseFilter", "Rise", BOLookupProgram, {"blackboard1024.png", "overlayMap.png", "riseMap.png"}},
    {"SierraFilter", "Sierra", BOLookupProgram, {"sierraVignette.png", "overlayMap.png", "sierraMap.png"}},
    {"SutroFilter", "Sutro", SutroProgram, {"vignetteMap.png", "sutroMetal.png", "softLight.png", "sutroCurves.png"}},
    {"ToasterFilter", "Toaster", ToasterProgram,
     {"toasterMetal.png", "toasterSoftLight.png", "toasterCurves.png", "toasterOverlayMapWarm.png",
      "toasterColorShift.png"}},
    {"ValenciaFilter", "Valencia", ValenciaProgram, {"valenciaMap.png", "valenciaGradientMap.png"}},
    {"WaldenFilter", "Walden", LookupVignetteProgram, {"waldenMap.png", "vignetteMap.png"}},
    {"XproIIFilter", "XproII", LookupVignetteProgram, {"xproMap.png", "vignetteMap.png"}},
    {"OriginFilter", "Origin", OriginProgram, {}},
    {"GrayScaleFilter", "Gray", GrayScaleProgram, {}},
};

// Expands to kInkwellFilter = 0, kAmaroFilter = 1 and so on, up to kGrayScaleFilter = 18.
enum LookIndex {
#define KOR_LOOK_INDEX(Class) k##Class,
  KOR_LOOK_FILTERS(KOR_LOOK_INDEX)
#undef KOR_LOOK_INDEX
};

}  // namespace

void LookFilter::InitResources() {
  // Slot 0 stays free for the input frame. Hefe's four images go to slots 1 to 4, while Origin and
  // Gray have none and skip the loop.
  int slot = 1;
  for (const char* image : descriptor_.images) {
    drawState_.FSTexture[slot++] = CreateFilterAssetTexture(GetAppContext(), image);
  }
  FilterObject::InitResources();
}

Oryol::ShaderSetup LookFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  // The program hands back a reference, which is copied into the returned value before the local
  // setup goes away.
  return descriptor_.program(setup);
}

// The names are kept as static strings because the getters return references, while the table
// holds only character pointers.
#define KOR_DEFINE_LOOK(Class)                                         \
  const LookDescriptor& Class::Descriptor() { return kLooks[k##Class]; } \
  const std::string& Class::TypeName() {                               \
    static const std::string name = kLooks[k##Class].typeName;         \
    return name;                                                       \
  }                                                                    \
  const std::string& Class::DisplayName() {                            \
    static const std::string name = kLooks[k##Class].displayName;      \
    return name;                                                       \
  }
KOR_LOOK_FILTERS(KOR_DEFINE_LOOK)
#undef KOR_DEFINE_LOOK

}  // namespace zetrender
