/*
 * Builds the five levels from one macro: each constructor hands its own program function to
 * BeautifyFilter, which runs it on a fresh setup when the shader is needed.
 */
#include "Filters/BeautifyFilters.h"

#include "Filters/private/FilterNames.h"
#include "RenderObject/ProgramDescriptors.h"

namespace zetrender {

Oryol::ShaderSetup BeautifyFilter::MakeShaderSetup() {
  Oryol::ShaderSetup setup;
  return program_(setup);
}

// Level 3, for example, ties BeautifyLevel3Filter to BeautifyLevel3Program.
#define KOR_DEFINE_BEAUTIFY(level)                                                                        \
  KOR_FILTER_NAMES(BeautifyLevel##level##Filter, "BeautifyLevel" #level "Filter", "Beautify" #level)      \
  BeautifyLevel##level##Filter::BeautifyLevel##level##Filter() : BeautifyFilter(BeautifyLevel##level##Program) {}
KOR_DEFINE_BEAUTIFY(1)
KOR_DEFINE_BEAUTIFY(2)
KOR_DEFINE_BEAUTIFY(3)
KOR_DEFINE_BEAUTIFY(4)
KOR_DEFINE_BEAUTIFY(5)
#undef KOR_DEFINE_BEAUTIFY

}  // namespace zetrender
