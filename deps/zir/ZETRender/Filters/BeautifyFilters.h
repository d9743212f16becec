#pragma once

// Five skin-smoothing levels of growing strength: a green blur over a
// fixed ring of 20 neighbours (its size is a share of the frame, not
// pixels), a detail mask, brightening away from the detail and screen,
// lighten, soft-light and saturation steps. Slot 0 is the frame; no
// parameters; alpha 1.

#include "Filters/FilterObject.h"

namespace zetrender {

class BeautifyFilter : public FilterObject {
 public:

 protected:
  using Program = Oryol::ShaderSetup& (*)(Oryol::ShaderSetup&);
  explicit BeautifyFilter(Program program) : program_(program) {}
  Oryol::ShaderSetup MakeShaderSetup() override;

 private:
  Program program_;
};

#define KOR_DECLARE_BEAUTIFY(Class)                                          \
  class Class : public BeautifyFilter {                                      \
   public:                                                                   \
    static const std::string& TypeName();                                    \
    static const std::string& DisplayName();                                 \
    Class();                                                                 \
    const std::string& GetTypeName() override { return TypeName(); }         \
    const std::string& GetDisplayName() override { return DisplayName(); }   \
  };
KOR_DECLARE_BEAUTIFY(BeautifyLevel1Filter)
KOR_DECLARE_BEAUTIFY(BeautifyLevel2Filter)
KOR_DECLARE_BEAUTIFY(BeautifyLevel3Filter)
KOR_DECLARE_BEAUTIFY(BeautifyLevel4Filter)
KOR_DECLARE_BEAUTIFY(BeautifyLevel5Filter)
#undef KOR_DECLARE_BEAUTIFY

}  // namespace zetrender
