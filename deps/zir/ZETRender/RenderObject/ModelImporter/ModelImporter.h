#pragma once

// Reads a triangle mesh (vertex positions and triangles) from Wavefront OBJ
// text or from the binary mesh template format, each from a file path or a
// shared byte buffer.
//
//   auto importer = ModelImporter::CreateFromMeshFile("sphere.mesh");
//   if (importer->Parse()) use(importer->GetVertices(), importer->GetFaces());
//
// Mesh template (little-endian): int32 vertex count V, int32 face count F,
// 56 reserved bytes, V x (float32 x, y, z), F x (int32 a, b, c); 64 + 12V +
// 12F bytes in all, a file at most 10 MiB. A failed Parse leaves the lists
// as they were.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "jobweaver/BufferRef.h"

namespace zetrender {

class ModelImporter {
 public:
  enum SourceType : int32_t { OBJ_FILE = 0, OBJ_BUFFER = 1, MESH_FILE = 2, MESH_BUFFER = 3 };

  static constexpr int64_t kMaxMeshFileBytes = 10485760;

  static std::unique_ptr<ModelImporter> CreateFromObjFile(const std::string& path);
  static std::unique_ptr<ModelImporter> CreateFromObjBuffer(const knife::ReadOnlyBufferRef& buffer);
  static std::unique_ptr<ModelImporter> CreateFromMeshFile(const std::string& path);
  static std::unique_ptr<ModelImporter> CreateFromMeshBuffer(const knife::ReadOnlyBufferRef& buffer);

  // Re-point at a new source; the lists keep their contents until Parse.
  void SetObjFile(const std::string& path);
  void SetObjBuffer(const knife::ReadOnlyBufferRef& buffer);
  void SetMeshFile(const std::string& path);
  void SetMeshBuffer(const knife::ReadOnlyBufferRef& buffer);

  // Reads the source into the lists; false (lists untouched, an error line)
  // for a missing or oversized file, an empty or short buffer, counts that
  // do not fit the bytes, a face index outside the vertex list, an OBJ text
  // that does not load, holds other than one shape or starts with a face
  // that is not a triangle.
  bool Parse();

  SourceType GetSourceType() const { return sourceType_; }
  const std::vector<glm::vec3>& GetVertices() const { return vertices_; }
  const std::vector<glm::ivec3>& GetFaces() const { return faces_; }

 private:
  ModelImporter(SourceType type, std::string path, knife::ReadOnlyBufferRef buffer);
  bool ParseMesh(const uint8_t* bytes, int64_t size);
  bool ParseObj(bool fromFile);

  SourceType sourceType_;
  std::string path_;
  knife::ReadOnlyBufferRef buffer_;
  std::vector<glm::vec3> vertices_;
  std::vector<glm::ivec3> faces_;
};

}  // namespace zetrender
