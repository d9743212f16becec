#pragma once

// Single-pass colour looks. Slot 0 is the frame; the look-up images of
// each look are read from the filter asset folder into slots 1, 2, ... at
// every binding (a missing one leaves it and the later slots unbound; the
// pass is still drawn). OriginFilter copies its input, alpha included;
// every other look writes alpha 1.

#include <vector>

#include "Filters/FilterObject.h"

namespace zetrender {

// What tells one look from another.
struct LookDescriptor {
  const char* typeName;
  const char* displayName;
  Oryol::ShaderSetup& (*program)(Oryol::ShaderSetup&);
  std::vector<const char*> images;  // file names for slots 1, 2, ...
};

class LookFilter : public FilterObject {
 public:

 protected:
  explicit LookFilter(const LookDescriptor& descriptor) : descriptor_(descriptor) {}
  void InitResources() override;
  Oryol::ShaderSetup MakeShaderSetup() override;

 private:
  const LookDescriptor& descriptor_;
};

#define KOR_LOOK_FILTERS(X)                  \
  X(InkwellFilter)                           \
  X(AmaroFilter)                             \
  X(BrannanFilter)                           \
  X(EarlybirdFilter)                         \
  X(F1977Filter)                             \
  X(HefeFilter)                              \
  X(HudsonFilter)                            \
  X(LomoFilter)                              \
  X(EmberglowFilter)                         \
  X(NashvilleFilter)                         \
  X(RiseFilter)                              \
  X(SierraFilter)                            \
  X(SutroFilter)                             \
  X(ToasterFilter)                           \
  X(ValenciaFilter)                          \
  X(WaldenFilter)                            \
  X(XproIIFilter)                            \
  X(OriginFilter)                            \
  X(GrayScaleFilter)

#define KOR_DECLARE_LOOK(Class)                                             \
  class Class : public LookFilter {                                         \
   public:                                                                  \
    static const LookDescriptor& Descriptor();                              \
    static const std::string& TypeName();                                   \
    static const std::string& DisplayName();                                \
    Class() : LookFilter(Descriptor()) {}                                   \
    const std::string& GetTypeName() override { return TypeName(); }        \
    const std::string& GetDisplayName() override { return DisplayName(); }  \
  };
KOR_LOOK_FILTERS(KOR_DECLARE_LOOK)
#undef KOR_DECLARE_LOOK

}  // namespace zetrender
