#pragma once

// GLSL 3.30 sources of the programs, written once per family: the shared
// colour code and each variant's sampler declarations come from the
// variant's sampler list.
//
// Sampler order (the bind slots): RGB and OES variants declare their main
// samplers, then each one's "_sub0" and "_sub1"; NV12 variants each main
// sampler followed by its "_sub0", then the "_sub1" samplers; YUV variants
// each main sampler followed by its "_sub0" and "_sub1". Extra samplers
// keep their places around the main ones and are 2-D in every variant.
// Families that put unread samplers last (the optical-flow ones) declare
// the samplers a variant reads in table order, then the unread "_sub0"s,
// then the unread "_sub1"s.

#include <string>
#include <vector>

#include "Gfx/GfxTypes.h"

namespace zetrender {

struct ProgramSampler {
  std::string name;
  Oryol::ShaderStage::Code stage;
  int type;      // engine texture type: 0 2-D, 2 3-D, 4 external
  bool sampled;  // read by this variant's colour code
};

bool ProgramSourcesWritten(const std::string& family);
// The vertex and fragment sources of a family's variant; false when the
// family's sources are not written.
bool WriteProgramSources(const std::string& family, const std::string& key, const std::vector<ProgramSampler>& samplers,
                         std::string* vertexSource, std::string* fragmentSource);

}  // namespace zetrender
