// The mesh importer on arbitrary bytes, as a mesh template and as OBJ
// text: a parse never reads past the bytes, and a successful one gives
// faces whose indices all name a vertex.
#include <cstdint>
#include <cstdlib>

#include "RenderObject/ModelImporter/ModelImporter.h"
#include "llog/llog.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogSettings::Get().minLevel = ERROR + 1;  // the refusals' error lines
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const knife::ReadOnlyBufferRef bytes(data, int(size));
  auto importer = zetrender::ModelImporter::CreateFromMeshBuffer(bytes);
  for (int kind = 0; kind < 2; kind++) {
    if (1 == kind) importer->SetObjBuffer(bytes);
    if (!importer->Parse()) continue;
    const int64_t vertices = int64_t(importer->GetVertices().size());
    for (const glm::ivec3& face : importer->GetFaces()) {
      for (int k = 0; k < 3; k++) {
        if (face[k] < 0 || face[k] >= vertices) std::abort();
      }
    }
  }
  return 0;
}
