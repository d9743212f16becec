#pragma once

// Descriptors of the GPU programs of the projection objects and filters:
// one function per program, named after it, filling an engine ShaderSetup
// with the program's name, vertex layout, GLSL 3.30 sources, uniform
// blocks and samplers. A projection program exists in one variant per
// pixel-format key: "RGB" (no suffix), "NV12", "YUV" and "OES".
//
//   Oryol::ShaderSetup setup;
//   NormalProgram_NV12(setup);
//   Oryol::Id shader = gfx->CreateResource(setup);

#include <map>
#include <string>
#include <vector>

#include "Gfx/ShaderSetup.h"

namespace zetrender {

// Pixel-format keys in the order of their variants' suffixes.
extern const char* const kPixelFormatKeys[4];  // "RGB", "NV12", "YUV", "OES"

// Names of every program (all variants), in table order.
const std::vector<std::string>& AllProgramNames();
// Fills `setup` for the named program; false for an unknown name.
bool BuildProgramDescriptor(const std::string& name, Oryol::ShaderSetup& setup);
// Whether the program's GLSL sources are written (others carry their
// layout, blocks and samplers only, until their objects are built).
bool HasProgramSources(const std::string& name);
// The program name of a family's variant: "NormalProgram" + "_NV12".
std::string ProgramVariantName(const std::string& family, const std::string& key);
// The setups of a family's "RGB", "NV12" and "YUV" variants, by key: what
// a projection object without an OES path draws with.
std::map<std::string, Oryol::ShaderSetup> ProgramFamilySetups(const std::string& family);

#define KOR_PROGRAM(name) Oryol::ShaderSetup& name(Oryol::ShaderSetup& setup);
#define KOR_PROGRAM_FAMILY(name) \
  KOR_PROGRAM(name) KOR_PROGRAM(name##_NV12) KOR_PROGRAM(name##_YUV) KOR_PROGRAM(name##_OES)
#include "RenderObject/private/ProgramList.inc"
#undef KOR_PROGRAM_FAMILY
#undef KOR_PROGRAM

}  // namespace zetrender
