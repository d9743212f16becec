/*
 * Turns a mesh template or OBJ text into a vertex list and a triangle list. The factories and
 * setters just record where the bytes are; Parse does the reading and dispatches on the source
 * type, with both template sources meeting in ParseMesh and both OBJ sources in ParseObj. Each of
 * these fills local lists, checks the face indices against the vertex count and moves the lists
 * into the members as its last step. That order is what lets a failed parse keep the previous
 * mesh.
 */
#include "RenderObject/ModelImporter/ModelImporter.h"

#include <cstring>
#include <fstream>
#include <utility>

#include <tiny_obj_loader.h>

#include "RenderObject/ModelImporter/MeshTemplates.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

const int64_t kHeaderBytes = 64;

int32_t ReadInt32(const uint8_t* p) {
  // Assembling the value byte by byte makes it independent of host byte order and of alignment.
  // The bytes are widened to unsigned first, since shifting a high byte into the sign bit of an
  // int is best avoided.
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

float ReadFloat32(const uint8_t* p) {
  const uint32_t bits = uint32_t(ReadInt32(p));
  float f;
  // Copies the bit pattern, because reading an integer through a float pointer breaks the aliasing
  // rules. Bytes 00 00 80 3F become 0x3F800000, which is 1.0.
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

}  // namespace

knife::ReadOnlyBufferRef MeshTemplateBuffer(const uint8_t* bytes, size_t size) {
  // The empty deleter leaves the bytes alone when the last reference goes, as static data must not
  // be freed. The size is narrowed to int, so it has to fit one.
  return knife::ReadOnlyBufferRef(const_cast<uint8_t*>(bytes), int(size), [](uint8_t*) {});
}

ModelImporter::ModelImporter(SourceType type, std::string path, knife::ReadOnlyBufferRef buffer)
    : sourceType_(type), path_(std::move(path)), buffer_(std::move(buffer)) {}

std::unique_ptr<ModelImporter> ModelImporter::CreateFromObjFile(const std::string& path) {
  return std::unique_ptr<ModelImporter>(new ModelImporter(OBJ_FILE, path, {}));
}

std::unique_ptr<ModelImporter> ModelImporter::CreateFromObjBuffer(const knife::ReadOnlyBufferRef& buffer) {
  return std::unique_ptr<ModelImporter>(new ModelImporter(OBJ_BUFFER, "", buffer));
}

std::unique_ptr<ModelImporter> ModelImporter::CreateFromMeshFile(const std::string& path) {
  return std::unique_ptr<ModelImporter>(new ModelImporter(MESH_FILE, path, {}));
}

std::unique_ptr<ModelImporter> ModelImporter::CreateFromMeshBuffer(const knife::ReadOnlyBufferRef& buffer) {
  return std::unique_ptr<ModelImporter>(new ModelImporter(MESH_BUFFER, "", buffer));
}

void ModelImporter::SetObjFile(const std::string& path) {
  sourceType_ = OBJ_FILE;
  path_ = path;
  // Drops this importer's reference to the earlier buffer, which a file source has no use for. The
  // lists are left as they are.
  buffer_ = knife::ReadOnlyBufferRef();
}

void ModelImporter::SetObjBuffer(const knife::ReadOnlyBufferRef& buffer) {
  sourceType_ = OBJ_BUFFER;
  path_.clear();
  buffer_ = buffer;
}

void ModelImporter::SetMeshFile(const std::string& path) {
  sourceType_ = MESH_FILE;
  path_ = path;
  buffer_ = knife::ReadOnlyBufferRef();
}

void ModelImporter::SetMeshBuffer(const knife::ReadOnlyBufferRef& buffer) {
  sourceType_ = MESH_BUFFER;
  path_.clear();
  buffer_ = buffer;
}

bool ModelImporter::Parse() {
  switch (sourceType_) {
    case MESH_FILE: {
      // Opening at the end makes tellg below return the file size.
      std::ifstream in(path_, std::ios::binary | std::ios::ate);
      if (!in) {
        LOG(ERROR) << "cannot open mesh file " << path_;
        return false;
      }
      const int64_t size = int64_t(in.tellg());
      // A failed tellg gives -1, caught here. The upper bound is tested before anything is
      // allocated, and it also makes the narrowing to int below lossless.
      if (size < 0 || size > kMaxMeshFileBytes) {
        LOG(ERROR) << "mesh file " << path_ << " is " << size << " bytes, at most " << kMaxMeshFileBytes << " are read";
        return false;
      }
      knife::WritableBufferRef bytes(static_cast<int>(size));
      in.seekg(0);
      // A zero-byte file skips the read and is then refused by ParseMesh as shorter than the
      // header.
      if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.Data()), size)) {
        LOG(ERROR) << "cannot read mesh file " << path_;
        return false;
      }
      // ParseMesh copies what it needs into vectors, so the local buffer may go away on return.
      return ParseMesh(bytes.Data(), size);
    }
    case MESH_BUFFER:
      return ParseMesh(buffer_.Data(), buffer_.Size());
    case OBJ_FILE:
      return ParseObj(true);
    case OBJ_BUFFER:
      return ParseObj(false);
  }
  // Reached only if sourceType_ holds a value outside the enum.
  return false;
}

bool ModelImporter::ParseMesh(const uint8_t* bytes, int64_t size) {
  if (nullptr == bytes || size < kHeaderBytes) {
    LOG(ERROR) << "mesh template of " << size << " bytes is shorter than its " << kHeaderBytes << "-byte header";
    return false;
  }
  const int32_t v = ReadInt32(bytes), f = ReadInt32(bytes + 4);
  // The sum is done in 64 bits so that large counts cannot wrap. Three vertices and one face need
  // 64 + 36 + 12 = 112 bytes; a longer input passes and its tail is ignored. Passing this test
  // also bounds the two allocations below by the input size.
  if (v < 0 || f < 0 || kHeaderBytes + 12 * int64_t(v) + 12 * int64_t(f) > size) {
    LOG(ERROR) << "mesh template of " << size << " bytes cannot hold " << v << " vertices and " << f << " faces";
    return false;
  }
  std::vector<glm::vec3> vertices(static_cast<size_t>(v));
  const uint8_t* p = bytes + kHeaderBytes;
  for (glm::vec3& vertex : vertices) {
    vertex = glm::vec3(ReadFloat32(p), ReadFloat32(p + 4), ReadFloat32(p + 8));
    p += 12;
  }
  // p now stands just past the last vertex, where the faces begin.
  std::vector<glm::ivec3> faces(static_cast<size_t>(f));
  for (glm::ivec3& face : faces) {
    face = glm::ivec3(ReadInt32(p), ReadInt32(p + 4), ReadInt32(p + 8));
    p += 12;
    for (int k = 0; k < 3; k++) {
      // Indices are zero-based, so v itself is already outside. With no vertices, any face is
      // refused.
      if (face[k] < 0 || face[k] >= v) {
        LOG(ERROR) << "mesh template face index " << face[k] << " outside its " << v << " vertices";
        return false;
      }
    }
  }
  // Nothing below can fail, so both lists change together or not at all.
  vertices_ = std::move(vertices);
  faces_ = std::move(faces);
  return true;
}

bool ModelImporter::ParseObj(bool fromFile) {
  tinyobj::ObjReaderConfig config;
  // Polygons with more than three corners are split while loading, which the
  // three-indices-per-face reading below depends on.
  config.triangulate = true;
  config.vertex_color = true;
  config.mtl_search_path = "";
  tinyobj::ObjReader reader;
  bool loaded = false;
  if (fromFile) {
    loaded = reader.ParseFromFile(path_, config);
  } else {
    // Must precede the look at the last byte: with a length of 0, length - 1 would wrap to a huge
    // index.
    if (0 == buffer_.Size()) {
      LOG(ERROR) << "empty OBJ buffer";
      return false;
    }
    size_t length = size_t(buffer_.Size());
    // Drops one terminating zero, as left by a C string copied with its terminator; further zeros
    // would stay in the text.
    if (0 == buffer_.Data()[length - 1]) length--;
    loaded = reader.ParseFromString(std::string(reinterpret_cast<const char*>(buffer_.Data()), length), "", config);
  }
  if (!loaded) {
    LOG(ERROR) << "OBJ mesh " << (fromFile ? path_ : std::string("buffer")) << " does not load: " << reader.Error();
    return false;
  }
  const std::vector<tinyobj::shape_t>& shapes = reader.GetShapes();
  if (1 != shapes.size()) {
    LOG(ERROR) << "OBJ mesh holds " << shapes.size() << " shapes, one is read";
    return false;
  }
  const tinyobj::mesh_t& mesh = shapes[0].mesh;
  if (!mesh.num_face_vertices.empty() && 3 != mesh.num_face_vertices[0]) {
    LOG(ERROR) << "OBJ mesh's first face has " << int(mesh.num_face_vertices[0]) << " vertices, not 3";
    return false;
  }
  const std::vector<tinyobj::real_t>& positions = reader.GetAttrib().vertices;
  // The attribute array is flat, x, y, z per vertex, so 15 numbers make 5 vertices.
  const int64_t vertexCount = int64_t(positions.size() / 3);
  std::vector<glm::vec3> vertices(static_cast<size_t>(vertexCount));
  for (size_t i = 0; i < vertices.size(); i++) {
    vertices[i] = glm::vec3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
  }
  std::vector<glm::ivec3> faces(mesh.indices.size() / 3);
  for (size_t i = 0; i < faces.size(); i++) {
    for (int k = 0; k < 3; k++) {
      // tinyobj has already turned OBJ's one-based numbers into zero-based ones: "f 1 2 5" arrives
      // as 0, 1, 4. Texture and normal indices are not used.
      const int index = mesh.indices[3 * i + size_t(k)].vertex_index;
      if (index < 0 || index >= vertexCount) {
        LOG(ERROR) << "OBJ face index " << index << " outside its " << vertexCount << " vertices";
        return false;
      }
      faces[i][k] = index;
    }
  }
  vertices_ = std::move(vertices);
  faces_ = std::move(faces);
  return true;
}

}  // namespace zetrender
