#pragma once

// The icosphere mesh templates the program carries (made at build time):
// unit icospheres of 3 and 4 midpoint splits, in the mesh template format
// that ModelImporter reads from a MESH_BUFFER.
//
//   auto importer = ModelImporter::CreateFromMeshBuffer(
//       MeshTemplateBuffer(icoSphereTemplate3, icoSphereTemplate3Size));  // no copy

#include <cstddef>
#include <cstdint>

#include "jobweaver/BufferRef.h"

namespace zetrender {

extern const uint8_t icoSphereTemplate3[];  // 642 vertices, 1280 triangles
extern const size_t icoSphereTemplate3Size;
extern const uint8_t icoSphereTemplate4[];  // 2562 vertices, 5120 triangles
extern const size_t icoSphereTemplate4Size;

// A read-only reference over built-in bytes: neither copied nor freed.
knife::ReadOnlyBufferRef MeshTemplateBuffer(const uint8_t* bytes, size_t size);

}  // namespace zetrender
